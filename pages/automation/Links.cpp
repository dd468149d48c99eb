#include "pages/automation/Links.h"

#include "field/FieldJobResult.h"
#include "field/LinkChangeJobs.h"
#include "field/LinkOrder.h"
#include "field/LinkStorage.h"
#include "field/ModelTypes.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/RecursiveLock.h"
#include "shellcore/GlobalRecords.h"
#include "shell/BlockingJob.h"
#include "shell/CommIcons.h"
#include "shell/ExceptionGuard.h"
#include "shell/LinkJobTexts.h"
#include "shell/Navigator.h"
#include "shell/MessageBox.h"
#include "shell/ResultBox.h"

#include <QFrame>
#include <QPushButton>

#include <vector>

namespace {

constexpr const char* Section = "Links";
// Marks the hint line's message that the links were not read.
constexpr int LinksNotReadHint = 1;

// The two sides of an item: the trigger on the left, the action on the right, the arrow
// between them; the action's side reaches the item's buttons.
struct TSide {
  int Left, Width;
};
constexpr TSide LeftSide = {10, 340}, RightSide = {390, 370};
constexpr int ArrowWidth = 30;
constexpr int ArrowLeft = (LeftSide.Left + LeftSide.Width + RightSide.Left - ArrowWidth) / 2;
// The broken module's icon, and its text beside it.
constexpr int IconWidth = 30, IconRoom = 40;

const std::string& Port() { return global::Preferences().ComPort; }

QVariant Pointer(const void* pointer) { return QVariant::fromValue(reinterpret_cast<quintptr>(pointer)); }

template <class T>
T* Named(T* control, const QString& name, QRect geometry) {
  control->setObjectName(name);
  control->setGeometry(geometry);
  return control;
}

// The lines of a side: the module's name, its entity below it, a separator, the module's id
// (and, on the action's side, the link's mark).
constexpr int NameTop = 3, NameHeight = 24, EntityTop = 27, EntityHeight = 20, SeparatorTop = 50, IdTop = 53,
              IdHeight = 22;

// "<set>: <module>" with the link's entity in it below and its id below that, or what stands in
// for a missing module: the broken module's icon and text with the id the interface's link
// table names it by below, or, for an alarm, "Alarm <n>".
void AddSide(QWidget* item, const TModulesLink& link, bool triggerSide, TSide place) {
  const TModule* module = triggerSide ? link.Trigger : link.Action;
  const int left = place.Left, width = place.Width;
  const QString suffix = QString::fromLatin1(triggerSide ? "left" : "right");
  // The name takes the side's whole width, as its entity and its separator: the broken module's
  // icon, which stands in the name's place, shows only without a module.
  auto* name = Named(new TDataLabel(item), "name" + suffix, {left, NameTop, width, NameHeight});
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPixelSize(15);
  name->setFont(bold);
  auto* entity = Named(new TDataLabel(item), "entity" + suffix, {left, EntityTop, width, EntityHeight});
  SetStyleLookup(entity, "LinkEntityStyle");
  auto* separator = Named(new QFrame(item), "hseparator" + suffix, {left, SeparatorTop, width, 1});
  separator->setFrameShape(QFrame::HLine);
  separator->setStyleSheet("color: #c3ccd4;");
  auto* id = Named(new TDataLabel(item), "id" + suffix, {left, IdTop, width, IdHeight});
  auto* iconKo = Named(new QLabel(item), "iconko" + suffix, {left, 24, IconWidth, 30});
  SetStyleLookup(iconKo, "IconBrokenModule");
  iconKo->setAlignment(Qt::AlignCenter);
  iconKo->setText(QStringLiteral("✕"));
  auto* textKo = Named(new TDataLabel(item), "textko" + suffix, {left + IconRoom, 24, width - IconRoom, 30});

  const std::string entityName = LinkEntityName(link, triggerSide);
  // A module the project lacks shows the id the interface's link table names it by, where known:
  // the rows of such links differ.
  const uint64_t missingId = MissingModuleId(link, triggerSide);
  if (module) {
    SetElidedText(name, ToQString(LinkModuleName(link, triggerSide)), name->width());
    // The entity tells the links of one pairing apart: only a tag too long for the whole side
    // is cut, and shown whole in the tool tip.
    SetElidedText(entity, ToQString(entityName), entity->width());
    SetDataText(id, GetModuleIdText(*module));
  } else {
    textKo->setText(ToQString(MissingModuleText(link)));
    if (missingId)
      SetDataText(id, FormatModuleId(missingId));
  }
  name->setVisible(module != nullptr);
  entity->setVisible(module != nullptr && !entityName.empty());
  id->setVisible(module != nullptr || missingId != 0);
  separator->setVisible(module != nullptr);
  iconKo->setVisible(!module && !link.Alarm);
  textKo->setVisible(!module);
}

// The mark of a link whose modules hold only part of it, or whose modules the interface does not
// pair.
QString MarkText(const TModulesLink& link) {
  return link.NotWhole   ? UiQString({Section, "NotWhole", "Incomplete in the modules"})
         : link.Unpaired ? UiQString({Section, "Unpaired", "Not paired by the interface"})
                         : UiQString({Section, "HeldAutomation", "Held automation"});
}

// Whether the row is marked: the modules hold only part of the link, the interface does not pair
// it, or a command side of it runs another automation than its action writes (as the link page
// says it).
bool Marked(const TModulesLink& link) {
  return link.NotWhole || link.Unpaired || !HeldCommandAutomations(link).empty();
}

// A link whose modules hold only part of it says so on the action's side, after the module's
// id, and so does one whose modules the interface does not pair: a save or a removal completes
// it.
void AddNotWholeMark(QWidget* item, const TModulesLink& link) {
  auto* mark = Named(new QLabel(item), "notwhole", {RightSide.Left, IdTop, RightSide.Width, IdHeight});
  SetStyleLookup(mark, "LinkNotWholeStyle");
  const bool marked = Marked(link);
  mark->setVisible(marked);
  if (!marked)
    return;
  const QLabel* id = item->findChild<QLabel*>("idright");
  const int left = id && IsShown(id) ? id->fontMetrics().horizontalAdvance(id->text()) + IconRoom / 2 : 0;
  mark->setGeometry(RightSide.Left + left, IdTop, RightSide.Width - left, IdHeight);
  SetElidedText(mark, QStringLiteral("⚠ ") + MarkText(link), mark->width());
}

// What the row says: the link's name and its mark; a screen reader reads it as the row's name.
QString RowText(const TModulesLink& link) {
  const QString name = ToQString(LinkName(link));
  return Marked(link) ? name + QStringLiteral(" – ") + MarkText(link) : name;
}

QPushButton* AddItemButton(QWidget* item, const char* name, const QString& text, int left, const TModulesLink* link) {
  QPushButton* button = AddPushButton(item, name, {left, 23, 32, 32}, TButtonLook().Showing(text).NoFocus());
  button->setProperty("Tag", Pointer(link));
  return button;
}

QString AllModulesText() { return UiQString({Section, "AllModules", "(all modules)"}); }

} // namespace

