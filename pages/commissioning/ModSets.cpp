/*
 * Lists the project's module sets twice: as rows in a list with an edit panel beside it, and as
 * tiles in a four-column grid. Both views are sorted by address and keep the same set at the same
 * row, with one extra add tile always last in the grid. Prepare fills both views from ModuleSets
 * under its read lock and, when online, starts the variables loop. Selecting a list row loads the
 * name and address boxes, and the add, duplicate, save and delete handlers change the project and
 * then rebind the affected rows in both views. A timer refreshes each item's communication icon
 * and LED while the page is shown.
 */
#include "pages/commissioning/ModSets.h"

#include "common/FmtException.h"
#include "common/Unicode.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/RecursiveLock.h"
#include "field/RequestQueue.h"
#include "field/Variable.h"
#include "shell/CommIcons.h"
#include "shell/ExceptionGuard.h"
#include "shellcore/GlobalRecords.h"
#include "shell/Navigator.h"
#include "shell/MessageBox.h"

#include <QAction>
#include <QValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <memory>

namespace {

// Text section for every text this page owns; LeaveTextSection also returns it.
constexpr const char* Section = "Module sets";
// List rows get this height, with width 0 so the list view decides their width.
constexpr int ListItemHeight = 78;
// Grid cell size; each tile item and its widget are 6 pixels smaller each way, 205 by 115.
constexpr QSize TileSize{211, 121};
// Each function icon is 22 pixels wide, so a layout spacing of 30 - 22 = 8 gives every icon a
// 30-pixel slot.
constexpr int FunctionIconWidth = 30;

// A refused save: its text goes into the "ErrorSaving" box.
TUiText InvalidNameText{Section, "InvalidName", "Specified name is invalid.\nPlease insert a different name."};
// Refused both for a new set and for a rename onto a name another set holds.
TUiText DuplicatedNameText{Section, "DuplicatedName",
                           "A module set with the same name is already present.\nPlease insert a different name."};
// Also refused when the address equals the interface address, which AddressTaken counts as taken.
TUiText DuplicatedAddressText{
    Section, "DuplicatedAddress",
    "A module set with the same address is already present.\nPlease insert a different address."};
// Used only online, when writing the new name to the device fails; the set keeps its old name.
TUiText UnableToWriteNameText{Section, "UnableToWriteName", "Unable to transfer set name to display module."};

// SaveEdits calls this to abandon a save; the message travels in the exception, and
// SaveButtonClick shows it in the error box.
[[noreturn]] void Refuse(const TUiText& text) { throw FmtException(GetUiText(text)); }

// Spaces and control characters at either end go.
QString TrimName(const QString& text) {
  // Example: " \tPump 1\n" trims to "Pump 1"; an all-blank name trims to empty, which SaveEdits
  // refuses.
  auto blank = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; };
  // Two indices walk inward from each end and never cross, so the result is text.mid(begin, end -
  // begin).
  qsizetype begin = 0, end = text.size();
  while (begin < end && blank(text[begin]))
    ++begin;
  while (end > begin && blank(text[end - 1]))
    --end;
  return text.mid(begin, end - begin);
}

// Takes a text whose name, the blanks at its ends removed, has at most Limit characters.
class TTrimmedLengthValidator : public QValidator {
public:
  // Limit is TModuleSet::MaxNameLength, the same limit the name box enforces.
  TTrimmedLengthValidator(size_t limit, QObject* parent) : QValidator(parent), Limit(limit) {}
  State validate(QString& input, int&) const override {
    // Returning Invalid rather than Intermediate makes QLineEdit reject a keystroke that would
    // pass the limit. Blanks at the ends don't count: with a limit of 4, "  abcd " is still
    // accepted.
    return static_cast<size_t>(TrimName(input).size()) <= Limit ? Acceptable : Invalid;
  }

private:
  size_t Limit;
};

// Whether a set other than `except` has the name, letter case ignored.
bool NameTakenByOtherSet(const std::string& name, const TModuleSet* except) {
  // The scan holds the project's read lock. The set being renamed is skipped, so its own name
  // never counts as taken.
  const TModuleSets& project = ModuleSets();
  const TReadLock lock(project.GetLock());
  return std::any_of(project.GetSets().begin(), project.GetSets().end(), [&](const auto& set) {
    return set.get() != except && EqualsIgnoringCase(set->GetName(), name);
  });
}

// The spin boxes keep addresses within 1 to 247, so the cast to uint8_t keeps the value. A set's
// address may not equal the interface address either.
bool AddressTaken(int address) {
  const TModuleSets& project = ModuleSets();
  return project.FindSetByAddress(static_cast<uint8_t>(address)) || address == project.InterfaceAddress.load();
}

// The object name lets ApplyItemTexts and RefreshItemState find the icon later with findChild.
QLabel* AddIcon(QWidget* parent, const char* name, const char* resource) {
  auto* icon = new QLabel(parent);
  icon->setObjectName(name);
  icon->setFixedSize(22, 22);
  SetStyleLookup(icon, resource);
  return icon;
}

// Buttons inside items take no focus, so clicking one does not move keyboard focus off the list.
QPushButton* AddItemButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  return AddPushButton(parent, name, geometry, TButtonLook().Showing(text).NoFocus());
}

} // namespace

