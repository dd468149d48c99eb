#include "pages/commissioning/Modules.h"

#include "common/FmtException.h"
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/RecursiveLock.h"
#include "field/RequestQueue.h"
#include "field/Variable.h"
#include "field/VariableCodec.h"
#include "pages/commissioning/ModulesUi.h"
#include "shell/CommIcons.h"
#include "shell/ExceptionGuard.h"
#include "shell/Navigator.h"
#include "shell/MessageBox.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>

#include <algorithm>
#include <memory>

using namespace modulesui;

namespace {

constexpr int ListItemHeight = 78;

TUiText DuplicatedModuleText{Section, "DuplicatedModule",
                             "A module of the same model is already present.\nPlease select a different model."};
TUiText NoModelText{Section, "NoModel", "No model is selected."};

} // namespace

// ---- Building ----

TModulesForm::TModulesForm() : TPageForm("ModulesForm") {
  OnlineIconPanel = AddOnlineDot();

  AdvancedTabControlAnimation = new QPropertyAnimation(this);
  AdvancedTabControlAnimation->setObjectName("AdvancedTabControlAnimation");
  AdvancedTabControlAnimation->setPropertyName("opacity");
  AdvancedTabControlAnimation->setDuration(500);
  AdvancedTabControlAnimation->setStartValue(0.0);
  AdvancedTabControlAnimation->setEndValue(1.0);
  connect(AdvancedTabControlAnimation, &QPropertyAnimation::finished, this, [this] { EndTabFade(); });
  // Building selects the first tabs: nothing fades.
  Loading = true;
  BuildList();
  RightTitleLabel = AddLabel(Root(), "RightTitleLabel", {470, 52, 400, 30});
  QFont font = RightTitleLabel->font();
  font.setPixelSize(18);
  font.setBold(true);
  RightTitleLabel->setFont(font);
  SettingsButton = NewButton(Root(), "SettingsButton", {470, 88, 130, 32});
  AdvancedButton = NewButton(Root(), "AdvancedButton", {604, 88, 130, 32});
  for (QPushButton* button : {SettingsButton, AdvancedButton}) {
    SetStyleLookup(button, "ButtonTabStyle");
    button->setCheckable(true);
    button->setAutoExclusive(false);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, Guarded([this, button] { TabButtonsClick(button); }));
  }

  TabControl = AddHiddenTabControl({460, 126, 420, 440});
  BuildSettingsTab(AddTabItem(TabControl, "SettingsLayout"));
  BuildInputsTab(AddTabItem(TabControl, "GenericInputLayout"));
  BuildContactorTab(AddTabItem(TabControl, "ContactorCommandStateLayout"));
  BuildBreakerTab(AddTabItem(TabControl, "BreakerCommandLayout"));
  BuildOutputsTab(AddTabItem(TabControl, "GenericCommandLayout"));
  BuildPulseCounterTab(AddTabItem(TabControl, "PulseCounterLayout"));
  BuildMeterTab(AddTabItem(TabControl, "MeasureLayout"));
  BuildNavigation();


  UpdateTimer = new TPageTimer(this, 1000, [this] { UpdateTimerTimer(); });
  UpdateTimer->setObjectName("UpdateTimer");
  HintTimer = new TPageTimer(this, 5000, [this] { Hint.Clear(); });
  Hint.Attach(HintLabel, HintTimer);
  HintTimer->setObjectName("HintTimer");
  // What a number box refused or changed is said in the hint line; a keystroke is an edit.
  WatchNumberBoxes(
      TabControl, Guarded([this] { EditControlsChange(); }),
      [this](const TUiTextWriter& reason) {
        Hint.Warn(reason, true);
        EditControlsChange();
      });
  Loading = false;
  ApplyUiTexts();
}

void TModulesForm::BuildList() {
  LeftTitleLabel = new TDataLabel(Root());
  LeftTitleLabel->setObjectName("LeftTitleLabel");
  LeftTitleLabel->setGeometry(20, 48, 370, 48);
  QFont font = LeftTitleLabel->font();
  font.setPixelSize(16);
  font.setBold(true);
  LeftTitleLabel->setFont(font);
  std::tie(AddButton, AddPopup, AddListBoxItem, DuplicateListBoxItem) = AddListAddButton(Root(), {400, 58, 34, 30});
  DuplicateListBoxItem->setEnabled(false);

  ListBox = new TListBox(Root());
  ListBox->setObjectName("ListBox");
  ListBox->setGeometry(20, 100, 414, 462);
  ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  ListBox->OnChange = [this] { ListBoxChange(); };

  connect(AddListBoxItem, &QAction::triggered, this, Guarded([this] { AddListBoxItemClick(); }));
}

