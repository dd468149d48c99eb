/*
 * Shows one tile per module set in a wrapping grid. Selecting a tile opens a callout next to it,
 * with up to two columns of state and measure lines and the set's command controls. The
 * constructor builds the grid, then the callout, then the commands, which live inside the
 * callout's layout. A page timer refreshes every tile's icons and the selected set's callout, and
 * runs only while the grid has tiles. The selected set gets its view mask from ModuleSets, and the
 * mask is cleared when nothing is selected or the page hides. Commands go out through the
 * ViewBuild write helpers.
 */
#include "pages/automation/ViewGrid.h"

#include "pages/automation/View.h"
#include "pages/automation/ViewBuild.h"

#include "field/ModelTypes.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/RecursiveLock.h"
#include "field/Variable.h"
#include "shell/ExceptionGuard.h"
#include "shell/Navigator.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace viewbuild;

namespace {

// Passed as the mask to HasCapability wherever any bit of a capability word will do.
constexpr uint32_t AnyBit = 0xFFFF;
// Marks a tile's root widget, so that ItemBackgroundClick can walk up from a clicked child to its
// tile.
constexpr char TileProperty[] = "gridTile";
constexpr int CaptionHeight = 24;
// A 2-pixel separator on top, and 56 pixels for the command layouts under it.
constexpr int CommandAreaHeight = 58;
// Seven lines (a set with states, measures and commands) show without scrolling.
constexpr int LineHeight = 17;

bool HasStates(const TModuleSet& set) { return set.HasCapability(capability::States, AnyBit); }
bool HasMeasuresOrCounters(const TModuleSet& set) {
  return set.HasCapability(capability::Measures, AnyBit) || set.HasCapability(capability::Counters, AnyBit);
}

// The same not-available text that StateText uses, so missing values look alike on every line.
std::string MissingText() { return GetUiText({"Common", "MeasureNotAvailable", "-"}); }

// On, off or not known, by the variable of that name.
std::string OnOffText(const TModuleSet& set, const std::string& name, const TUiText& on, const TUiText& off) {
  // A variable that does not count shows the not-available text rather than ON or OFF.
  const TVariable* variable = Counting(set, name);
  return variable ? GetUiText(variable->GetBit() ? on : off) : MissingText();
}

// A command check box from its variable: enabled when the variable counts, checked when it is
// set.
void RefreshCommandCheckBox(TCheckBox* box, const TModuleSet& set, const char* name) {
  // A variable that does not count leaves the box disabled and unchecked, so it can never show a
  // stale state.
  const TVariable* variable = Counting(set, name);
  box->setEnabled(variable != nullptr);
  box->setChecked(variable && variable->GetBit());
}

// A row of the callout's measure table.
struct TMeasureRow {
  const char* Variable;
  const char* Label;
  const char* Unit;
  bool NewColumn;
};
// With two measure columns, Ea+, P, I1, I2 and I3 fill column 1 and Er+ and Q fill column 2. With
// one column, all seven rows follow each other.
constexpr TMeasureRow MeasureRows[] = {
    {"Ea+", "Ea+", "kWh", false}, {"P", "P", "kW", false},         {"I1", "I1", "A", false},
    {"I2", "I2", "A", false},     {"I3", "I3", "A", false},        {"Er+", "Er+", "kvarh", true},
    {"Q", "Q", "kvar", false},
};

} // namespace

// ---- Lines of the callout ----

// Writes lines one under the other from line 1 of a column; a column holds eight lines, and
// what would come after the eighth is left out.
class TViewGridForm::TLineWriter {
public:
  TLineWriter(const TViewGridForm& form, int firstColumn) : Form(form), Column(firstColumn) {}
  void Write(const std::string& text) {
    // LineLabel uses at(), which throws for a column past 2 or a line past LinesPerColumn, so both
    // are checked before the lookup.
    if (Line <= LinesPerColumn && Column <= 2) {
      QLabel* label = Form.LineLabel(Column, Line);
      SetDataText(label, text);
      label->show();
    }
    ++Line;
  }
  void NextColumn() {
    // Moving to column 3 is allowed here, and Write then drops everything that follows.
    ++Column;
    Line = 1;
  }

private:
  const TViewGridForm& Form;
  int Column;
  int Line = 1;
};

// ---- The page ----