TLinksForm::TLinksForm() : TPageForm("LinksForm") {
  QWidget* root = Root();
  OnlineIconPanel = AddOnlineDot();

  LeftTitleLabel = Named(new QLabel(root), "LeftTitleLabel", {22, 58, 200, 28});
  QFont titleFont = LeftTitleLabel->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(16);
  LeftTitleLabel->setFont(titleFont);
  FilterComboBox = Named(new TComboBox(root), "FilterComboBox", {22, 90, 360, 30});
  FilterComboBox->setMaxVisibleItems(16);
  LightCheckBox = Named(new TCheckBox(root), "LightCheckBox", {392, 90, 34, 30});
  SetStyleLookup(LightCheckBox, "CheckBoxPhysicalButtonStyle");
  // The page decides the box's state: it follows the LED command's result.
  LightCheckBox->AutoToggle = false;
  LightCheckBox->setEnabled(false);

  ListBox = Named(new TListBox(root), "ListBox", {22, 130, 845, 394});
  SetStyleLookup(ListBox, "ListBoxLeftStyle");
  ListBox->setSelectionMode(QAbstractItemView::NoSelection);
  ListBox->setFocusPolicy(Qt::NoFocus);
  ListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  HintLabel = Named(new TDataLabel(root), "HintLabel", {22, 592, 520, 34});
  HintTimer = new TPageTimer(this, 5000, [this] { Hint.Clear(); });
  Hint.Attach(HintLabel, HintTimer);
  RefreshButton = AddPushButton(root, "RefreshButton", {650, 592, 110, 34});
  AddButton = AddPushButton(root, "AddButton", {770, 592, 100, 34});

  FilterComboBox->OnChange = [this] { FilterComboBoxChange(); };
  LightCheckBox->OnClick = [this] { LightCheckBoxClick(); };
  connect(RefreshButton, &QPushButton::clicked, this, Guarded([this] { RefreshButtonClick(); }));
  connect(AddButton, &QPushButton::clicked, this, Guarded([this] { AddButtonClick(); }));
  ApplyUiTexts();
}

void TLinksForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  OnlineIconPanel->setToolTip(UiQString({"Common", "OnlineHint", "Online"}));
  HeaderTitleLabel->setText(UiQString({Section, "HeaderTitle", "Push and link"}));
  LeftTitleLabel->setText(UiQString({Section, "LeftTitle", "Modules"}));
  RefreshButton->setText(UiQString({Section, "RefreshButton", "Refresh"}));
  AddButton->setText(UiQString({Section, "AddButton", "Add"}));
  // The filter and the list already filled name their modules in the new language (a hidden
  // page fills them again when shown).
  if (IsCurrentPage() && FilterComboBox->count() > 0) {
    FilterComboBox->setItemText(0, AllModulesText());
    for (int i = 1; i < FilterComboBox->count(); ++i)
      if (const TModule* module = reinterpret_cast<const TModule*>(FilterComboBox->itemData(i).value<quintptr>()))
        FilterComboBox->setItemText(i, ToQString(module->GetDisplayName()));
    FillList(LastFilterIndex);
  }
  Hint.Rewrite();
}

void TLinksForm::ForgetProject(uint32_t /*parts*/) {
  ListBox->Clear();
  FilterComboBox->Clear();
  LastFilterIndex = -1;
  LightCheckBox->setEnabled(false);
}

void TLinksForm::SetOnline(bool online) {
  Online = online;
  OnlineIconPanel->setVisible(online);
  ShowOnlineDot(OnlineIconPanel);
}

void TLinksForm::FormShow() {
  Hint.Clear();
  RefreshButtonClick();
}

// ---- Reading and listing ----

bool TLinksForm::ReadFieldLinks() {
  FieldLinkTable.Records.clear();
  const TFieldJobResult result = [this] {
    const TBusyAction busy(HintLabel, UiQString({"Links", "BusyReading", "Reading the links of the installation…"}));
    return RunBlocking([this] { return ModuleSets().GetFieldLinks(FieldLinkTable, Port()); });
  }();
  if (result)
    ResultErrorBox({Section, "GetLinksError", "Unable to read links configuration from USB.\n\nError: %04X-%04X."},
                   result);
  return result != 0;
}

void TLinksForm::RefreshButtonClick() {
  const bool failed = ReadFieldLinks();
  // After a failed read the table is empty: so is the project then.
  ModuleSets().ImportFieldLinks(FieldLinkTable);
  FillFilter();
  LastFilterIndex = -1;
  FilterComboBox->SetItemIndex(0);
  // The list shows the installation's links only after a read: until the next one, the line
  // says so.
  if (failed)
    Hint.Warn([] { return UiQString({Section, "LinksNotRead", "Links not read: this list is not the installation's."}); },
              false, LinksNotReadHint);
  else if (Hint.Shows(LinksNotReadHint))
    Hint.Clear();
}

void TLinksForm::FillFilter() {
  FilterComboBox->Clear();
  FilterComboBox->AddItem(AllModulesText(), Pointer(nullptr));
  const TModuleSets& project = ModuleSets();
  const TReadLock lock(project.GetLock());
  for (const auto& set : project.GetSets()) {
    const TReadLock setLock(set->GetLock());
    bool header = false;
    for (const auto& module : set->GetModules()) {
      if (!module->CanBeTrigger(nullptr, false) && !module->CanBeAction(nullptr, false))
        continue;
      if (!header) {
        FilterComboBox->AddItem(QStringLiteral("▼ ") + ToQString(set->GetName()), Pointer(nullptr));
        QFont bold = FilterComboBox->font();
        bold.setBold(true);
        FilterComboBox->setItemData(FilterComboBox->count() - 1, bold, Qt::FontRole);
        header = true;
      }
      FilterComboBox->AddItem(ToQString(module->GetDisplayName()), Pointer(module.get()));
    }
  }
}

TModule* TLinksForm::FilterModule() const {
  const int index = FilterComboBox->ItemIndex();
  return index < 0 ? nullptr : reinterpret_cast<TModule*>(FilterComboBox->itemData(index).value<quintptr>());
}

void TLinksForm::FilterComboBoxChange() {
  const int index = FilterComboBox->ItemIndex();
  const TModule* module = FilterModule();
  LightCheckBox->setEnabled(module && (module->GetFeatureFlags() & feature::DiagnosticLed));
  if (!module && index != 0) {
    // A set header, or no selection: the previous filter stays, without running this again.
    FilterComboBox->SetItemIndexSilently(LastFilterIndex);
    return;
  }
  if (index == LastFilterIndex)
    return;
  LastFilterIndex = index;
  FillList(index);
}

void TLinksForm::FillList(int filterIndex) {
  const TBusyAction busy(nullptr, {}); // the wait cursor around the list's rebuilding
  ListBox->Clear();
  if (filterIndex < 0)
    return;
  const TModule* module = filterIndex == 0 ? nullptr : FilterModule();
  const TModuleSets& project = ModuleSets();
  const TReadLock lock(project.GetLock());
  // In one order whatever the order of the read-back: the row deleted again after a removal
  // that stopped is the same link.
  std::vector<TModulesLink*> links;
  for (const auto& link : project.GetLinks())
    if (!module || link->Trigger == module || link->Action == module)
      links.push_back(link.get());
  SortLinksForList(links, project);
  for (TModulesLink* link : links)
    AddLinkItem(link);
}