void TModulesForm::BuildSettingsTab(QWidget* tab) {
  ModelLabel = AddRowLabel(tab, "ModelLabel", 10);
  ModelComboBox = new TComboBox(tab);
  ModelComboBox->setObjectName("ModelComboBox");
  ModelComboBox->setGeometry(ControlX, 10, ControlWidth, RowHeight);
  ModelComboBox->OnChange = [this] { EditControlsChange(); };
  BuildLoadShedding(tab);
}

void TModulesForm::BuildNavigation() {
  ModuleSetsButton = NewButton(Root(), "ModuleSetsButton", {20, 576, 150, 38});
  HintLabel = new TDataLabel(Root());
  HintLabel->setObjectName("HintLabel");
  // Up to Save: a held value's reason names its setting too. Four lines, from the tabs' foot to
  // below the buttons, centred on them: the values a meter holds past its boxes (four, on both
  // tabs) are named each with its setting in every language.
  HintLabel->setGeometry(180, 566, 410, 64);
  HintLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  HintLabel->setWordWrap(true);
  SaveButton = NewButton(Root(), "SaveButton", {600, 576, 130, 38});
  DeleteButton = NewButton(Root(), "DeleteButton", {740, 576, 130, 38});
  connect(ModuleSetsButton, &QPushButton::clicked, this, Guarded([this] { BackButtonClick(); }));
  connect(SaveButton, &QPushButton::clicked, this, Guarded([this] { SaveButtonClick(); }));
  connect(DeleteButton, &QPushButton::clicked, this, Guarded([this] { DeleteButtonClick(); }));
}

TTabControl* TModulesForm::AddSubTabControl(QWidget* parent, const char* name) {
  auto* control = new TTabControl(parent);
  control->setObjectName(name);
  control->setGeometry(0, 0, 410, 430);
  control->OnChange = [this, control] { AdvancedTabControlChange(control); };
  return control;
}

void TModulesForm::WatchEdits(QWidget* control) {
  auto changed = Guarded([this] { EditControlsChange(); });
  if (auto* edit = qobject_cast<QLineEdit*>(control))
    connect(edit, &QLineEdit::textChanged, this, changed);
  else if (auto* spin = qobject_cast<QDoubleSpinBox*>(control))
    connect(spin, &QDoubleSpinBox::valueChanged, this, changed);
  else if (auto* radio = qobject_cast<QRadioButton*>(control))
    connect(radio, &QRadioButton::toggled, this, changed);
}

// ---- Texts ----

void TModulesForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  // The list and the model box already filled show their model names in the new language
  // (a hidden page fills them again when shown).
  for (int row = 0; IsCurrentPage() && row < ListBox->count(); ++row)
    if (QWidget* widget = ListBox->itemWidget(ListBox->item(row)))
      if (auto* name = widget->findChild<QLabel*>("name"); name && ItemModule(ListBox->item(row)))
        ShowModelName(name, *ItemModule(ListBox->item(row)));
  for (int i = 0; i < ModelComboBox->count(); ++i)
    if (const auto* model = reinterpret_cast<const TModuleModel*>(ModelComboBox->itemData(i).value<quintptr>()))
      ModelComboBox->setItemText(i, ToQString(model->GetDisplayName()));
  OnlineIconPanel->setToolTip(UiQString({"Common", "OnlineHint", "Online"}));
  HeaderTitleLabel->setText(UiQString({Section, "HeaderTitle", "Modules"}));
  ModuleSetsButton->setText(UiQString({Section, "ModuleSetsButton", "Groups"}));
  AddListBoxItem->setText(UiQString({Section, "AddButton", "Add"}));
  DuplicateListBoxItem->setText(UiQString({Section, "DuplicateButton", "Duplicate"}));
  RightTitleLabel->setText(UiQString({Section, "RightTitle", "Module settings"}));
  SettingsButton->setText(UiQString({Section, "SettingsButton", "Settings"}));
  SettingsButton->setToolTip(UiQString({Section, "SettingsButtonHint", "Basic settings"}));
  AdvancedButton->setText(UiQString({Section, "AdvancedButton", "Advanced"}));
  AdvancedButton->setToolTip(UiQString({Section, "AdvancedButtonHint", "Advanced settings"}));
  ModelLabel->setText(UiQString({Section, "Model", "Model :"}));
  SaveButton->setText(UiQString({Section, "SaveButton", "Save"}));
  DeleteButton->setText(UiQString({Section, "DeleteButton", "Delete"}));
  FitModelComboBox();
  ApplyLayoutTexts();
  ShowThresholdLabel();
  SetSettingName(LoadSheddingEnableButton, UiQString({Section, "LoadSheddingName", "Load shedding"}));
  LsLinksUnknownLabel->setText(LoadSheddingUnknownText(SelectedModule()));
  Hint.Rewrite();
}