TViewGridForm::TViewGridForm() : TPageForm("ViewGridForm") {
  SetStyleLookup(Root(), "RootViewGridStyle");
  BuildGrid();
  BuildCallout();
  BuildCommands();
  // The timer is created stopped here. GridBoxChange starts it only when the grid has tiles.
  UpdateTimer = new TPageTimer(this, RefreshIntervalMs, Guarded([this] { UpdateTimerTimer(); }));
  UpdateTimer->setObjectName("UpdateTimer");
  // Comes after the three builders because it sets the texts of the labels they create.
  ApplyUiTexts();
}

void TViewGridForm::BuildGrid() {
  ListViewButton = AddPushButton(Root(), "ListViewButton", {13, 49, 170, 40}, TButtonLook().Styled("ButtonStyle"));
  connect(ListViewButton, &QPushButton::clicked, this, Guarded([this] { ListViewButtonClick(); }));

  GridBox = new TListBox(Root());
  GridBox->setObjectName("GridBox");
  SetStyleLookup(GridBox, "ListBoxLeftStyle");
  GridBox->setGeometry(7, 99, 864, 490);
  // IconMode with left-to-right wrapping and a fixed grid size fills rows of tiles. PlaceCallout
  // finds a tile's row and column from its index and Columns.
  GridBox->setViewMode(QListView::IconMode);
  GridBox->setFlow(QListView::LeftToRight);
  GridBox->setWrapping(true);
  GridBox->setResizeMode(QListView::Adjust);
  GridBox->setMovement(QListView::Static);
  GridBox->setGridSize({TileWidth, TileHeight});
  GridBox->setUniformItemSizes(true);
  GridBox->setSelectionMode(QAbstractItemView::SingleSelection);
  GridBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  GridBox->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Each change of selection places, fills and shows the callout, or hides it.
  GridBox->OnChange = [this] { GridBoxChange(); };
  // The callout follows its tile when the grid scrolls.
  connect(GridBox->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    // Only a selected tile moves its callout. With no selection the hidden callout stays where it
    // is.
    if (GridBox->currentRow() >= 0)
      PlaceCallout(GridBox->currentRow());
  });
}

// The callout stays hidden until a tile is selected.
void TViewGridForm::BuildCallout() {
  DetailsCalloutPanel = new TCalloutPanel(Root());
  DetailsCalloutPanel->setObjectName("DetailsCalloutPanel");
  SetStyleLookup(DetailsCalloutPanel, "CalloutPanelGridViewTopStyle");
  DetailsCalloutPanel->resize(CalloutWidth, CalloutHeight);
  DetailsCalloutPanel->hide();

  // The caption stops 56 short of the right edge, which leaves room for the close button that
  // PlaceCallout puts at CalloutWidth - 32.
  CalloutCaptionLabel = AddValueLabel(DetailsCalloutPanel, "caption", {12, 0, CalloutWidth - 56, CaptionHeight},
                                      Qt::AlignLeft | Qt::AlignVCenter);
  SetStyleLookup(CalloutCaptionLabel, "LabelCalloutCaptionStyle");
  CalloutCloseButton = AddPushButton(DetailsCalloutPanel, "closebutton", {0, 0, 24, 24},
                                     TButtonLook().Styled("ButtonCalloutCloseStyle").Showing(QStringLiteral("×")));
  connect(CalloutCloseButton, &QPushButton::clicked, this, Guarded([this] { CalloutCloseClick(); }));

  CalloutLayout = AddLayoutWidget(DetailsCalloutPanel, "CalloutLayout");
  CalloutLayout->setGeometry(0, 0, CalloutWidth, CalloutHeight);
  auto* box = new QVBoxLayout(CalloutLayout);
  // The 30-pixel top margin keeps the lines under the caption. PlaceCallout changes the margins to
  // suit the arrow's side.
  box->setContentsMargins(8, 30, 8, 20);
  box->setSpacing(0);

  StateMeasureScrollBox = new QScrollArea(CalloutLayout);
  StateMeasureScrollBox->setObjectName("StateMeasureScrollBox");
  StateMeasureScrollBox->setFrameShape(QFrame::NoFrame);
  StateMeasureScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Both scroll bars start off. UpdateTimerTimer lets the vertical one show once the height of the
  // lines is known.
  StateMeasureScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StateMeasureScrollBox->viewport()->setAutoFillBackground(false);
  auto* lines = new QWidget;
  lines->setObjectName("StateMeasureLinesLayout");
  // 350 wide: column 1 is 180 and column 2 is 170.
  lines->setFixedSize(350, LinesPerColumn * LineHeight);
  for (int column = 1; column <= 2; ++column) {
    for (int line = 1; line <= LinesPerColumn; ++line) {
      const std::string name = "StateMeasure" + std::to_string(column) + std::to_string(line) + "Label";
      QLabel* label = AddValueLabel(lines, name.c_str(),
                                    {column == 1 ? 0 : 180, (line - 1) * LineHeight, column == 1 ? 180 : 170, LineHeight},
                                    Qt::AlignLeft | Qt::AlignTop);
      SetStyleLookup(label, "LabelCalloutGridViewStyle");
      label->setWordWrap(false);
      label->setText(QStringLiteral("-"));
      // Stored at [column - 1][line - 1]. LineLabel takes the 1-based pair.
      StateMeasureLabels[static_cast<size_t>(column - 1)][static_cast<size_t>(line - 1)] = label;
    }
  }
  StateMeasureScrollBox->setWidget(lines);
  lines->setAutoFillBackground(false);
  // A stretch of 1 gives the lines all the height that the command area leaves.
  box->addWidget(StateMeasureScrollBox, 1);
}