// Builds the tab views first and the navigation row with the hint label after them. The timers,
// the Hint attachment and the change handlers need widgets those builders create. ApplyUiTexts
// runs last, once every labelled control exists.
TModuleSetsForm::TModuleSetsForm() : TPageForm("ModuleSetsForm") {
  OnlineIconPanel = AddOnlineDot();
  ListViewButton = AddButtonTo(Root(), "ListViewButton", {596, 5, 92, 34});
  GridViewButton = AddButtonTo(Root(), "GridViewButton", {692, 5, 92, 34});
  for (QPushButton* button : {ListViewButton, GridViewButton}) {
    SetStyleLookup(button, "ButtonHeaderStyle");
    button->setFocusPolicy(Qt::NoFocus);
  }

  // The tabs are hidden; the header buttons switch between tab 0 (list) and tab 1 (grid).
  TabControl = AddHiddenTabControl({0, 44, PageWidth, 520});
  ListViewTabItem = AddTabItem(TabControl, "ListViewTabItem");
  GridViewTabItem = AddTabItem(TabControl, "GridViewTabItem");
  // BuildListView creates ListBox, which NewItemWidget and the OnChange hookup below use.
  // BuildNavigation creates HintLabel, which Hint.Attach needs.
  BuildListView();
  BuildGridView();
  BuildNavigation();

  // The refresh reschedules itself at 1000 ms and stops once the page is hidden. FormShow starts
  // it at 1 ms so the first refresh comes at once.
  UpdateTimer = new TPageTimer(this, 1000, [this] {
    if (!IsShown(this)) {
      UpdateTimer->Stop();
      return;
    }
    RefreshItemStates();
    UpdateTimer->SetInterval(1000);
  });
  UpdateTimer->setObjectName("UpdateTimer");
  // A shown hint clears itself after 5 seconds.
  HintTimer = new TPageTimer(this, 5000, [this] { Hint.Clear(); });
  HintTimer->setObjectName("HintTimer");
  Hint.Attach(HintLabel, HintTimer);

  // Both dialogs are reached through these members, and callers compare the result with mrOk.
  ShowProjectReport = [] { return Navigator().Pages().ShowProjectReportDialog(); };
  ShowInterfaceAddressDialog = [] { return Navigator().Pages().ShowInterfaceAddressDialog(); };

  // Each change of the list selection reloads the edit panel and the button states.
  ListBox->OnChange = [this] { ListBoxChange(); };
  TabControl->OnChange = [this] { TabControlChange(); };
  connect(ListViewButton, &QPushButton::clicked, this, Guarded([this] { ViewButtonsClick(false); }));
  connect(GridViewButton, &QPushButton::clicked, this, Guarded([this] { ViewButtonsClick(true); }));
  // Sets the root style for the tab shown at start; later tab changes call this through OnChange.
  TabControlChange();
  ApplyUiTexts();
}

QPushButton* TModuleSetsForm::AddButtonTo(QWidget* parent, const char* name, QRect geometry) {
  return AddControl<QPushButton>(parent, name, geometry);
}

// The list tab: titles, the add popup button, the list box, and the edit panel for name and
// address with Save and Delete.
void TModuleSetsForm::BuildListView() {
  ListViewLayout = new QWidget(ListViewTabItem);
  ListViewLayout->setObjectName("ListViewLayout");
  ListViewLayout->setGeometry(0, 0, PageWidth, 520);

  LeftTitleLabel = AddLabel(ListViewLayout, "LeftTitleLabel", {20, 14, 300, 30});
  RightTitleLabel = AddLabel(ListViewLayout, "RightTitleLabel", {480, 14, 380, 30});
  for (QLabel* title : {LeftTitleLabel, RightTitleLabel}) {
    QFont font = title->font();
    font.setPixelSize(18);
    font.setBold(true);
    title->setFont(font);
  }
  // AddListAddButton returns the popup button, its popup and the popup's two actions, in that
  // order.
  std::tie(AddButton, AddPopup, AddListBoxItem, DuplicateListBoxItem) =
      AddListAddButton(ListViewLayout, {410, 14, 34, 30});

  ListBox = new TListBox(ListViewLayout);
  ListBox->setObjectName("ListBox");
  ListBox->setGeometry(20, 52, 424, 460);
  // Single selection, because the edit panel shows one set.
  ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

  NameLabel = AddLabel(ListViewLayout, "NameLabel", {480, 66, 110, 30});
  NameTextBox = new QLineEdit(ListViewLayout);
  NameTextBox->setObjectName("NameTextBox");
  NameTextBox->setGeometry(600, 66, 250, 30);
  // The limit counts the name without the blanks at its ends, which the save removes.
  NameTextBox->setValidator(new TTrimmedLengthValidator(TModuleSet::MaxNameLength, NameTextBox));

  AddressLabel = AddLabel(ListViewLayout, "AddressLabel", {480, 116, 110, 30});
  SetAddressLabel = AddLabel(ListViewLayout, "SetAddressLabel", {600, 116, 90, 30});
  SetAddressSpinBox = new TIntSpinBox(ListViewLayout);
  SetAddressSpinBox->setObjectName("SetAddressSpinBox");
  SetAddressSpinBox->setGeometry(700, 116, 90, 30);
  // Starting range only; ListBoxChange and SetAddressSpinBoxChange set the range for the
  // addressing scheme.
  SetAddressSpinBox->setRange(1, 247);
  InterfaceAddressLabel = AddLabel(ListViewLayout, "InterfaceAddressLabel", {600, 160, 90, 30});
  InterfaceAddressSpinBox = new TIntSpinBox(ListViewLayout);
  InterfaceAddressSpinBox->setObjectName("InterfaceAddressSpinBox");
  InterfaceAddressSpinBox->setGeometry(700, 160, 90, 30);
  // A read-only copy of the interface address; it changes only through the dialog behind
  // InterfaceAddressButton.
  InterfaceAddressSpinBox->setRange(1, 247);
  InterfaceAddressSpinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
  InterfaceAddressSpinBox->setEnabled(false);
  InterfaceAddressButton = AddButtonTo(ListViewLayout, "InterfaceAddressButton", {800, 160, 50, 30});
  InterfaceAddressButton->setText(QStringLiteral("…"));
  // Both panels share one place; ListBoxChange shows one of them, depending on AdvancedAddressing.
  BasicAddressingPanel = AddLabel(ListViewLayout, "BasicAddressingPanel", {700, 198, 150, 24});
  AdvancedAddressingPanel = AddLabel(ListViewLayout, "AdvancedAddressingPanel", {700, 198, 150, 24});
  for (QLabel* panel : {BasicAddressingPanel, AdvancedAddressingPanel}) {
    SetStyleLookup(panel, "IconAddressingPanel");
    panel->setAlignment(Qt::AlignCenter);
  }

  SaveButton = AddButtonTo(ListViewLayout, "SaveButton", {600, 250, 120, 36});
  DeleteButton = AddButtonTo(ListViewLayout, "DeleteButton", {730, 250, 120, 36});

  connect(AddListBoxItem, &QAction::triggered, this, Guarded([this] { AddListBoxItemClick(); }));
  connect(DuplicateListBoxItem, &QAction::triggered, this, Guarded([this] { DuplicateListBoxItemClick(); }));
  // textEdited fires only for user typing, so the first keystroke stops address changes from
  // renaming the set. The setText calls elsewhere run under signal blockers and leave AutoName
  // alone.
  connect(NameTextBox, &QLineEdit::textEdited, this, Guarded([this] { AutoName = false; }));
  connect(NameTextBox, &QLineEdit::textChanged, this, Guarded([this] { EditsChange(); }));
  // What the address box refuses or limits is said in the hint line; a keystroke is an edit.
  WatchNumberBoxes(ListViewLayout, Guarded([this] { EditsChange(); }), [this](const TUiTextWriter& reason) {
    Hint.Warn(reason, true);
    EditsChange();
  });
  // Every accepted address change goes through SetAddressSpinBoxChange, which marks the address as
  // edited.
  connect(SetAddressSpinBox, &QSpinBox::valueChanged, this, Guarded([this] { SetAddressSpinBoxChange(); }));
  connect(SaveButton, &QPushButton::clicked, this, Guarded([this] { SaveButtonClick(); }));
  connect(DeleteButton, &QPushButton::clicked, this, Guarded([this] { DeleteButtonClick(); }));
  connect(InterfaceAddressButton, &QPushButton::clicked, this, Guarded([this] { InterfaceAddressButtonClick(); }));
}