// Without its items the list names no module, so the number boxes' kept values and the
// refresh find none; the boxes keep their texts until the page is prepared and shown again.
void TModulesForm::ForgetProject(uint32_t parts) {
  if (!(parts & (TModuleSets::FreedSets | TModuleSets::FreedModules)))
    return;
  UpdateTimer->Stop();
  ListBox->Clear();
  ModuleSet = nullptr;
  LoadSheddingSavedOffline.clear();
}

// The model box is as wide as the longest model name it offers needs: it keeps the right edge
// of the column's boxes and grows to the left, as far as its label's text leaves room. A name
// still too long is cut, and shown whole in the box's hint.
void TModulesForm::FitModelComboBox() {
  constexpr int gap = LabelX;
  ModelLabel->ensurePolished();
  ModelComboBox->ensurePolished();
  const int right = ControlX + ControlWidth;
  const int room = right - (LabelX + ModelLabel->sizeHint().width() + gap);
  const int width = std::max(ControlWidth, std::min(ModelComboBox->WidthToShowEveryItem(), room));
  ModelComboBox->setGeometry(right - width, ModelComboBox->y(), width, RowHeight);
  ModelLabel->resize(std::min(LabelWidth, ModelComboBox->x() - LabelX), RowHeight);
}

// ---- Preparing and showing ----

void TModulesForm::Prepare(TModuleSet* set, bool online) {
  ModuleSet = set;
  Online = online;
  OnlineIconPanel->setVisible(online);
  ShowOnlineDot(OnlineIconPanel);
  OfflineEditing.store(!online);
  SetDataText(LeftTitleLabel,
              FormatUiText({Section, "LeftTitle", "Modules of group\n%s"}, set ? set->GetName() : std::string()));
}

void TModulesForm::FormShow() {
  TabButtonsClick(SettingsButton);
  for (TTabControl* control :
       {GenericInputTabControl, ContactorStateTabControl, BreakerCommandTabControl, GenericCommandTabControl,
        PulseCounterTabControl})
    control->SetItemIndexSilently(0);
  Hint.Clear();
  ListBox->Clear();
  if (ModuleSet) {
    const TReadLock lock(ModuleSet->GetLock());
    for (const auto& module : ModuleSet->GetModules())
      AddOrUpdateListItem(module.get(), nullptr);
  }
  ModelComboBox->Clear();
  const TModuleModels& models = ModuleModels();
  for (int i = 0; i < models.Count(); ++i)
    if (const TModuleModel* model = models.GetModel(i); model->Selectable >= 0)
      ModelComboBox->AddItem(ToQString(model->GetDisplayName()), QVariant::fromValue(reinterpret_cast<quintptr>(model)));
  FitModelComboBox();
  ListBox->SetItemIndex(ListBox->count() > 0 ? 0 : -1);
  if (Online && ModuleSet)
    ModuleSets().SetViewMask(ModuleSet, FastPollViewMask);
  if (Online)
    UpdateTimer->Start();
  else
    UpdateTimer->Stop();
}

// ---- The list ----

TModule* TModulesForm::ItemModule(const QListWidgetItem* item) {
  return item ? reinterpret_cast<TModule*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

TModule* TModulesForm::SelectedModule() const { return ItemModule(ListBox->currentItem()); }

int TModulesForm::RowOfModule(const TModule* module) const {
  for (int row = 0; row < ListBox->count(); ++row)
    if (ItemModule(ListBox->item(row)) == module)
      return row;
  return -1;
}

int TModulesForm::AddOrUpdateListItem(TModule* module, QListWidgetItem* item) {
  const QSignalBlocker blocker(ListBox);
  if (item) {
    ListBox->takeItem(ListBox->row(item));
  } else {
    item = new QListWidgetItem;
    item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(module)));
    item->setSizeHint(QSize(0, ListItemHeight));
  }
  // Before the first module of the same or a higher type: the one placed last goes first.
  int position = 0;
  while (position < ListBox->count() && CompareModulesByType(*module, *ItemModule(ListBox->item(position))) > 0)
    ++position;
  ListBox->insertItem(position, item);
  ListBox->setItemWidget(item, NewItemWidget(module));
  UpdateItemStatusIcon(item);
  return position;
}