// Must run after BuildCallout, because it adds into CalloutLayout's QVBoxLayout and uses the cast
// result without a check.
void TViewGridForm::BuildCommands() {
  CommandLayout = AddLayoutWidget(CalloutLayout, "CommandLayout");
  CommandLayout->setFixedHeight(CommandAreaHeight);
  // Added after the scroll area, so the commands sit at the bottom of the callout.
  qobject_cast<QVBoxLayout*>(CalloutLayout->layout())->addWidget(CommandLayout);
  CommandSeparatorPanel = new QFrame(CommandLayout);
  CommandSeparatorPanel->setObjectName("CommandSeparatorPanel");
  SetStyleLookup(CommandSeparatorPanel, "CalloutSeparatorStyle");
  CommandGridLayout = AddLayoutWidget(CommandLayout, "CommandGridLayout");

  // The label's geometry is only a start. LayOutCommands sizes it to its share of the width.
  const auto addCommand = [this](const char* layoutName, const char* labelName, QLabel*& label) {
    QWidget* layout = AddLayoutWidget(CommandGridLayout, layoutName);
    label = AddLabel(layout, labelName, {0, 2, 90, 20}, TLabelLook().Aligned(Qt::AlignHCenter | Qt::AlignTop));
    SetStyleLookup(label, "LabelCalloutGridViewStyle");
    return layout;
  };
  const auto addCheckBox = [](QWidget* layout, const char* name) {
    auto* box = new TCheckBox(layout);
    box->setObjectName(name);
    box->AutoToggle = false; // the page shows the variable at the next refresh
    box->setEnabled(false);
    SetStyleLookup(box, "CheckBoxCommandStyle");
    return box;
  };
  CommandBreakerLayout = addCommand("CommandBreakerLayout", "CommandBreakerLabel", CommandBreakerLabel);
  CommandBreakerButton =
      AddPushButton(CommandBreakerLayout, "CommandBreakerButton", {0, 0, 56, 30}, TButtonLook().Styled("ButtonStyle"));
  // Tag 0 means the button opens and 1 that it closes. RefreshCommandControls sets the tag, and
  // CommandBreakerButtonClick reads it.
  CommandBreakerButton->setProperty(TagProperty, 0);
  connect(CommandBreakerButton, &QPushButton::clicked, this, Guarded([this] { CommandBreakerButtonClick(); }));
  CommandContactorLayout = addCommand("CommandContactorLayout", "CommandContactorLabel", CommandContactorLabel);
  CommandContactorCheckBox = addCheckBox(CommandContactorLayout, "CommandContactorCheckBox");
  CommandGeneric1Layout = addCommand("CommandGeneric1Layout", "CommandGeneric1Label", CommandGeneric1Label);
  CommandGeneric1CheckBox = addCheckBox(CommandGeneric1Layout, "CommandGeneric1CheckBox");
  CommandGeneric2Layout = addCommand("CommandGeneric2Layout", "CommandGeneric2Label", CommandGeneric2Label);
  CommandGeneric2CheckBox = addCheckBox(CommandGeneric2Layout, "CommandGeneric2CheckBox");
  for (TCheckBox* box : {CommandContactorCheckBox, CommandGeneric1CheckBox, CommandGeneric2CheckBox})
    box->OnClick = [this, box] { CommandCheckBoxesClick(box); };
}

void TViewGridForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  ListViewButton->setText(UiQString({"Common", "ListViewButton", "list view"}));
  HeaderTitleLabel->setText(UiQString({"View", "HeaderTitle", "Devices"}));
  CommandBreakerLabel->setText(UiQString({"View", "GridCommandBreaker", "Breaker"}));
  CommandContactorLabel->setText(UiQString({"View", "GridCommandContactor", "Contactor"}));
  CommandGeneric1Label->setText(UiQString({"View", "GridCommandGeneric1", "Generic 1"}));
  CommandGeneric2Label->setText(UiQString({"View", "GridCommandGeneric2", "Generic 2"}));
}

void TViewGridForm::ForgetProject(uint32_t parts) {
  // Only the freeing of the sets matters here. Tiles hold raw pointers to sets, so the timer stops
  // before the grid is cleared, and no refresh reaches a freed set.
  if (!(parts & TModuleSets::FreedSets))
    return;
  UpdateTimer->Stop();
  GridBox->Clear();
}

TModuleSet* TViewGridForm::SelectedSet() const { return SetOfItem(GridBox->currentItem()); }

QLabel* TViewGridForm::LineLabel(int column, int line) const {
  // Line and column are 1-based. A value out of range throws through at().
  return StateMeasureLabels.at(static_cast<size_t>(column - 1)).at(static_cast<size_t>(line - 1));
}

QWidget* TViewGridForm::TileOf(const TModuleSet* set) const {
  // A linear search. It gives null when no tile carries the set.
  for (int i = 0; i < GridBox->count(); ++i)
    if (SetOfItem(GridBox->item(i)) == set)
      return GridBox->itemWidget(GridBox->item(i));
  return nullptr;
}

void TViewGridForm::FormShow() {
  TModuleSets& project = ModuleSets();
  {
    // The read lock is held while the sets are walked and their pointers stored in items.
    const TReadLock lock(project.GetLock());
    GridBox->Clear();
    for (const auto& set : project.GetSets()) {
      // Walks the capability words from States to Measures. The break adds a set once, at its
      // first word that has any bit set.
      for (int word = capability::States; word <= capability::Measures; ++word) {
        if (set->HasCapability(word, AnyBit)) {
          AddSetItem(set.get());
          break;
        }
      }
    }
  }
  // The selection is cleared without signals, and GridBoxChange is then called by hand, which
  // hides the callout and starts or stops the timer.
  GridBox->SetItemIndexSilently(-1);
  GridBoxChange();
}

void TViewGridForm::FormHide() {
  // The timer stops before the mask is cleared and the tiles are removed, so no refresh runs
  // against the items being cleared.
  UpdateTimer->Stop();
  ModuleSets().SetViewMask(nullptr, 0);
  // Updates are off while clearing, so the grid is not repainted for each removed tile.
  GridBox->setUpdatesEnabled(false);
  GridBox->Clear();
  GridBox->setUpdatesEnabled(true);
}

