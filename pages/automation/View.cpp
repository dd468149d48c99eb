// The list view's frame: the list of sets, the tree of tabs, the refresh and the view masks,
// entering and leaving the page. The panels are in ViewState.cpp, ViewMeasures.cpp and
// ViewProtection.cpp.
#include "pages/automation/View.h"

#include "pages/automation/ViewBuild.h"
#include "pages/automation/ViewGrid.h"

#include "field/ModelTypes.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/RecursiveLock.h"
#include "field/Variable.h"
#include "shell/ExceptionGuard.h"
#include "shellcore/GlobalRecords.h"
#include "shell/Navigator.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

using namespace viewbuild;

namespace {

// Tab item visibility by capability words: word, mask; a second pair or-ed in (word -1: none).
struct TTabRule {
  // Pointer to the TViewForm member that holds the governed tab item; SetTabVisibility reaches the
  // widget through this->*rule.Item, so each rule follows whichever widget the member holds at the
  // time.
  QWidget* TViewForm::*Item;
  int Word1;
  uint32_t Mask1;
  // The second pair counts only when Word2 is 0 or more; -1 leaves Mask2 unread.
  int Word2;
  uint32_t Mask2;
};

// Passed as the mask wherever a rule or the filter should follow a whole capability word rather
// than a single bit of it.
constexpr uint32_t AnyBit = 0xFFFF;
// Every rule is evaluated on its own, so a top tab's rule has to cover its sub tabs itself. For
// example, State shows for any States or Commands bit, Breaker for States bit 1 or Commands bit 1,
// and Position only for States bits 2 or 4. The protection sub tabs have no rule and are never
// hidden.
constexpr TTabRule TabRules[] = {
    {&TViewForm::StateBreakerTabItem, capability::States, 1, capability::Commands, 1},
    {&TViewForm::StatePositionTabItem, capability::States, 2, capability::States, 4},
    {&TViewForm::StateContactorTabItem, capability::States, 8, capability::Commands, 2},
    {&TViewForm::StateGenericTabItem, capability::States, 16, capability::Commands, 4},
    {&TViewForm::StateTabItem, capability::States, AnyBit, capability::Commands, AnyBit},
    {&TViewForm::MeasureEnergyTabItem, capability::Measures, 1, -1, 0},
    {&TViewForm::MeasurePowerTabItem, capability::Measures, 2, -1, 0},
    {&TViewForm::MeasureVifTabItem, capability::Measures, 4, -1, 0},
    {&TViewForm::MeasureThdTabItem, capability::Measures, 8, -1, 0},
    {&TViewForm::MeasureHarmonicsTabItem, capability::Measures, 16, -1, 0},
    {&TViewForm::MeasurePulseEnergyTabItem, capability::Counters, 1, -1, 0},
    {&TViewForm::MeasureTabItem, capability::Counters, AnyBit, capability::Measures, AnyBit},
    {&TViewForm::ProtectionTabItem, capability::Protection, AnyBit, -1, 0},
};

// Searches the whole subtree of the item widget, not only its direct children; the result is null
// when no child has that name.
QWidget* Binding(QWidget* itemWidget, const char* name) { return itemWidget->findChild<QWidget*>(name); }

// The function filter's choices in their order, with their texts.
constexpr std::pair<int, TUiText> FilterTexts[] = {
    {TViewForm::FilterAll, {"View", "AllFunctions", "(all functions)"}},
    {TViewForm::FilterState, {"View", "FunctionState", "State"}},
    {TViewForm::FilterCommand, {"View", "FunctionCommand", "Command"}},
    {TViewForm::FilterMeasure, {"View", "FunctionMeasure", "Measure"}},
};

} // namespace