void TModulesForm::ShowModelName(QLabel* name, const TModule& module) {
  name->setToolTip(QString());
  SetElidedText(name, ToQString(module.GetModel() ? module.GetModel()->GetDisplayName() : std::string()), name->width());
}

QWidget* TModulesForm::NewItemWidget(TModule* module) {
  auto* widget = new QWidget;
  SetStyleLookup(widget, "ListItemModuleStyle");
  const int width = ListBox->viewport()->width();
  auto* name = new TDataLabel(widget);
  name->setObjectName("name");
  name->setGeometry(16, 10, width - 110, 26);
  QFont font = name->font();
  font.setBold(true);
  font.setPixelSize(15);
  name->setFont(font);
  ShowModelName(name, *module);
  auto* id = new TDataLabel(widget);
  id->setObjectName("id");
  id->setGeometry(16, 42, 200, 24);
  SetDataText(id, FormatModuleId(module->Id));

  auto* commStatus = new QLabel(widget);
  commStatus->setObjectName("commstatus");
  commStatus->setGeometry(width - 94, 28, 22, 22);
  commStatus->hide();
  TCheckBox* light = AddLedButton(widget, {width - 62, 24, 30, 30});
  ShowLedOf(light, module);
  light->setVisible(Online);
  light->OnClick = [this, light] { LightLedButtonClick(light); };
  auto* arrow = new QLabel(widget);
  arrow->setObjectName("arrow");
  arrow->setGeometry(width - 34, 22, 24, 34);
  arrow->setText(QStringLiteral("›"));
  QFont arrowFont = arrow->font();
  arrowFont.setPixelSize(26);
  arrow->setFont(arrowFont);
  arrow->setVisible(!Online);
  return widget;
}

void TModulesForm::UpdateItemStatusIcon(QListWidgetItem* item) {
  QWidget* widget = ListBox->itemWidget(item);
  TModule* module = ItemModule(item);
  if (!widget || !module)
    return;
  ShowCommStatusIcon(widget->findChild<QLabel*>("commstatus"), module->GetCommStatus());
}

void TModulesForm::ShowLedOf(TCheckBox* light, const TModule* module) {
  light->setProperty("ledModule", QVariant::fromValue(reinterpret_cast<quintptr>(module)));
  UpdateItemLamp(light);
}

void TModulesForm::UpdateItemLamp(TCheckBox* light) {
  if (const auto* module = reinterpret_cast<const TModule*>(light->property("ledModule").value<quintptr>()))
    light->setChecked(module->GetLedState());
}

void TModulesForm::UpdateTimerTimer() {
  if (!IsShown(this)) {
    UpdateTimer->Stop();
    return;
  }
  for (int row = 0; row < ListBox->count(); ++row) {
    QListWidgetItem* item = ListBox->item(row);
    UpdateItemStatusIcon(item);
    if (QWidget* widget = ListBox->itemWidget(item))
      UpdateItemLamp(widget->findChild<TCheckBox*>("lightbutton"));
  }
  if (TModule* module = SelectedModule(); module && Online)
    RefreshSettings(*module);
}

void TModulesForm::RefreshSettings(TModule& module) {
  Editable = IsEditable();
  Refreshing = true;
  if (GetAdvancedTab(ComboModel()) > 0)
    LoadAdvancedSettings(module);
  if (IsShown(LoadSheddingLayout))
    LoadLoadShedding(module);
  Refreshing = false;
  UpdateEnabling();
  // A value that arrived past a box's range is said, once.
  if (!Hint.Shows(NumberCheckHint))
    SayNumberMarks(TabControl, Hint, NumberCheckHint);
}