QWidget* TViewGridForm::BuildTileWidget(TModuleSet& set) {
  auto* tile = new QWidget;
  SetStyleLookup(tile, "ListItemModuleSetGridStyle");
  tile->setAttribute(Qt::WA_StyledBackground);
  tile->setProperty(TileProperty, true);
  // The background takes the clicks on the tile; the other bindings lie above it.
  QPushButton* background = AddPushButton(tile, "background", {0, 0, TileWidth, TileHeight});
  background->setFlat(true);
  connect(background, &QPushButton::clicked, this, Guarded([this, background] { ItemBackgroundClick(background); }));

  QLabel* name = AddValueLabel(tile, "name", {14, 10, TileWidth - 28, 26}, Qt::AlignLeft | Qt::AlignVCenter);
  SetStyleLookup(name, "LabelListItemStyle");
  SetDataText(name, set.GetName());
  QLabel* address = AddValueLabel(tile, "address", {14, 38, 60, 18}, Qt::AlignLeft | Qt::AlignVCenter);
  address->setText(QString::number(set.GetAddress()));
  address->hide();
  for (const char* hidden : {"deletebutton", "editbutton", "lightbutton"}) {
    // Zero-sized and hidden: the tile carries these named children without showing them.
    AddPushButton(tile, hidden, {})->hide();
  }

  // Returns the visibility so that the icon lambda can count the shown icons.
  const auto part = [](QWidget* parent, const char* binding, const char* style, QRect rect, bool visible) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(binding);
    SetStyleLookup(widget, style);
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setGeometry(rect);
    widget->setVisible(visible);
    return visible;
  };
  // The function icons side by side, 30 wide each; hidden ones leave no gap.
  QWidget* functions = AddLayoutWidget(tile, "functions");
  int shown = 0;
  const auto icon = [&](const char* binding, const char* style, bool visible) {
    // Only shown icons move the position on. With the measure icon hidden and the state icon
    // shown, the state icon lands at x 4 and the command icon at x 34.
    shown += part(functions, binding, style, {30 * shown + 4, 4, 22, 22}, visible) ? 1 : 0;
  };
  icon("functionmeasure", "IconFunctionMeasure", HasMeasuresOrCounters(set));
  icon("functionstate", "IconFunctionState", HasStates(set));
  icon("functioncommand", "IconFunctionCommand", set.HasCapability(capability::Commands, AnyBit));
  icon("linked", "IconLinked", set.HasLinks());
  // The width is 30 times the number of shown icons, which is 0 when the set shows none.
  functions->setGeometry(10, TileHeight - 40, 30 * shown, 30);
  // Both start hidden. RefreshSetIcons shows them from the set's state.
  part(tile, "commstatus", "IconCommunicationKo", {TileWidth - 66, TileHeight - 35, 18, 18}, false);
  part(tile, "breakerstate", "IconBreakerOpened", {TileWidth - 42, TileHeight - 38, 24, 24}, false);
  return tile;
}

void TViewGridForm::AddSetItem(TModuleSet* set) {
  auto* item = new QListWidgetItem;
  // The size hint matches the grid size, so every tile fills one grid cell.
  item->setSizeHint({TileWidth, TileHeight});
  InsertSetItem(*GridBox, item, *set, BuildTileWidget(*set));
  // The icons are refreshed at once, so a new tile does not wait for the timer to show its status.
  RefreshSetItem(item);
}

void TViewGridForm::RefreshSetItem(QListWidgetItem* item) {
  const TModuleSet* set = SetOfItem(item);
  // Nothing is refreshed when the item has no set or no widget.
  if (QWidget* tile = GridBox->itemWidget(item); set && tile)
    RefreshSetIcons(tile, *set);
}

void TViewGridForm::ItemBackgroundClick(QObject* clicked) {
  QObject* tile = clicked;
  // Walks up from the clicked widget to the first ancestor marked as a tile.
  while (tile && !tile->property(TileProperty).toBool())
    tile = tile->parent();
  int index = -1;
  for (int i = 0; tile && i < GridBox->count() && index < 0; ++i)
    if (GridBox->itemWidget(GridBox->item(i)) == tile)
      index = i;
  if (index < 0)
    return;
  // Going through -1 first makes the index change even when the clicked tile is already the
  // current one.
  GridBox->SetItemIndex(-1);
  GridBox->SetItemIndex(index);
}

void TViewGridForm::CalloutCloseClick() {
  DetailsCalloutPanel->hide();
  // Clearing the selection lets a later click on the same tile select it again.
  GridBox->SetItemIndex(-1);
}

bool TViewGridForm::CloseOnEscape() {
  // Returns false when the callout is already hidden, and true when this call closed it.
  if (DetailsCalloutPanel->isHidden())
    return false;
  CalloutCloseClick();
  return true;
}