// The grid tab: one list box in icon mode that wraps tiles left to right in fixed cells.
void TModuleSetsForm::BuildGridView() {
  GridViewLayout = new QWidget(GridViewTabItem);
  GridViewLayout->setObjectName("GridViewLayout");
  GridViewLayout->setGeometry(0, 0, PageWidth, 520);
  GridBox = new TListBox(GridViewLayout);
  GridBox->setObjectName("GridBox");
  // Four columns of tiles and the scroll bar.
  GridBox->setGeometry(10, 14, 4 * TileSize.width() + 26, 498);
  GridBox->setViewMode(QListView::IconMode);
  GridBox->setFlow(QListView::LeftToRight);
  GridBox->setWrapping(true);
  GridBox->setResizeMode(QListView::Adjust);
  // Tiles cannot be dragged, so the grid order stays the address order that BindItem keeps.
  GridBox->setMovement(QListView::Static);
  GridBox->setGridSize(TileSize);
  GridBox->setUniformItemSizes(true);
  GridBox->setSelectionMode(QAbstractItemView::SingleSelection);
}

// The bottom row: page buttons and the hint label.
void TModuleSetsForm::BuildNavigation() {
  QWidget* root = Root();
  ModulesButton = AddButtonTo(root, "ModulesButton", {20, 574, 150, 38});
  ViewButton = AddButtonTo(root, "ViewButton", {180, 574, 150, 38});
  LinksButton = AddButtonTo(root, "LinksButton", {340, 574, 150, 38});
  ReportButton = AddButtonTo(root, "ReportButton", {500, 574, 150, 38});
  HintLabel = new TDataLabel(root);
  HintLabel->setObjectName("HintLabel");
  // Four lines: a limited address says why and asks for the second press.
  HintLabel->setGeometry(660, 564, 210, 64);
  HintLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  HintLabel->setWordWrap(true);
  connect(ModulesButton, &QPushButton::clicked, this, Guarded([this] { ModulesButtonClick(); }));
  connect(ViewButton, &QPushButton::clicked, this, Guarded([this] { ViewButtonClick(); }));
  connect(LinksButton, &QPushButton::clicked, this, Guarded([this] { LinksButtonClick(); }));
  connect(ReportButton, &QPushButton::clicked, this, Guarded([this] { ReportButtonClick(); }));
}

// Fills every caption and tooltip from the UI texts, with the built-in English as each default.
void TModuleSetsForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  OnlineIconPanel->setToolTip(UiQString({"Common", "OnlineHint", "Online"}));
  GridViewButton->setText(UiQString({"Common", "GridViewButton", "grid view"}));
  ListViewButton->setText(UiQString({"Common", "ListViewButton", "list view"}));
  HeaderTitleLabel->setText(UiQString({Section, "HeaderTitle", "Module groups"}));
  ModulesButton->setText(UiQString({Section, "ModulesButton", "Modules"}));
  LeftTitleLabel->setText(UiQString({Section, "LeftTitle", "Module groups"}));
  RightTitleLabel->setText(UiQString({Section, "RightTitle", "Group settings"}));
  NameLabel->setText(UiQString({Section, "Name", "Name :"}));
  AddressLabel->setText(UiQString({Section, "Address", "Address :"}));
  InterfaceAddressLabel->setText(UiQString({Section, "AddressInterface", "interface"}));
  SetAddressLabel->setText(UiQString({Section, "AddressSet", "group"}));
  ViewButton->setText(UiQString({Section, "ViewButton", "View"}));
  ReportButton->setText(UiQString({Section, "ReportButton", "Report"}));
  LinksButton->setText(UiQString({Section, "LinksButton", "Links"}));
  SaveButton->setText(UiQString({Section, "SaveButton", "Save"}));
  DeleteButton->setText(UiQString({Section, "DeleteButton", "Delete"}));
  AddListBoxItem->setText(UiQString({Section, "AddButton", "Add a new group"}));
  DuplicateListBoxItem->setText(UiQString({Section, "DuplicateButton", "Duplicate group"}));
  // The scheme icons and the dialog's button name what the dialog offers.
  BasicAddressingPanel->setText(UiQString({Section, "BasicAddressing", "Basic"}));
  AdvancedAddressingPanel->setText(UiQString({Section, "AdvancedAddressing", "Advanced"}));
  InterfaceAddressButton->setToolTip(UiQString({Section, "InterfaceAddressTitle", "Interface address"}));
  // The items already built.
  for (TListBox* box : {ListBox, GridBox})
    for (int row = 0; row < box->count(); ++row)
      if (QWidget* widget = box->itemWidget(box->item(row)))
        ApplyItemTexts(widget);
  // Renders the hint being shown again in the current texts.
  Hint.Rewrite();
}