void TModulesForm::LightLedButtonClick(TCheckBox* sender) {
  const int row = [&] {
    for (int r = 0; r < ListBox->count(); ++r)
      if (ListBox->itemWidget(ListBox->item(r)) == sender->parentWidget())
        return r;
    return -1;
  }();
  TModule* module = row >= 0 ? ItemModule(ListBox->item(row)) : nullptr;
  if (!module)
    return;
  module->QueueRequest(ecrLedToggle);
  // The lamp changes once the device has answered the request (the page's refresh).
  ShowLedOf(sender, module);
  const TModuleModel* model = module->GetModel();
  const int offset = !model ? 0 : model->IsAdapterFor(0) ? 1 : model->NeedsAdapter(0) ? -1 : 0;
  if (offset == 0 || row + offset < 0 || row + offset >= ListBox->count())
    return;
  if (QWidget* paired = ListBox->itemWidget(ListBox->item(row + offset)))
    if (auto* pairedLight = paired->findChild<TCheckBox*>("lightbutton"); pairedLight && IsShown(pairedLight))
      ShowLedOf(pairedLight, module);
}

// ---- Selection and tabs ----

int TModulesForm::GetAdvancedTab(const TModuleModel* model) {
  if (!model)
    return NoAdvancedTab;
  switch (model->Type) {
  case 22: return InputsTab;
  case 32: case 33: case 37: return ContactorTab;
  case 31: return BreakerCommandTab;
  case 30: return OutputsTab;
  case 34: return PulseCounterTab;
  case 35: case 36: case 44: case 49: case 50: case 51: case 52: case 53: case 54: return MeterTab;
  default: return NoAdvancedTab;
  }
}

const TModuleModel* TModulesForm::ComboModel() const {
  const int index = ModelComboBox->ItemIndex();
  return index < 0 ? nullptr : reinterpret_cast<const TModuleModel*>(ModelComboBox->itemData(index).value<quintptr>());
}

bool TModulesForm::IsEditable() const {
  return !Online || (ModuleSet && ModuleSet->GetCommStatus() == commstate::Succeeded);
}

void TModulesForm::ListBoxChange() {
  TModule* module = SelectedModule();
  // Without a selection only the empty list is served.
  if (!module && ListBox->count() > 0)
    return;
  ForgetNumberMarks();
  Editable = IsEditable();
  if (module) {
    int index = -1;
    for (int i = 0; i < ModelComboBox->count(); ++i)
      if (reinterpret_cast<const TModuleModel*>(ModelComboBox->itemData(i).value<quintptr>()) == module->GetModel())
        index = i;
    ModelComboBox->SetItemIndex(index);
    // The Advanced button leads to the tab of the model offered in the box; a model the box
    // does not offer (a universal module's) has no tab to lead to, so no button.
    const bool advanced = GetAdvancedTab(ComboModel()) > 0;
    AdvancedButton->setVisible(advanced);
    if (advanced)
      LoadAdvancedSettings(*module);
    TabButtonsClick(AdvancedButton->isChecked() ? AdvancedButton : SettingsButton);
    LoadSheddingLayout->setVisible(OffersLoadShedding(*module));
    if (IsShown(LoadSheddingLayout))
      LoadLoadShedding(*module);
    UpdateEnabling();
    // A value the module holds past a box's range is said.
    SayNumberMarks(TabControl, Hint, NumberCheckHint);
  } else {
    ModelComboBox->SetItemIndex(-1);
    AdvancedButton->hide();
    LoadSheddingLayout->hide();
  }
  LoadSheddingActive = IsShown(LoadSheddingLayout) && IsShown(LoadSheddingDataLayout);
  ModelComboBox->setEnabled(false);
  DeleteButton->setEnabled(module && !Online);
  SaveButton->setEnabled(false);
  AddListBoxItem->setEnabled(ListBox->count() < MaxModulesPerSet);
  DuplicateListBoxItem->setEnabled(false);
  AddButton->setEnabled(!Online && (AddListBoxItem->isEnabled() || DuplicateListBoxItem->isEnabled()));
}

void TModulesForm::TabButtonsClick(QPushButton* sender) {
  const TModuleModel* model = ComboModel();
  const int tab = sender == SettingsButton || !model ? 0 : GetAdvancedTab(model);
  SettingsButton->setChecked(tab == 0);
  AdvancedButton->setChecked(tab != 0);
  TabControl->SetItemIndex(tab);
}

void TModulesForm::AdvancedTabControlChange(TTabControl* sender) {
  QWidget* page = sender->currentWidget();
  if (!page || Loading)
    return;
  EndTabFade();
  auto* effect = new QGraphicsOpacityEffect(page);
  effect->setOpacity(0.0);
  page->setGraphicsEffect(effect);
  AdvancedTabControlAnimation->setTargetObject(effect);
  AdvancedTabControlAnimation->start();
}