// The panels are built before the texts are bound, so every bound control already exists when
// ApplyUiTexts runs at the end.
TViewForm::TViewForm() : TPageForm("ViewForm") {
  SetStyleLookup(Root(), "RootViewStyle");
  BuildListAndTabs();
  BuildStatePanels();
  BuildMeasurePanels();
  BuildProtectionPanels();

  // Starts at 1 ms. UpdateTimerTimer raises it to RefreshIntervalMs after a refresh with a set
  // selected, and Prepare lowers it again. RefreshSetItem and TabControlsChange read an interval
  // below 2 as "the first refresh has not happened yet".
  UpdateTimer = new TPageTimer(this, 1, Guarded([this] { UpdateTimerTimer(); }));
  UpdateTimer->setObjectName("UpdateTimer");
  ChartCalloutTimer = new TPageTimer(this, 500, Guarded([this] { ChartCalloutTimerTimer(); }));
  ChartCalloutTimer->setObjectName("ChartCalloutTimer");

  // FormCreate.
  TabControl->SetItemIndexSilently(0);
  StateTabControl->SetItemIndexSilently(0);
  MeasureTabControl->SetItemIndexSilently(0);
  BuildHarmonicsCharts();

  BindUiText(GridViewButton, {"Common", "GridViewButton", "grid view"});
  BindUiText(HeaderTitleLabel, {"View", "HeaderTitle", "Devices"});
  BindUiText(LeftTitleLabel, {"View", "LeftTitle", "Devices"});
  // The pulse energy tab reuses the MeasureEnergyTab key, so both energy tabs always show the same
  // title. StatePositionTabItem is not bound here: BuildListAndTabs gives it a fixed title.
  const std::pair<QWidget*, TUiText> tabTexts[] = {
      {StateTabItem, {"View", "StateTab", "State"}},
      {MeasureTabItem, {"View", "MeasureTab", "Measure"}},
      {ProtectionTabItem, {"View", "ProtectionTab", "Protection"}},
      {StateBreakerTabItem, {"View", "StateBreakerTab", "Breaker"}},
      {StateContactorTabItem, {"View", "StateContactorTab", "Contactor"}},
      {StateGenericTabItem, {"View", "StateGenericTab", "Generic"}},
      {MeasureEnergyTabItem, {"View", "MeasureEnergyTab", "Energy"}},
      {MeasurePowerTabItem, {"View", "MeasurePowerTab", "Power"}},
      {MeasureVifTabItem, {"View", "MeasureVIFTab", "V / A / Hz"}},
      {MeasureThdTabItem, {"View", "MeasureThdTab", "THD"}},
      {MeasureHarmonicsTabItem, {"View", "MeasureHarmonicsTab", "Harmonics"}},
      {MeasurePulseEnergyTabItem, {"View", "MeasureEnergyTab", "Energy"}},
      {ProtectionStateTabItem, {"View", "ProtectionStateTab", "State"}},
      {ProtectionRegulationTabItem, {"View", "ProtectionRegulationTab", "Regulation"}},
      {ProtectionAlarmTabItem, {"View", "ProtectionAlarmTab", "Alarm"}},
      {ProtectionTripsTabItem, {"View", "ProtectionTrips", "Trips"}}};
  for (const auto& [item, text] : tabTexts)
    BindUiText(item, text);
  ApplyUiTexts();
}

void TViewForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  // Bounded by both sizes: before Prepare the combo is empty and nothing is retitled.
  for (int i = 0; i < FilterComboBox->count() && i < static_cast<int>(std::size(FilterTexts)); ++i)
    FilterComboBox->setItemText(i, UiQString(FilterTexts[static_cast<size_t>(i)].second));
  MeasureNotAvailableText = MissingText();
  // The callback handles only widgets registered in TabControlOfItem, using the text as their tab
  // title, and returns whether it handled the control.
  ApplyBoundTexts(this, [this](QWidget* control, const QString& text) {
    TTabControl* control_ = TabControlOfItem.value(control);
    if (control_)
      control_->setTabText(control_->indexOf(control), text);
    return control_ != nullptr;
  });
}

void TViewForm::ForgetProject(uint32_t parts) {
  // Only the freeing of sets concerns this page: clearing the list drops every item that points to
  // a freed set, and stopping the timer keeps UpdateTimerTimer from reaching those sets.
  if (!(parts & TModuleSets::FreedSets))
    return;
  UpdateTimer->Stop();
  ListBox->Clear();
}