// Items hold raw pointers to sets, so once the sets are freed the item lists and the timer that
// reads through them must go. Other freed parts leave the page as it is.
void TModuleSetsForm::ForgetProject(uint32_t parts) {
  if (!(parts & TModuleSets::FreedSets))
    return;
  UpdateTimer->Stop();
  ListBox->Clear();
  GridBox->Clear();
}

// ---- Views ----

TModuleSet* TModuleSetsForm::ItemSet(const QListWidgetItem* item) {
  // The pointer is stored as a quintptr in UserRole. An item without that data, such as the add
  // tile, yields null, and so does a null item.
  return item ? reinterpret_cast<TModuleSet*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

// The selection is always read from the list; the grid only mirrors it.
TModuleSet* TModuleSetsForm::SelectedSet() const { return ItemSet(ListBox->currentItem()); }

// Counted under the project's read lock.
int TModuleSetsForm::SetCount() const {
  const TModuleSets& project = ModuleSets();
  const TReadLock lock(project.GetLock());
  return static_cast<int>(project.GetSets().size());
}

// The number of sets allowed depends on the addressing scheme.
int TModuleSetsForm::SetLimit() const { return ModuleSets().AdvancedAddressing ? AdvancedSetLimit : BasicSetLimit; }

int TModuleSetsForm::RowOfSet(const TModuleSet* set) const {
  // A linear scan that returns -1 when the set has no row. Rows match in both views, so the result
  // also indexes the grid.
  for (int row = 0; row < ListBox->count(); ++row)
    if (ItemSet(ListBox->item(row)) == set)
      return row;
  return -1;
}

// Clears both views and binds each set to both under the read lock, so both get the same sorted
// order. The add tile is appended after the loop so it stays last.
void TModuleSetsForm::FillViews() {
  ListBox->Clear();
  GridBox->Clear();
  const TModuleSets& project = ModuleSets();
  {
    const TReadLock lock(project.GetLock());
    for (const auto& set : project.GetSets()) {
      BindItem(ListBox, -1, set.get());
      BindItem(GridBox, -1, set.get());
    }
  }
  // Added without the lock; the tile holds no set.
  AddAddTile();
}

// Binds a set to an item and returns the row where it lands. Row -1 creates a new item; a row of 0
// or more takes that item out and reinserts it, so an edited address moves the set to its sorted
// place.
int TModuleSetsForm::BindItem(TListBox* box, int row, TModuleSet* set) {
  const bool tile = box == GridBox;
  const QSignalBlocker blocker(box);
  // Signals are blocked so taking and inserting items fires no selection changes.
  QListWidgetItem* item = row >= 0 ? box->takeItem(row) : new QListWidgetItem;
  item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(set)));
  item->setSizeHint(tile ? TileSize - QSize(6, 6) : QSize(0, ListItemHeight));
  // Before the first other set whose address is not lower; the add tile stays last.
  int position = 0;
  // Example: with addresses 2, 5 and 9 in the box, a set at address 6 lands at position 2. A null
  // ItemSet (the add tile) stops the scan, so sets go before it.
  while (position < box->count() && ItemSet(box->item(position)) &&
         ItemSet(box->item(position))->GetAddress() < set->GetAddress())
    ++position;
  box->insertItem(position, item);
  // A new widget is built on every bind, so it shows the set's current name, address and icons.
  box->setItemWidget(item, NewItemWidget(set, tile));
  return position;
}