void TModulesForm::EndTabFade() {
  AdvancedTabControlAnimation->stop();
  // The faded tab is left without an effect, whatever was reached.
  if (QObject* effect = AdvancedTabControlAnimation->targetObject()) {
    AdvancedTabControlAnimation->setTargetObject(nullptr);
    if (auto* page = qobject_cast<QWidget*>(effect->parent()))
      page->setGraphicsEffect(nullptr);
  }
}

// A box marked as not a number holds Save back, and the hint line says why until it is mended.
void TModulesForm::EditControlsChange() {
  // Filling the controls from the module is no edit.
  if (Loading)
    return;
  SaveButton->setEnabled(NumberBoxesAllowSave(TabControl, Hint, NumberCheckHint));
}

// The marks belong to the edits of the module shown: another module, or a new one, drops them.
void TModulesForm::ForgetNumberMarks() {
  ClearNumberStates(TabControl);
  if (Hint.Shows(NumberCheckHint))
    Hint.Clear();
}

// ---- New and delete ----

void TModulesForm::AddListBoxItemClick() {
  if (!ConfirmLeave())
    return;
  AddPopup->close();
  ListBox->SetItemIndex(-1);
  ForgetNumberMarks();
  ModelComboBox->SetItemIndex(0);
  ModuleSetsButton->setEnabled(false);
  AdvancedButton->hide();
  // The new module has no load shedding until it is saved.
  LoadSheddingLayout->hide();
  ModelComboBox->setEnabled(true);
  TabButtonsClick(SettingsButton);
  DeleteButton->setEnabled(false);
}

void TModulesForm::DeleteButtonClick() {
  TModule* module = SelectedModule();
  if (!module || Online)
    return;
  if (Navigator().AskConfirmation(mbYes | mbNo,
                                 {Section, "ConfirmDelete", "Are you sure you want to delete this module?"}) != mrYes)
    return;
  const int row = ListBox->currentRow();
  // The set deletes the module's links with it.
  LoadSheddingSavedOffline.erase(module);
  ModuleSet->DeleteModule(module);
  {
    const QSignalBlocker blocker(ListBox);
    delete ListBox->takeItem(row);
  }
  const int count = ListBox->count();
  if (count > 0)
    ListBox->SetItemIndex(std::min(row, count - 1));
  else
    ListBox->SetItemIndex(-1);
  Hint.Show([] { return UiQString({Section, "Deleted", "Module deleted"}); }, true);
  TabButtonsClick(SettingsButton);
}

// ---- Leaving ----

// A box marked as not a number holds an edit that Save does not take.
bool TModulesForm::HasUnsavedChanges() const {
  return IsOwnEnabled(SaveButton) || FirstInvalidNumberBox(TabControl) != nullptr;
}

const char* TModulesForm::LeaveTextSection() const { return Section; }

void TModulesForm::LeaveLoop(bool stop) {
  if (!Online)
    return;
  if (stop)
    ModuleSets().SetVariablesLoop(false, false, false, "auto");
  else if (ModuleSet)
    ModuleSets().SetViewMask(ModuleSet, FastPollViewMask);
}

void TModulesForm::ShowBackPage() { Navigator().Pages().ReturnToModuleSetsPage(); }

// ---- Saving ----

void TModulesForm::Plan(std::vector<TPlannedWrite>& plan, TModule& module, const char* name, uint32_t value,
                        uint32_t mask, TWriteWay way) {
  if (module.FindVariable(name))
    plan.push_back({module.FindVariable(name), {std::string(name), false, value, mask, 0.0}, way});
}

void TModulesForm::PlanReal(std::vector<TPlannedWrite>& plan, TModule& module, const char* name, double value,
                            TWriteWay way) {
  TVariable* variable = module.FindVariable(name);
  if (!variable)
    return;
  // The module keeps what its register holds, online and in the project alike: the page and a
  // fresh read show the same value.
  value = variable->RoundAsWritten(value);
  plan.push_back({variable, {std::string(name), true, 0, 0, value}, way});
}