// The left column is 250 wide at x 20; the tab tree starts at x 285, just to its right.
void TViewForm::BuildListAndTabs() {
  LeftTitleLabel = AddLabel(Root(), "LeftTitleLabel", {20, 50, 250, 26});
  SetStyleLookup(LeftTitleLabel, "LabelTitleStyle");
  FilterComboBox = new TComboBox(Root());
  FilterComboBox->setObjectName("FilterComboBox");
  FilterComboBox->setGeometry(20, 80, 250, 28);
  FilterComboBox->OnChange = [this] { FilterComboBoxChange(); };
  ListBox = new TListBox(Root());
  ListBox->setObjectName("ListBox");
  ListBox->setGeometry(20, 116, 250, 470);
  // Passes true so that a user's selection is not filtered out by ListBoxChange's first check.
  ListBox->OnChange = [this] { ListBoxChange(true); };
  GridViewButton = AddPushButton(Root(), "GridViewButton", {20, 596, 250, 32}, TButtonLook().Styled("ButtonStyle"));
  connect(GridViewButton, &QPushButton::clicked, this, Guarded([this] { GridViewButtonClick(); }));

  TabControl = new TTabControl(Root());
  TabControl->setObjectName("TabControl");
  TabControl->setGeometry(285, 50, 590, 580);
  TabControl->OnChange = [this] { TabControlsChange(true); };
  KeepTabsInBar(TabControl);
  StateTabItem = AddTopTabItem("StateTabItem", "StateTabControl", StateTabControl);
  MeasureTabItem = AddTopTabItem("MeasureTabItem", "MeasureTabControl", MeasureTabControl);
  ProtectionTabItem = AddTopTabItem("ProtectionTabItem", "ProtectionTabControl", ProtectionTabControl);

  StateBreakerTabItem = AddSubTabItem(StateTabControl, "StateBreakerTabItem");
  StatePositionTabItem = AddSubTabItem(StateTabControl, "StatePositionTabItem");
  StateTabControl->setTabText(StateTabControl->indexOf(StatePositionTabItem), "Position");
  StateContactorTabItem = AddSubTabItem(StateTabControl, "StateContactorTabItem");
  StateGenericTabItem = AddSubTabItem(StateTabControl, "StateGenericTabItem");
  MeasureEnergyTabItem = AddSubTabItem(MeasureTabControl, "MeasureEnergyTabItem");
  MeasurePowerTabItem = AddSubTabItem(MeasureTabControl, "MeasurePowerTabItem");
  MeasureVifTabItem = AddSubTabItem(MeasureTabControl, "MeasureVifTabItem");
  MeasureThdTabItem = AddSubTabItem(MeasureTabControl, "MeasureThdTabItem");
  MeasureHarmonicsTabItem = AddSubTabItem(MeasureTabControl, "MeasureHarmonicsTabItem");
  MeasurePulseEnergyTabItem = AddSubTabItem(MeasureTabControl, "MeasurePulseEnergyTabItem");
  ProtectionStateTabItem = AddSubTabItem(ProtectionTabControl, "ProtectionStateTabItem");
  ProtectionRegulationTabItem = AddSubTabItem(ProtectionTabControl, "ProtectionRegulationTabItem");
  ProtectionAlarmTabItem = AddSubTabItem(ProtectionTabControl, "ProtectionAlarmTabItem");
  ProtectionTripsTabItem = AddSubTabItem(ProtectionTabControl, "ProtectionTripsTabItem");
}

// A bar too narrow for its tabs (a larger desktop font) narrows them rather than scrolling:
// a scrolled bar cut its first tab and, with tabs hidden, could scroll the chosen one away.
void TViewForm::KeepTabsInBar(QTabWidget* control) {
  control->setUsesScrollButtons(false);
  control->setElideMode(Qt::ElideRight);
}