void TViewGridForm::PlaceCallout(int index) {
  QListWidgetItem* item = GridBox->item(index);
  if (!item)
    return;
  const QRect itemRect = GridBox->visualItemRect(item);
  // The item rect is in viewport coordinates. It is mapped to Root because the callout is a child
  // of Root.
  const QRect tile(GridBox->viewport()->mapTo(Root(), itemRect.topLeft()), itemRect.size());
  // Assumes Columns tiles on each grid row, as the wrapping lays them out.
  const int column = index % Columns;
  const int row = index / Columns;

  // By default the callout is centred on the tile. For a tile 200 wide and a callout 400 wide,
  // left is tile.left - 100.
  int offset = 0, left = tile.left() - (CalloutWidth - tile.width()) / 2;
  if (column == 0) {
    offset = 10;
    left = tile.left();
  } else if (column == Columns - 1) {
    offset = -10;
    left = tile.left() - (CalloutWidth - tile.width()) - 20;
  }
  // Rows 0 and 1 have the callout below the tile, rows 2 and 3 above it; further rows (more
  // than sixteen tiles, the grid scrolled) take the side where the grid has more room.
  bool below = row < 2;
  if (row >= 4)
    below = itemRect.center().y() < GridBox->viewport()->height() / 2;
  // The callout overlaps the tile by 10 on either side. Above the tile, its bottom lies at
  // tile.top + 10.
  const int top = below ? tile.top() + tile.height() - 10 : tile.top() - CalloutHeight + 10;

  // These properties name the arrow's side ("top" when the callout is below the tile) and its
  // shift, for the style lookup that follows.
  DetailsCalloutPanel->setProperty("CalloutPosition", below ? "top" : "bottom");
  DetailsCalloutPanel->setProperty("CalloutOffset", offset);
  SetStyleLookup(DetailsCalloutPanel, below ? "CalloutPanelGridViewTopStyle" : "CalloutPanelGridViewBottomStyle");
  // Below the tile the arrow is on top, so the lines start lower (40) and the bottom margin drops
  // to 0.
  CalloutLayout->layout()->setContentsMargins(8, below ? 40 : 30, 8, below ? 0 : 10);
  DetailsCalloutPanel->move(left, top);
  // The arrow points at the tile's centre, measured from the callout's left edge.
  DetailsCalloutPanel->SetArrow(below, tile.center().x() - left);
  // Below the tile, the caption and close button move down by the arrow's length to stay clear of
  // it.
  const int boxTop = below ? TCalloutPanel::ArrowLength : 0;
  CalloutCaptionLabel->move(12, boxTop + 4);
  CalloutCloseButton->move(CalloutWidth - 32, boxTop + 4);
}