TModulesLink* TLinksForm::ItemLink(const QListWidgetItem* item) {
  return item ? reinterpret_cast<TModulesLink*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

TModulesLink* TLinksForm::ButtonLink(const QObject* button) {
  return reinterpret_cast<TModulesLink*>(button->property("Tag").value<quintptr>());
}

void TLinksForm::AddLinkItem(TModulesLink* link) {
  auto* item = new QListWidgetItem;
  item->setData(Qt::UserRole, Pointer(link));
  item->setSizeHint(QSize(0, ItemHeight));
  ListBox->addItem(item);

  auto* widget = new QWidget;
  widget->setObjectName("ListItem");
  SetStyleLookup(widget, "ListItemLinkStyle");
  AddSide(widget, *link, true, LeftSide);
  AddSide(widget, *link, false, RightSide);
  auto* arrow = Named(new QLabel(QStringLiteral("➜"), widget), "arrow", {ArrowLeft, 24, ArrowWidth, 30});
  SetStyleLookup(arrow, "IconArrowStyle");
  auto* alarm = Named(new QLabel(QStringLiteral("!"), widget), "iconalarmright", {RightSide.Left, 24, IconWidth, 30});
  SetStyleLookup(alarm, "IconAlarmOnly");
  alarm->setAlignment(Qt::AlignCenter);
  alarm->setVisible(link->Alarm && !link->DrivesAction);

  AddNotWholeMark(widget, *link);

  QPushButton* edit = AddItemButton(widget, "editbutton", QStringLiteral("✎"), 765, link);
  edit->setVisible(link->Trigger && (link->Action || link->Alarm));
  QPushButton* remove = AddItemButton(widget, "deletebutton", QStringLiteral("×"), 801, link);
  connect(edit, &QPushButton::clicked, this, Guarded([this, edit] { ItemEditClick(edit); }));
  connect(remove, &QPushButton::clicked, this, Guarded([this, remove] { ItemDeleteClick(remove); }));
  const QString text = RowText(*link);
  item->setData(Qt::AccessibleTextRole, text);
  widget->setAccessibleName(text);
  ListBox->setItemWidget(item, widget);
}

// ---- Item and page buttons ----

void TLinksForm::ItemEditClick(QObject* button) {
  Navigator().Pages().ShowLinkConfigPage(ButtonLink(button), Online);
}

void TLinksForm::AddButtonClick() {
  Navigator().Pages().ShowLinkConfigPage(nullptr, Online);
}

void TLinksForm::ItemDeleteClick(QObject* button) {
  TModulesLink* link = ButtonLink(button);
  // The question names the link: the links of one pairing of modules differ by their entities.
  if (Navigator().ShowMessageBox(mtConfirmation, mbYes | mbNo,
                                 GetUiText({Section, "ConfirmDelete", "Are you sure you want to delete the modules link?"}) +
                                     "\n" + LinkLine(*link)) != mrYes)
    return;
  const TLinkJobOutcome outcome = RemoveModulesLink(ModuleSets(), *link, Online, Port(), RunBlockingJob);
  if (!outcome.Completed()) {
    // The link stays in the project, and its item in the list, marked when the modules hold
    // only part of it now.
    RemovalErrorBox(*link, outcome);
    FillList(LastFilterIndex);
    return;
  }
  Hint.Show([] { return UiQString({Section, "Deleted", "Module link deleted"}); }, true);
  RefreshButtonClick();
}

void TLinksForm::LightCheckBoxClick() {
  // The box keeps its state through the click: it shows the LED's state after the command.
  const TModule* module = FilterModule();
  if (!module) {
    LightCheckBox->setChecked(false);
    return;
  }
  const bool on = !LightCheckBox->isChecked();
  const uint8_t address = module->GetSetAddress();
  const auto objectCode = static_cast<uint16_t>(module->GetObjectCode());
  const TFieldJobResult result =
      RunBlocking([&] { return ModuleSets().LightDiagnosticLed(address, objectCode, on, Port()); });
  if (!result)
    LightCheckBox->setChecked(on);
}

// Every way out ends the loop the page ran online.
void TLinksForm::LeaveLoop(bool /*stop*/) {
  if (Online)
    ModuleSets().SetVariablesLoop(false, false, false, "auto");
}

void TLinksForm::ShowBackPage() { Navigator().Pages().ReturnToMenuPage(); }