void TModulesForm::PlanParts(std::vector<TPlannedWrite>& plan, TModule& module, const char* name, uint32_t value,
                             uint32_t mask, std::initializer_list<TPart> parts) {
  const TVariable* variable = module.FindVariable(name);
  uint32_t known = 0;
  bool whole = variable && variable->IsValid();
  for (const TPart& part : parts) {
    if (part.Known)
      known |= part.Bits;
    else
      whole = false;
  }
  // A part that is not known is not written from what the page shows in its place.
  if (known != 0)
    Plan(plan, module, name, value, whole ? mask : mask & known);
}

TCommResult TModulesForm::RunPlan(const std::vector<TPlannedWrite>& plan) {
  auto store = [](const TPlannedWrite& each) {
    if (each.Write.Real)
      each.Variable->StoreReal(each.Write.RealValue);
    else
      each.Variable->StoreInteger(each.Write.Value, each.Write.Mask);
  };
  // The loop's writes wait on a worker thread while the window goes on painting. A failed
  // write leaves the variable's value as it was; the first failure's result is returned.
  const bool throughLoop = Online;
  const TCommResult failure = RunBlocking([&] {
    TCommResult first = commresult::Success;
    for (const TPlannedWrite& each : plan) {
      bool written = true;
      if (!throughLoop || each.Way == TWriteWay::ModelOnly)
        store(each);
      else if (each.Write.Real)
        written = each.Variable->WriteReal(each.Write.RealValue, nullptr);
      else
        written = each.Variable->WriteUnsigned(each.Write.Value, each.Write.Mask, nullptr);
      if (!written && first == commresult::Success)
        first = each.Variable->GetWriteError();
    }
    return first;
  });
  for (const TPlannedWrite& each : plan)
    SaveWrites.push_back(each.Write);
  return failure;
}

TModule* TModulesForm::SaveModule() {
  if (!ModuleSet)
    throw FmtException(GetUiText(NoModelText));
  TModule* module = SelectedModule();
  if (!module) {
    const TModuleModel* model = ComboModel();
    if (!model)
      throw FmtException(GetUiText(NoModelText));
    if (ModuleSet->FindModuleByModel(model))
      throw FmtException(GetUiText(DuplicatedModuleText));
    auto created = std::make_unique<TModule>();
    created->SetModel(model, !Online);
    return ModuleSet->AddModule(std::move(created));
  }
  if (!ComboModel())
    throw FmtException(GetUiText(NoModelText));
  std::vector<TPlannedWrite> plan;
  PlanAdvancedSettings(*module, plan);
  // A save whose writes failed is not a save: the page keeps the user's edit to try again. A
  // module that refused a value is there and talking: the user corrects the settings.
  if (const TCommResult failure = RunPlan(plan); failure != commresult::Success) {
    const TUiText text =
        commresult::IsException(failure)
            ? TUiText{Section, "WriteRefused",
                      "The module refused some settings.\nPlease correct them and save again.\nError: %04X."}
            : TUiText{Section, "WriteError", "Some settings could not be written to the module.\nError: %04X."};
    throw FmtException("%s", FormatUiText(text, failure));
  }
  return module;
}

TBusyAction TModulesForm::Writing() const {
  return TBusyAction(Online ? HintLabel : nullptr,
                     UiQString({"Modules", "BusyWriting", "Writing the settings to the module…"}));
}

void TModulesForm::SaveButtonClick() {
  // The end of an edit may just have marked a box (Save was pressed from it).
  if (!NumberBoxesAllowSave(TabControl, Hint, NumberCheckHint)) {
    SaveButton->setEnabled(false);
    return;
  }
  // Nothing is written when the user keeps the link that load shedding would take the output of.
  if (!FreeLoadSheddingRegisters())
    return;
  const TBusyAction busy = Writing();
  SaveWrites.clear();
  TModule* saved = nullptr;
  try {
    saved = SaveModule();
  } catch (const std::exception& error) {
    Navigator().ErrorBox({Section, "ErrorSaving", "An error occurred saving device configuration.\n%s"}, error.what());
    return;
  }
  QListWidgetItem* item = nullptr;
  if (const int row = RowOfModule(saved); row >= 0)
    item = ListBox->item(row);
  ListBox->SetItemIndex(AddOrUpdateListItem(saved, item));
  ModuleSetsButton->setEnabled(true);
  DeleteButton->setEnabled(!Online);
  SaveButton->setEnabled(false);
  Hint.Show([] { return UiQString({Section, "Saved", "Module saved"}); }, true);
  ModuleSets().Modified = true;
}