// Registers the item in all three maps: item to TabControl, sub control to item, and item to sub
// control. The sub control is made the first child of the item's "<name>Layout" widget, which is
// the shape GetCurrentTabItem descends through.
QWidget* TViewForm::AddTopTabItem(const char* name, const char* controlName, TTabControl*& subControl) {
  auto* item = new QWidget;
  item->setObjectName(name);
  TabControl->addTab(item, QString());
  TabControlOfItem.insert(item, TabControl);
  // The item's layout, whose first child is the sub tab control.
  auto* layout = AddLayoutWidget(item, (std::string(name) + "Layout").c_str());
  auto* box = new QVBoxLayout(item);
  box->setContentsMargins(0, 4, 0, 0);
  box->addWidget(layout);
  subControl = new TTabControl(layout);
  subControl->setObjectName(controlName);
  KeepTabsInBar(subControl);
  auto* inner = new QVBoxLayout(layout);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(subControl);
  TTabControl* control = subControl;
  subControl->OnChange = [this] { TabControlsChange(true); };
  TabItemOfControl.insert(control, item);
  SubControlOfTop.insert(item, control);
  return item;
}

// The "<name>Layout" child is what SubTabLayout finds and GetLayoutViewMask reads. The panels are
// stacked from the top with 10 pixels between them.
QWidget* TViewForm::AddSubTabItem(TTabControl* control, const char* name) {
  auto* item = new QWidget;
  item->setObjectName(name);
  control->addTab(item, QString());
  TabControlOfItem.insert(item, control);
  auto* layout = AddLayoutWidget(item, (std::string(name) + "Layout").c_str());
  auto* box = new QVBoxLayout(item);
  box->setContentsMargins(6, 8, 6, 6);
  box->addWidget(layout);
  auto* panels = new QVBoxLayout(layout);
  panels->setContentsMargins(0, 0, 0, 0);
  panels->setSpacing(10);
  panels->setAlignment(Qt::AlignTop);
  return item;
}

QWidget* TViewForm::SubTabLayout(QWidget* item) const {
  // Restricted to direct children, so a deeper widget with the same name is never taken.
  return item->findChild<QWidget*>(item->objectName() + "Layout", Qt::FindDirectChildrenOnly);
}

// False for any widget that is not a registered tab item.
bool TViewForm::IsTabItemShown(const QWidget* item) const {
  const TTabControl* control = TabControlOfItem.value(item);
  return control && control->isTabVisible(control->indexOf(const_cast<QWidget*>(item)));
}

void TViewForm::SetTabItemShown(QWidget* item, bool shown) {
  TTabControl* control = TabControlOfItem.value(item);
  if (!control)
    return;
  const int index = control->indexOf(item);
  // Returning early avoids a setTabVisible call when the visibility would not change.
  if (control->isTabVisible(index) == shown)
    return;
  // A hidden selected tab makes the control select another: that change runs the handler,
  // which the updating flag holds back.
  control->setTabVisible(index, shown);
}

// Children without a Tag are skipped. For example, children tagged 1 and 4 plus an untagged one
// give 5; a null layout gives 0.
uint32_t TViewForm::GetLayoutViewMask(const QWidget* layout) {
  uint32_t mask = 0;
  if (!layout)
    return mask;
  for (const QWidget* child : layout->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->property(TagProperty).isValid())
      mask |= child->property(TagProperty).toUInt();
  return mask;
}

// Walks down from TabControl. A top item's layout starts with its sub control, so the walk goes
// one level deeper; a sub item's layout holds panels, the dynamic_cast fails and the walk stops
// there. The result is normally a sub item, or the top item when its layout is empty.
QWidget* TViewForm::GetCurrentTabItem() const {
  QWidget* found = nullptr;
  const TTabControl* control = TabControl;
  while (control) {
    QWidget* item = control->currentWidget();
    if (!item)
      break;
    found = item;
    // The first child of the item's layout, when it is a tab control.
    const QWidget* layout = SubTabLayout(item);
    const QList<QWidget*> children = layout ? layout->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) : QList<QWidget*>();
    control = children.isEmpty() ? nullptr : dynamic_cast<const TTabControl*>(children.first());
  }
  return found;
}

// For a top item the control is TabControl, which is never a key of TabItemOfControl, so the
// result is null.
QWidget* TViewForm::GetParentTabItem(QWidget* item) const {
  const TTabControl* control = TabControlOfItem.value(item);
  return control ? TabItemOfControl.value(control) : nullptr;
}

// A null control, or one with every tab hidden, gives -1.
int TViewForm::FirstShownTab(const QTabWidget* control) {
  for (int i = 0; control && i < control->count(); ++i)
    if (control->isTabVisible(i))
      return i;
  return -1;
}