void TViewGridForm::LayOutCommands() {
  const std::array<QWidget*, 4> layouts{CommandBreakerLayout, CommandContactorLayout, CommandGeneric1Layout,
                                        CommandGeneric2Layout};
  // A hidden command area takes no room in the callout's layout, which leaves it to the lines.
  const int shown = static_cast<int>(std::count_if(layouts.begin(), layouts.end(), IsShown));
  CommandLayout->setVisible(shown > 0);
  if (shown == 0)
    return;
  const int width = CalloutWidth - 16;
  CommandSeparatorPanel->setGeometry(0, 0, width, 2);
  CommandGridLayout->setGeometry(0, 2, width, CommandAreaHeight - 2);
  // Each shown command gets an equal share. With 3 shown, each takes (CalloutWidth - 16) / 3, and
  // its control is centred at y 24.
  const int itemWidth = width / shown;
  int position = 0;
  for (QWidget* layout : layouts) {
    if (!IsShown(layout))
      continue;
    layout->setGeometry(position * itemWidth, 0, itemWidth, CommandAreaHeight - 2);
    for (QLabel* label : layout->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      label->setGeometry(0, 2, itemWidth, 20);
    for (QAbstractButton* control : layout->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
      // The breaker button is 56 x 30, and each check box 22 x 28.
      const QSize size = control == CommandBreakerButton ? QSize(56, 30) : QSize(22, 28);
      control->setGeometry((itemWidth - size.width()) / 2, 24, size.width(), size.height());
    }
    ++position;
  }
}

void TViewGridForm::GridBoxChange() {
  if (TModuleSet* set = SelectedSet()) {
    // Only the selected set gets this mask. The else branch clears it when there is no selection.
    ModuleSets().SetViewMask(set, SelectedSetViewMask);
    PlaceCallout(GridBox->currentRow());
    SetDataText(CalloutCaptionLabel, set->GetName());
    // All lines are hidden first. Refreshing then shows only those that a TLineWriter writes.
    for (const auto& column : StateMeasureLabels)
      for (QLabel* label : column)
        label->hide();
    StateMeasureScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling is reset and off until UpdateTimerTimer has sized the lines.
    StateMeasureScrollBox->verticalScrollBar()->setValue(0);

    CommandBreakerLayout->setVisible(set->HasCapability(capability::Commands, capability::BreakerCommand));
    CommandContactorLayout->setVisible(set->HasCapability(capability::Commands, capability::ContactorCommand));
    CommandGeneric1Layout->setVisible(set->HasCapability(capability::Commands, capability::GenericOutputs));
    // Generic 2 goes with Generic 1, because one GenericOutputs bit stands for both outputs.
    CommandGeneric2Layout->setVisible(IsShown(CommandGeneric1Layout));
    LayOutCommands();

    DetailsCalloutPanel->show();
    DetailsCalloutPanel->raise();
    // Filled at once rather than at the next tick, so the callout never shows the texts of the set
    // selected before.
    UpdateTimerTimer();
  } else {
    DetailsCalloutPanel->hide();
    ModuleSets().SetViewMask(nullptr, 0);
  }
  // The timer runs whenever there are tiles, even with no selection, to keep the tiles' icons
  // current.
  if (GridBox->count() > 0)
    UpdateTimer->Start();
  else
    UpdateTimer->Stop();
}

void TViewGridForm::UpdateTimerTimer() {
  for (int i = 0; i < GridBox->count(); ++i)
    RefreshSetItem(GridBox->item(i));
  TModuleSet* set = SelectedSet();
  if (!set)
    return;
  // States only fill both columns, measures or counters only too; with both, the states take
  // column 1 and the measures column 2.
  const int stateColumns = HasStates(*set) ? 2 : 0;
  int columns = stateColumns, measureColumns = 0;
  if (HasMeasuresOrCounters(*set)) {
    columns = stateColumns == 2 ? 1 : 0;
    measureColumns = 2 - columns;
  }
  if (columns > 0)
    RefreshStateLines(*set, 1, columns);
  if (measureColumns > 0)
    RefreshMeasureLines(*set, columns + 1, measureColumns);
  // Every selected set refreshes its commands, whether or not it has state lines, so that no
  // control keeps what the set selected before showed.
  RefreshCommandControls(*set);
  // The lines scroll when there are more than the callout shows.
  int lastLine = 0;
  // Finds the lowest shown line across both columns. Five lines give a height of 5 * 17 = 85.
  for (const auto& column : StateMeasureLabels)
    for (int line = 1; line <= LinesPerColumn; ++line)
      if (IsShown(column[static_cast<size_t>(line - 1)]))
        lastLine = std::max(lastLine, line);
  StateMeasureScrollBox->widget()->setFixedHeight(lastLine * LineHeight);
  // Switched on only now that the height is set, so no bar shows while the lines are being
  // rebuilt.
  StateMeasureScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TViewGridForm::RefreshStateLines(TModuleSet& set, int firstColumn, int columns) {
  TLineWriter lines(*this, firstColumn);
  const auto has = [&set](uint32_t mask) { return set.HasCapability(capability::States, mask); };
  // The breaker and contactor lines fill the first column.
  if (has(capability::BreakerState)) {
    const int state = ThreeState(set, {"Opened", "Closed", "Tripped"});
    lines.Write(FormatUiText({"View", "GridBreakerState", "Circuit state : %s"},
                             StateText(state, {{{"View", "GridBreakerOpen", "OPEN"},
                                                {"View", "GridBreakerClosed", "CLOSED"},
                                                {"View", "GridBreakerTripped", "TRIPPED"}}})));
  }
  if (has(capability::ContactorState)) {
    int contacts = 1;
    if (const TVariable* count = Counting(set, "Contacts"))
      contacts = std::clamp(count->GetSigned(TVariable::AllBits), 1, MaxContacts);
    for (int k = 1; k <= contacts; ++k)
      lines.Write(FormatUiText({"View", "GridContactorState", "Contactor state %d : %s"}, k,
                               OnOffText(set, "Contact " + std::to_string(k), {"View", "GridContactorOn", "ON"},
                                         {"View", "GridContactorOff", "OFF"})));
  }
  // With a single state column, the input and position lines follow in column 1, and those past
  // its last line are dropped.
  if (columns > 1)
    lines.NextColumn();
  if (has(capability::GenericInputs))
    for (int k = 1; k <= 3; ++k)
      lines.Write(FormatUiText({"View", "GridGenericState", "Input state %d : %s"}, k,
                               OnOffText(set, "Input " + std::to_string(k), {"View", "GridGenericOn", "ON"},
                                         {"View", "GridGenericOff", "OFF"})));
  if (has(capability::DrawOutPosition))
    lines.Write(FormatUiText({"View", "GridPositionBreaker", "Breaker position : %s"},
                             StateText(ThreeState(set, {"Draw-out", "Inserted", "Test"}),
                                       {{{"View", "GridPositionBreakerDrawOut", "DRAW OUT"},
                                         {"View", "GridPositionBreakerInserted", "INSERTED"},
                                         {"View", "GridPositionBreakerTest", "TEST"}}})));
  if (has(capability::SpringCharge))
    lines.Write(FormatUiText({"View", "GridPositionSpringState", "Spring state : %s"},
                             StateText(ThreeState(set, {"Discharged", "Charged", "Ready to close"}),
                                       {{{"View", "GridPositionSpringDischarged", "DISCHARGED"},
                                         {"View", "GridPositionSpringCharged", "CHARGED"},
                                         {"View", "GridPositionSpringReadyToClose", "READY TO CLOSE"}}})));
}

void TViewGridForm::RefreshCommandControls(TModuleSet& set) {
  // Only visible command layouts are refreshed. GridBoxChange shows or hides them by the set's
  // command bits.
  if (IsShown(CommandBreakerLayout)) {
    const int state = set.HasCapability(capability::States, capability::BreakerState)
                          ? ThreeState(set, {"Opened", "Closed", "Tripped"})
                          : -1;
    // Closed or unknown: the button opens; open or tripped: it closes.
    const bool opens = state == 1 || state == -1;
    CommandBreakerButton->setText(opens ? UiQString({"View", "GridCommandBreakerOpen", "Open"})
                                        : UiQString({"View", "GridCommandBreakerClose", "Close"}));
    CommandBreakerButton->setProperty(TagProperty, opens ? 0 : 1);
  }
  if (IsShown(CommandContactorLayout))
    RefreshCommandCheckBox(CommandContactorCheckBox, set, "Energize");
  if (IsShown(CommandGeneric1Layout)) {
    RefreshCommandCheckBox(CommandGeneric1CheckBox, set, "Output 1");
    RefreshCommandCheckBox(CommandGeneric2CheckBox, set, "Output 2");
  }
}

void TViewGridForm::RefreshMeasureLines(TModuleSet& set, int firstColumn, int columns) {
  TLineWriter lines(*this, firstColumn);
  // Measures take precedence. A set with both measures and counters shows only the measure rows.
  if (set.HasCapability(capability::Measures, AnyBit)) {
    for (const TMeasureRow& row : MeasureRows) {
      if (columns > 1 && row.NewColumn)
        lines.NextColumn();
      // FindVariable rather than Counting: ValueText itself shows a missing or failed variable as
      // the not-available text.
      const TVariable* variable = set.FindVariable(row.Variable);
      lines.Write(std::string(row.Label) + " : " +
                  ValueText(variable, row.Unit, MissingText()));
    }
  } else if (set.HasCapability(capability::Counters, AnyBit)) {
    for (int k = 1; k <= 3; ++k)
      lines.Write(FormatUiText({"View", "GridPulseEnergy", "Energy Input %d : %s"}, k,
                               PulseEnergyText(set, k, GridPulseUnitCount, MissingText())));
  }
}

void TViewGridForm::CommandBreakerButtonClick() {
  if (TModuleSet* set = SelectedSet())
    WriteBreakerCommand(*set, CommandBreakerButton->property(TagProperty).toInt() == 0 ? "Open" : "Close");
}

void TViewGridForm::CommandCheckBoxesClick(QObject* sender) {
  // A sender that is none of the three boxes gives no name, and nothing is written.
  const char* name = sender == CommandContactorCheckBox ? "Energize"
                     : sender == CommandGeneric1CheckBox ? "Output 1"
                     : sender == CommandGeneric2CheckBox ? "Output 2"
                                                         : nullptr;
  if (TModuleSet* set = SelectedSet(); set && name)
    ToggleCommand(*set, name);
}

void TViewGridForm::ListViewButtonClick() {
  Navigator().ShowPage(ViewForm().Scene());
  // This page's hiding ran after the list view was shown and set every mask to 0: the list
  // view takes up its refresh and its mask again.
  ViewForm().Resume();
}

void TViewGridForm::LeaveLoop(bool stop) {
  if (stop)
    ModuleSets().SetVariablesLoop(false, false, false, "auto");
}