// Builds a row or tile widget for a set. The "set" property stores the pointer so RefreshItemState
// can read it back later.
QWidget* TModuleSetsForm::NewItemWidget(TModuleSet* set, bool tile) {
  auto* widget = new QWidget;
  SetStyleLookup(widget, tile ? "ListItemModuleSetGridStyle" : "ListItemModuleSetListStyle");
  widget->setProperty("set", QVariant::fromValue(reinterpret_cast<quintptr>(set)));
  // List rows take the list viewport's width; tiles take the tile width less 6.
  const int width = tile ? TileSize.width() - 6 : ListBox->viewport()->width();

  auto* name = new TDataLabel(widget);
  name->setObjectName("name");
  name->setGeometry(tile ? QRect(12, 8, 180, 24) : QRect(16, 10, width - 140, 26));
  QFont font = name->font();
  font.setBold(true);
  font.setPixelSize(tile ? 14 : 16);
  name->setFont(font);
  SetDataText(name, set->GetName());
  QLabel* address = AddLabel(widget, "address", tile ? QRect(12, 34, 60, 22) : QRect(16, 42, 60, 24));
  address->setText(QString::number(set->GetAddress()));

  // The function icons side by side; hidden ones leave no gap.
  auto* functions = new QWidget(widget);
  functions->setObjectName("functions");
  auto* row = new QHBoxLayout(functions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(FunctionIconWidth - 22);
  row->setAlignment(Qt::AlignLeft);
  struct TIcon {
    const char* Name;
    const char* Resource;
    bool Shown;
  } icons[] = {
      {"functionstate", "IconFunctionState", set->HasCapability(0, 0xFFFF)},
      {"functioncommand", "IconFunctionCommand", set->HasCapability(1, 0xFFFF)},
      {"functionmeasure", "IconFunctionMeasure", set->HasCapability(3, 0xFFFF) || set->HasCapability(2, 0xFFFF)},
      {"linked", "IconLinked", set->HasLinks()},
  };
  // Hidden widgets take no room in the QHBoxLayout, so shown icons pack to the left.
  int shown = 0;
  for (const TIcon& each : icons) {
    QLabel* icon = AddIcon(functions, each.Name, each.Resource);
    icon->setVisible(each.Shown);
    row->addWidget(icon);
    shown += each.Shown ? 1 : 0;
  }
  // A tile's icon strip is 30 pixels per shown icon, for example 90 for three; a list row always
  // keeps room for all four.
  functions->setGeometry(tile ? QRect(12, 62, FunctionIconWidth * shown, 24) : QRect(90, 42, 4 * FunctionIconWidth, 24));

  QLabel* commStatus = AddIcon(widget, "commstatus", "IconCommunicationOk");
  commStatus->move(tile ? QPoint(146, 34) : QPoint(width - 104, 28));
  // The LED button exists only online and queues a toggle request for the set.
  TCheckBox* light = AddLedButton(widget, tile ? QRect(172, 30, 28, 28) : QRect(width - 72, 24, 30, 30));
  light->setVisible(Online);
  light->OnClick = [this, set] { LightButtonClick(set); };
  // Always hidden by this page.
  QLabel* breakerState = AddIcon(widget, "breakerstate", "IconBreakerState");
  breakerState->hide();

  // Tiles get edit and delete buttons, and delete is hidden online. The delete handler looks up
  // the set's current row at click time, because rebinding may have moved the set since this
  // widget was built.
  if (tile) {
    auto* edit = AddItemButton(widget, "editbutton", QStringLiteral("✎"), {140, 80, 28, 28});
    auto* remove = AddItemButton(widget, "deletebutton", QStringLiteral("×"), {172, 80, 28, 28});
    remove->setVisible(!Online);
    connect(edit, &QPushButton::clicked, this, Guarded([this, set] { EditButtonClick(set); }));
    connect(remove, &QPushButton::clicked, this, Guarded([this, set] {
              if (const int at = RowOfSet(set); at >= 0)
                DeleteSetAt(at);
            }));
  } else {
    // List rows show an arrow instead, hidden online.
    QLabel* arrow = AddLabel(widget, "arrow", {width - 34, 22, 24, 34});
    arrow->setText(QStringLiteral("›"));
    QFont arrowFont = arrow->font();
    arrowFont.setPixelSize(26);
    arrow->setFont(arrowFont);
    arrow->setVisible(!Online);
  }
  ApplyItemTexts(widget);
  RefreshItemState(widget);
  return widget;
}

// Sets tooltips by child object name. Names a widget lacks are skipped, so one table serves list
// rows, tiles and the add tile.
void TModuleSetsForm::ApplyItemTexts(QWidget* itemWidget) {
  const struct {
    const char* Name;
    TUiText Hint;
  } hints[] = {
      {"functionstate", {"View", "FunctionState", "State"}},
      {"functioncommand", {"View", "FunctionCommand", "Command"}},
      {"functionmeasure", {"View", "FunctionMeasure", "Measure"}},
      {"linked", {Section, "LinksButton", "Links"}},
      {"deletebutton", {Section, "DeleteButton", "Delete"}},
      {"background", {Section, "AddButton", "Add a new group"}},
  };
  for (const auto& each : hints)
    if (auto* control = itemWidget->findChild<QWidget*>(each.Name))
      control->setToolTip(UiQString(each.Hint));
}

// Builds the add tile, which carries no set data and is the last grid item.
void TModuleSetsForm::AddAddTile() {
  const QSignalBlocker blocker(GridBox);
  auto* item = new QListWidgetItem;
  item->setSizeHint(TileSize - QSize(6, 6));
  // With only the enabled flag the tile cannot be selected, so grid selection always falls on a
  // set.
  item->setFlags(Qt::ItemIsEnabled);
  GridBox->addItem(item);
  auto* widget = new QWidget;
  SetStyleLookup(widget, "ListItemModuleSetGridAddStyle");
  auto* background = AddItemButton(widget, "background", QStringLiteral("+"), QRect({0, 0}, TileSize - QSize(6, 6)));
  QFont font = background->font();
  font.setPixelSize(40);
  background->setFont(font);
  // Clicking switches to the list tab, where the edit panel lives, and starts a new set there.
  connect(background, &QPushButton::clicked, this, Guarded([this] {
            TabControl->SetItemIndex(0);
            AddListBoxItemClick();
          }));
  ApplyItemTexts(widget);
  GridBox->setItemWidget(item, widget);
  // The tile is hidden online, where sets are not added.
  widget->setVisible(!Online);
  item->setHidden(Online);
}

// Reads the set pointer back from the widget's property. The add tile has neither the property nor
// a commstatus icon, so it returns early.
void TModuleSetsForm::RefreshItemState(QWidget* itemWidget) const {
  auto* set = reinterpret_cast<TModuleSet*>(itemWidget->property("set").value<quintptr>());
  auto* icon = itemWidget->findChild<QLabel*>("commstatus");
  if (!set || !icon)
    return;
  ShowCommStatusIcon(icon, set->GetCommStatus(), Online);
  // Lit while some module's LED is on: a request that failed leaves the lamp as it was.
  if (auto* light = itemWidget->findChild<TCheckBox*>("lightbutton"))
    light->setChecked(set->HasLedOn());
}

// Called by the update timer for every item in both views.
void TModuleSetsForm::RefreshItemStates() {
  for (TListBox* box : {ListBox, GridBox})
    for (int row = 0; row < box->count(); ++row)
      if (QWidget* widget = box->itemWidget(box->item(row)))
        RefreshItemState(widget);
}

// ---- Preparing, showing, selecting ----

void TModuleSetsForm::Prepare(bool online) {
  // Online must be set before FillViews, because each new item widget reads it when it is built.
  Online = online;
  OnlineIconPanel->setVisible(online);
  ShowOnlineDot(OnlineIconPanel);
  Hint.Clear();
  // Selects the first set, or none when the project is empty, and starts on the list tab.
  FillViews();
  ListBox->SetItemIndex(ListBox->count() > 0 ? 0 : -1);
  TabControl->SetItemIndex(0);
  // Online, the fast-poll view mask is set and the variables loop starts on the configured COM
  // port.
  if (online) {
    TModuleSets& project = ModuleSets();
    project.SetViewMask(nullptr, FastPollViewMask);
    project.SetVariablesLoop(true, true, false, global::Preferences().ComPort);
  }
}

// Rebinds only the selected set in both views, at the same row, then selects its possibly new row
// without signals.
void TModuleSetsForm::FormShow() {
  // The set may have changed on the modules page.
  if (const int row = ListBox->currentRow(); row >= 0) {
    TModuleSet* set = ItemSet(ListBox->item(row));
    const int listRow = BindItem(ListBox, row, set);
    BindItem(GridBox, row, set);
    ListBox->SetItemIndexSilently(listRow);
    GridBox->SetItemIndexSilently(listRow);
  }
  // A 1 ms interval makes the first refresh come at once; the timer callback then returns it to
  // 1000 ms.
  UpdateTimer->SetInterval(1);
  UpdateTimer->Start();
}

// Loads the selected set into the edit panel and sets which buttons are enabled. With no
// selection, the address box shows the interface address + 1.
void TModuleSetsForm::ListBoxChange() {
  const TModuleSets& project = ModuleSets();
  const int interfaceAddress = project.InterfaceAddress.load();
  const bool advanced = project.AdvancedAddressing;
  TModuleSet* set = SelectedSet();
  // A fresh selection clears both flags: the address is not yet edited, and the name does not
  // follow the address.
  AutoName = false;
  AddressEdited = false;
  {
    // Blockers keep the setText and setValue calls below from reaching EditsChange and
    // SetAddressSpinBoxChange, which would mark the address as edited.
    const QSignalBlocker nameBlocker(NameTextBox);
    const QSignalBlocker addressBlocker(SetAddressSpinBox);
    InterfaceAddressSpinBox->setValue(interfaceAddress);
    BasicAddressingPanel->setVisible(!advanced);
    AdvancedAddressingPanel->setVisible(advanced);
    const auto [lowest, highest] = SchemeAddressRange();
    // Example: basic scheme with interface address 10 gives 11 to 19. A set at 30 is outside it,
    // so the range becomes 11 to 30 and the box shows 30 marked as limited.
    const int address = set ? set->GetAddress() : interfaceAddress + 1;
    // A set outside the scheme's range is shown at its real address, not moved into it.
    AddressOutsideScheme = set && (address < lowest || address > highest);
    SetAddressSpinBox->setRange(std::min(lowest, address), std::max(highest, address));
    NameTextBox->setText(set ? ToQString(set->GetName()) : QString());
    SetAddressSpinBox->setValue(address);
    // A slip typed for the set shown before goes with it.
    if (Hint.Shows(NumberCheckHint))
      Hint.Clear();
    if (AddressOutsideScheme) {
      const TUiTextWriter reason = [address, lowest, highest] {
        return ToQString(FormatUiText(
            {Section, "AddressOutsideScheme", "Address %d is outside the scheme (%d to %d): choose one in it."},
            address, lowest, highest));
      };
      SetNumberState(SetAddressSpinBox, TNumberState::Limited, reason);
      Hint.Warn(reason, true);
    } else {
      SetNumberState(SetAddressSpinBox, TNumberState::Good, {});
    }
  }
  // Online, sets can be viewed but not added, moved or deleted. Add and Duplicate also need the
  // set count below the scheme's limit.
  const bool empty = ListBox->count() == 0;
  const bool belowLimit = SetCount() < SetLimit();
  NameTextBox->setEnabled(set);
  SetAddressSpinBox->setEnabled(set && !Online);
  DeleteButton->setEnabled(set && !Online);
  SaveButton->setEnabled(false);
  ModulesButton->setEnabled(set);
  ViewButton->setEnabled(Online && !empty);
  LinksButton->setEnabled(Online && !empty);
  AddListBoxItem->setEnabled(belowLimit);
  DuplicateListBoxItem->setEnabled(belowLimit && set);
  // The popup button works only offline and only if either of its actions is enabled.
  AddButton->setEnabled(!Online && (AddListBoxItem->isEnabled() || DuplicateListBoxItem->isEnabled()));
  InterfaceAddressButton->setEnabled(!Online);
  // The add tile follows the limit as the popup does.
  if (GridBox->count() > 0)
    if (QWidget* addTile = GridBox->itemWidget(GridBox->item(GridBox->count() - 1)))
      addTile->setEnabled(belowLimit);
  // Mirrors the list selection into the grid without firing its change handler.
  GridBox->SetItemIndexSilently(ListBox->currentRow());
}

// The list tab and the grid tab each use their own root style.
void TModuleSetsForm::TabControlChange() {
  SetStyleLookup(Root(), TabControl->ItemIndex() == 0 ? "RootSystemConfigStyle" : "RootDefaultStyle");
}

// Switches tabs but carries the selection across from the view being left. Leaving with unsaved
// edits needs the user's confirmation.
void TModuleSetsForm::ViewButtonsClick(bool grid) {
  if (!ConfirmLeave())
    return;
  const int from = (grid ? ListBox : GridBox)->currentRow();
  TabControl->SetItemIndex(grid ? 1 : 0);
  if (grid) {
    GridBox->SetItemIndexSilently(from);
  } else {
    // Back in the list, a grid row outside the list's range falls back to the list's current row.
    ListBox->SetItemIndex(from >= 0 && from < ListBox->count() ? from : ListBox->currentRow());
  }
}

// ---- Editing ----

void TModuleSetsForm::AddListBoxItemClick() {
  // Starts a new, unsaved set: the selection is cleared, so SaveEdits takes the path that creates
  // a set.
  if (!ConfirmLeave())
    return;
  AddPopup->close();
  ListBox->SetItemIndex(-1);
  // Until the user types a name, each address change replaces the name with the default for that
  // address.
  AutoName = true;
  const TModuleSets& project = ModuleSets();
  {
    const QSignalBlocker nameBlocker(NameTextBox);
    const QSignalBlocker addressBlocker(SetAddressSpinBox);
    // The address is filled first, because the default name is derived from it.
    SetAddressSpinBox->setValue(project.NextFreeSetAddress());
    NameTextBox->setText(ToQString(project.DefaultSetName(static_cast<uint8_t>(SetAddressSpinBox->value()))));
  }
  ModulesButton->setEnabled(false);
  NameTextBox->setEnabled(true);
  NameTextBox->setFocus();
  SetAddressSpinBox->setEnabled(!Online);
  DeleteButton->setEnabled(false);
  SaveButton->setEnabled(true);
}

// The addresses the current scheme allows. Advanced: 1 to 247. Basic: the nine addresses after the
// interface address, capped at 247. With interface 240, that gives 241 to 247.
std::pair<int, int> TModuleSetsForm::SchemeAddressRange() {
  if (ModuleSets().AdvancedAddressing)
    return {1, 247};
  const int interfaceAddress = ModuleSets().InterfaceAddress.load();
  return {std::min(interfaceAddress + 1, 247), std::min(interfaceAddress + 9, 247)};
}

void TModuleSetsForm::SetAddressSpinBoxChange() {
  if (AddressOutsideScheme) {
    // The user moves the set: into the scheme's range only.
    AddressOutsideScheme = false;
    const auto [lowest, highest] = SchemeAddressRange();
    const QSignalBlocker blocker(SetAddressSpinBox);
    // Narrowing the range makes QSpinBox clamp the value. Example: range 11 to 30 with the box at
    // 30; the user steps to 29, the range becomes 11 to 19, and the value ends at 19.
    SetAddressSpinBox->setRange(lowest, highest);
    SetNumberState(SetAddressSpinBox, TNumberState::Good, {});
  }
  // Only while AutoName holds; typing in the name box clears it.
  if (AutoName) {
    const QSignalBlocker blocker(NameTextBox);
    NameTextBox->setText(
        ToQString(ModuleSets().DefaultSetName(static_cast<uint8_t>(SetAddressSpinBox->value()))));
  }
  // From here SaveEdits may move an existing set to the shown address.
  AddressEdited = true;
  EditsChange();
}

// An address typed that is not a number holds Save back, and the hint line says why.
void TModuleSetsForm::EditsChange() {
  // Save is re-checked on every edit of the name or an address box.
  SaveButton->setEnabled(NumberBoxesAllowSave(ListViewLayout, Hint, NumberCheckHint));
}

void TModuleSetsForm::DuplicateListBoxItemClick() {
  // Adds a copy of the selected set to the project at once, without Save. The copy gets the next
  // free address and the default name for that address.
  if (!ConfirmLeave())
    return;
  AddPopup->close();
  TModuleSet* source = SelectedSet();
  if (!source)
    return;
  TModuleSets& project = ModuleSets();
  auto copy = std::make_unique<TModuleSet>(*source);
  const uint8_t address = project.NextFreeSetAddress();
  copy->SetAddress(address);
  copy->SetName(project.DefaultSetName(address));
  // The project takes ownership; the returned pointer is what the items store.
  TModuleSet* added = project.AddSet(std::move(copy));
  // Bound at its sorted place in both views; the list row it lands on is selected.
  const int row = BindItem(ListBox, -1, added);
  BindItem(GridBox, -1, added);
  ListBox->SetItemIndex(row);
  Hint.Show([] { return UiQString({Section, "Duplicated", "Module set duplicated"}); }, true);
}

// Saves the edit panel into a new or existing set and rebinds it in both views.
void TModuleSetsForm::SaveButtonClick() {
  // The end of an edit may just have marked the address (Save was pressed from it).
  if (!NumberBoxesAllowSave(ListViewLayout, Hint, NumberCheckHint)) {
    SaveButton->setEnabled(false);
    return;
  }
  // An address limited to the range is another device: it is taken at the second press.
  if (!LimitedNumbersConfirmed(ListViewLayout,
                               [this](const TUiTextWriter& ask) { Hint.Warn(ask, false, NumberCheckHint); }))
    return;
  // The trimmed name is shown in the box before saving, so the box matches what is stored.
  const QString trimmed = TrimName(NameTextBox->text());
  {
    const QSignalBlocker blocker(NameTextBox);
    NameTextBox->setText(trimmed);
  }
  TModuleSet* saved = nullptr;
  try {
    saved = SaveEdits(ToStdString(trimmed));
  } catch (const std::exception& error) {
    Navigator().ErrorBox({Section, "ErrorSaving", "An error occurred saving module set configuration.\n%s"},
                        error.what());
    return;
  }
  // For a new set no row is selected, so oldRow is -1 and BindItem creates fresh items in both
  // views.
  const int oldRow = ListBox->currentRow();
  const int row = BindItem(ListBox, oldRow, saved);
  BindItem(GridBox, oldRow, saved);
  ListBox->SetItemIndex(row);
  ModulesButton->setEnabled(true);
  DeleteButton->setEnabled(!Online);
  SaveButton->setEnabled(false);
  Hint.Show([] { return UiQString({Section, "Saved", "Module set saved"}); }, true);
  // Marks the project as changed after a successful save.
  ModuleSets().Modified = true;
}

// Checks the name and address and applies them. Any refusal throws, which leaves the set
// unchanged.
TModuleSet* TModuleSetsForm::SaveEdits(const std::string& name) {
  // An empty name, including one that was all blanks before trimming, is refused.
  if (name.empty())
    Refuse(InvalidNameText);
  TModuleSets& project = ModuleSets();
  const int address = SetAddressSpinBox->value();
  TModuleSet* set = SelectedSet();
  // A new set: the name must be unused, ignoring case, and the address free, including the
  // interface address.
  if (!set) {
    if (project.FindSetByNameIgnoreCase(name))
      Refuse(DuplicatedNameText);
    if (AddressTaken(address))
      Refuse(DuplicatedAddressText);
    auto created = std::make_unique<TModuleSet>();
    created->SetName(name);
    created->SetAddress(static_cast<uint8_t>(address));
    return project.AddSet(std::move(created));
  }

  // A change of letter case of the set's own name is allowed; another set's name is not.
  if (name != set->GetName() && NameTakenByOtherSet(name, set))
    Refuse(DuplicatedNameText);
  // Online a set keeps its address; offline it moves only when the user changed the address
  // (the box may show another one when the set lies outside the scheme's range).
  const bool moves = !Online && AddressEdited && address != set->GetAddress();
  // The address is checked only when the set will actually move.
  if (moves && AddressTaken(address))
    Refuse(DuplicatedAddressText);
  // Kept so a failed device write can restore the name.
  const std::string oldName = set->GetName();
  set->SetName(name);
  // Online, the new name is written to the device while a busy text shows in the hint label. If
  // the write fails, the old name comes back and the save is refused.
  if (Online && ![&] {
        const TBusyAction busy(HintLabel, UiQString({"Module sets", "BusyWritingName", "Writing the group name…"}));
        return RunBlocking([set] { return set->WriteGroupName(); });
      }()) {
    set->SetName(oldName);
    Refuse(UnableToWriteNameText);
  }
  // The move comes after the name is safely stored; online, moves is always false.
  if (moves)
    set->SetAddress(static_cast<uint8_t>(address));
  return set;
}

void TModuleSetsForm::DeleteButtonClick() {
  // With no selection nothing is deleted.
  if (const int row = ListBox->currentRow(); row >= 0)
    DeleteSetAt(row);
}

void TModuleSetsForm::DeleteSetAt(int row) {
  // Anything other than Yes keeps the set.
  if (Navigator().AskConfirmation(mbYes | mbNo, {Section, "ConfirmDelete",
                                                 "Are you sure you want to delete this module set?"}) != mrYes)
    return;
  // The pointer is read before the set leaves the project.
  TModuleSet* set = ItemSet(ListBox->item(row));
  ModuleSets().DeleteSet(set);
  {
    const QSignalBlocker listBlocker(ListBox);
    const QSignalBlocker gridBlocker(GridBox);
    // Rows match in both views, so the same row is removed from each with signals blocked.
    delete ListBox->takeItem(row);
    delete GridBox->takeItem(row);
  }
  // The selection stays at the same row, or moves to the last row when the deleted set was last;
  // an empty list selects nothing.
  const int count = ListBox->count();
  ListBox->SetItemIndex(count == 0 ? -1 : std::min(row, count - 1));
  Hint.Show([] { return UiQString({Section, "Deleted", "Module set deleted"}); }, true);
}

void TModuleSetsForm::EditButtonClick(TModuleSet* set) {
  // Selects the tile's set in the list and shows the list tab to edit it.
  ListBox->SetItemIndex(RowOfSet(set));
  TabControl->SetItemIndex(0);
}

// The LED state shown comes from the next refresh, not from this click.
void TModuleSetsForm::LightButtonClick(TModuleSet* set) { set->QueueRequest(ecrLedToggle, true); }

void TModuleSetsForm::InterfaceAddressButtonClick() {
  if (!ConfirmLeave())
    return;
  // Only a confirmed dialog leads on.
  if (ShowInterfaceAddressDialog() != mrOk)
    return;
  // Set addresses may have to follow a new interface address into the scheme's range.
  if (Navigator().Pages().MustReassignAddresses())
    Navigator().Pages().ReassignSetAddresses(ModuleSets().InterfaceAddress.load());
  // Addresses and order may have changed, so both views are rebuilt and the same set is selected
  // again by pointer.
  TModuleSet* selected = SelectedSet();
  FillViews();
  ListBox->SetItemIndex(RowOfSet(selected));
}

// ---- Leaving ----

// A box marked as not a number holds an edit that Save does not take.
bool TModuleSetsForm::HasUnsavedChanges() const {
  // Save is enabled only while the panel holds an accepted, unsaved edit.
  return IsOwnEnabled(SaveButton) || FirstInvalidNumberBox(ListViewLayout) != nullptr;
}

const char* TModuleSetsForm::LeaveTextSection() const { return Section; }

// Leaving through Back, Home, the application update, View or Links ends the loop; the
// modules page goes on with it.
void TModuleSetsForm::LeaveLoop(bool stop) {
  // Online, stop = true ends the variables loop; false keeps it for the page that follows.
  if (stop && Online)
    ModuleSets().SetVariablesLoop(false, false, false, "auto");
}

// The menu page on the tab it was left on.
void TModuleSetsForm::ShowBackPage() { Navigator().Pages().ReturnToMenuPage(); }

// Passing false keeps the loop running, and the modules page opens on the selected set.
void TModuleSetsForm::ModulesButtonClick() {
  // The modules page goes on using the loop.
  LeavePage(false, [this] {
    Navigator().Pages().ShowModulesPage(SelectedSet(), Online);
  });
}

void TModuleSetsForm::ViewButtonClick() {
  // Passing true ends the online loop on the way out.
  LeavePage(true, [] {
    Navigator().Pages().ShowViewPage();
  });
}

void TModuleSetsForm::LinksButtonClick() {
  // Passing true as well; the links page gets the online state.
  LeavePage(true, [this] {
    Navigator().Pages().ShowLinksPage(Online);
  });
}

void TModuleSetsForm::ReportButtonClick() {
  // Only a confirmed report shows the success hint.
  if (ShowProjectReport() == mrOk)
    Hint.Show([] { return UiQString({Section, "ReportCreated", "Report successfully generated"}); }, true);
}