void TViewForm::SelectTabItem(QWidget* item) {
  TTabControl* control = TabControlOfItem.value(item);
  if (!control)
    return;
  // For a sub item this selects it within its sub control, then selects its top tab in TabControl.
  control->SetItemIndex(control->indexOf(item));
  QWidget* top = GetParentTabItem(item);
  TabControl->SetItemIndex(top ? TabControl->indexOf(top) : -1);
  // The other top tabs open on their first shown sub tab. (Their first sub tab may be hidden:
  // a tab control selected on a hidden tab shows that tab's panel under another tab's title.)
  for (QWidget* other : {StateTabItem, MeasureTabItem, ProtectionTabItem}) {
    if (other == top || !IsTabItemShown(other))
      continue;
    TTabControl* sub = SubControlOfTop.value(other);
    if (const int first = FirstShownTab(sub); first >= 0)
      sub->SetItemIndex(first);
  }
}

TModuleSet* TViewForm::SelectedSet() const { return SetOfItem(ListBox->currentItem()); }

// Selecting index 0 runs the combo's change handler, which fills the list. Interval 1 makes the
// next refresh come at once and marks it as the first.
void TViewForm::Prepare() {
  FilterComboBox->Clear();
  for (const auto& [filter, text] : FilterTexts)
    FilterComboBox->AddItem(UiQString(text), filter);
  FilterComboBox->SetItemIndex(0);
  UpdateTimer->SetInterval(1);
  OfflineEditing = false;
  ModuleSets().SetVariablesLoop(true, false, true, global::Preferences().ComPort);
}

void TViewForm::FilterComboBoxChange() {
  if (FilterComboBox->ItemIndex() == FilterIndex)
    return;
  // For example, FilterState 1 tests only word 0. The break adds each set at most once, in the
  // project's order.
  const int functions = FilterComboBox->currentData().toInt();
  TModuleSets& project = ModuleSets();
  {
    // The read lock covers only the walk over the sets; the selection below runs the list handlers
    // after it is released.
    const TReadLock lock(project.GetLock());
    ListBox->Clear();
    for (const auto& set : project.GetSets()) {
      for (int word = 0; word < 4; ++word) {
        if ((functions & (1 << word)) && set->HasCapability(word, AnyBit)) {
          AddSetItem(set.get());
          break;
        }
      }
    }
  }
  // With no items the direct call passes ListBoxChange's guard only because the count is 0: the
  // tabs are hidden, every mask is cleared and the timer stops.
  if (ListBox->count() == 0) {
    ListBox->SetItemIndexSilently(-1);
    ListBoxChange(false);
  } else {
    ListBox->SetItemIndex(0);
  }
}

void TViewForm::AddSetItem(TModuleSet* set) {
  auto* item = new QListWidgetItem(ToQString(set->GetName()));
  // Width 0 leaves the width to the list; only the height of 78 is set.
  item->setSizeHint({0, ListItemHeight});
  // The item's widget shows the name; the list draws only the selection.
  item->setForeground(Qt::transparent);
  InsertSetItem(*ListBox, item, *set, BuildSetItemWidget(*set));
  RefreshSetItem(item);
}

void TViewForm::RefreshSetItem(QListWidgetItem* item) {
  const TModuleSet* set = SetOfItem(item);
  QWidget* widget = ListBox->itemWidget(item);
  // An item without a set or without its widget is left as it is.
  if (!set || !widget)
    return;
  RefreshSetIcons(widget, *set);

  // The first refresh after Prepare marks the selected item.
  if (UpdateTimer->Interval() < 2 && item == ListBox->currentItem())
    widget->setProperty("IsSelected", true);
  // Restyled on every refresh, so the highlight follows the current item within one timer period.
  SetStyleLookup(Binding(widget, "functions"), item == ListBox->currentItem() ? "LayoutSelectedStyle" : "LayoutStyle");
}

void TViewForm::ListBoxChange(bool fromControl) {
  // A direct call with items does nothing; the page calls it directly only to empty the view.
  if (!fromControl && ListBox->count() > 0)
    return;
  if (TModuleSet* set = SelectedSet()) {
    QWidget* current = GetCurrentTabItem();
    // Updating makes the OnChange handlers that fire during the changes below return at once; a
    // single TabControlsChange(false) follows afterwards.
    Updating = true;
    TabControl->show();
    SetTabVisibility(*set);
    // A sub tab stays only under its own top tab shown: the protection's sub tabs are never
    // hidden, while their top tab is for a set without a trip unit.
    QWidget* currentTop = current ? GetParentTabItem(current) : nullptr;
    // For example, if Protection/Regulation was current and the new set has no trip unit, the
    // Protection top tab is hidden while its sub tab still reads as shown. The code then falls
    // back to the first shown top tab, say State, and to that tab's first shown sub tab.
    if (!current || !IsTabItemShown(current) || (currentTop && !IsTabItemShown(currentTop))) {
      QWidget* top = currentTop;
      if (!top || !IsTabItemShown(top))
        top = TabControl->widget(FirstShownTab(TabControl));
      const TTabControl* sub = top ? SubControlOfTop.value(top) : nullptr;
      current = sub ? sub->widget(FirstShownTab(sub)) : nullptr;
    }
    if (current)
      SelectTabItem(current);
    Updating = false;
    TabControlsChange(false);
  } else {
    TabControl->hide();
    ModuleSets().SetViewMask(nullptr, 0);
  }
  // The refresh runs only while the list has items, whether or not a set is selected.
  if (ListBox->count() > 0)
    UpdateTimer->Start();
  else
    UpdateTimer->Stop();
}

void TViewForm::SetTabVisibility(const TModuleSet& set) {
  for (const TTabRule& rule : TabRules) {
    bool shown = set.HasCapability(rule.Word1, rule.Mask1);
    if (rule.Word2 >= 0)
      shown = shown || set.HasCapability(rule.Word2, rule.Mask2);
    SetTabItemShown(this->*rule.Item, shown);
  }
}

// A tab change with nothing selected is ignored. Otherwise the selected set's view mask becomes
// the mask of the current sub tab's panels.
void TViewForm::TabControlsChange(bool fromTabControl) {
  if (Updating || (!ListBox->currentItem() && fromTabControl))
    return;
  if (QWidget* current = GetCurrentTabItem())
    ModuleSets().SetViewMask(SelectedSet(), GetLayoutViewMask(SubTabLayout(current)));
  // After the first refresh, a tab switch refreshes at once instead of waiting up to
  // RefreshIntervalMs; before it, the 1 ms timer does the refresh.
  if (UpdateTimer->Interval() > 1)
    UpdateTimerTimer();
}

void TViewForm::UpdateTimerTimer() {
  // Every item's icons are refreshed, not only the selected one's, and this happens before the
  // early return.
  for (int i = 0; i < ListBox->count(); ++i)
    RefreshSetItem(ListBox->item(i));
  TModuleSet* set = SelectedSet();
  if (!set)
    return;
  RefreshStatePanels(*set);
  RefreshMeasurePanels(*set);
  RefreshProtectionPanels(*set);
  UpdateTimer->SetInterval(RefreshIntervalMs);
}

void TViewForm::FormShow() { Resume(); }

void TViewForm::Resume() {
  // Nothing resumes with an empty list or with the loop stopped, so no view mask is set while
  // nothing is being polled.
  if (ListBox->count() == 0 || !ModuleSets().IsVariablesLoopRunning())
    return;
  TabControlsChange(false);
  UpdateTimer->Start();
}

void TViewForm::FormHide() {
  // Clearing the mask with a null set follows the same call as when no set is selected.
  UpdateTimer->Stop();
  ModuleSets().SetViewMask(nullptr, 0);
}

// Every way out ends the loop.
void TViewForm::LeaveLoop(bool /*stop*/) { ModuleSets().SetVariablesLoop(false, false, false, "auto"); }

// Switches to the grid view's scene without calling LeaveLoop, so the variables loop is not ended
// here.
void TViewForm::GridViewButtonClick() { Navigator().ShowPage(ViewGridForm().Scene()); }

// Falls back to "-" when no UI text exists for the key.
std::string TViewForm::MissingText() { return GetUiText({"Common", "MeasureNotAvailable", "-"}); }
