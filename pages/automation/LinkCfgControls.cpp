// The link configuration page's controls: where they sit, their ranges, their handlers and
// their texts.
#include "pages/automation/LinkCfg.h"

#include "field/Module.h"
#include "field/Variable.h"
#include "shell/ExceptionGuard.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabBar>

namespace {

// Columns: the row titles, the trigger's and the action's.
constexpr int TitleLeft = 15, TitleWidth = 90;
// The trigger column runs from x 110 to 485 and the action column from 500 to 875, which leaves 15
// pixels between them.
constexpr int TriggerLeft = 110, ActionLeft = 500, ColumnWidth = 375;
// The module and entity boxes, one under the other, as wide; the module's LED box beside it.
constexpr int BoxWidth = ColumnWidth - 45, LightBoxWidth = 38;
// Rows of a settings area: a label, then its control.
constexpr int RowHeight = 26, RowPitch = 34, LabelWidth = 205, ControlLeft = 210, ControlWidth = 155;

// Both setting areas start here, below the entity boxes (those end at 135 + 26 = 161). The
// settings title sits 4 pixels lower, level with the first row's text.
constexpr int SettingsTop = 180;
// This is only the starting height. TriggerSettingsTabControlChange later fits the area to the
// last label of its current tab and moves the alarm section up to meet it. Until then the alarm
// section starts at 180 + 150 = 330.
constexpr int TriggerSettingsHeight = 150;
// The hint line beside the buttons, two lines high; it grows upwards over the free room below the
// settings (the alarm section ends above 480) to hold a longer message whole.
constexpr int HintTop = 592, HintHeight = 34, HintTallest = 102;

// Each item holds the name the list shows, the meter variable whose register identifies the
// measure, the unit for the threshold label, and whether the event fires below the threshold. A
// name appears twice where both directions exist. The array index is the list's item index, and
// Groups4P (27 entries) groups the items by that same index.
const TLinkConfigForm::TMeasureSpec FourPoleMeasures[] = {
    {"V1", "V1", "V", false},   {"V2", "V2", "V", false},   {"V3", "V3", "V", false},   {"V1", "V1", "V", true},
    {"V2", "V2", "V", true},    {"V3", "V3", "V", true},    {"U12", "U12", "V", false},
    // The voltage between phases 1 and 3 is named U13 in the list and U31 in the meters.
    {"U13", "U31", "V", false}, {"U23", "U23", "V", false}, {"U12", "U12", "V", true},  {"U13", "U31", "V", true},
    {"U23", "U23", "V", true},  {"I1", "I1", "A", false},   {"I2", "I2", "A", false},   {"I3", "I3", "A", false},
    {"IN", "IN", "A", false},   {"P", "P", "kW", false},    {"P1", "P1", "kW", false},  {"P2", "P2", "kW", false},
    {"P3", "P3", "kW", false},  {"S", "S", "kVA", false},   {"S1", "S1", "kVA", false}, {"S2", "S2", "kVA", false},
    {"S3", "S3", "kVA", false}, {"f", "f", "Hz", false},    {"f", "f", "Hz", true},     {"PF", "PF", "", true}};
// This list has 8 entries, matching Groups2P. MeasureListOf picks it for model types 35 and 49,
// and for type 44 when the options' list bits read 0x1100.
const TLinkConfigForm::TMeasureSpec TwoPoleMeasures[] = {
    {"V1", "V1", "V", false}, {"V1", "V1", "V", true},   {"I1", "I1", "A", false}, {"P", "P", "kW", false},
    {"S", "S", "kVA", false}, {"f", "f", "Hz", false},   {"f", "f", "Hz", true},   {"PF", "PF", "", true}};

// Naming happens here and the same pointer comes back with its own type. That lets creation,
// naming and assignment to a member fit in one expression.
template <class T>
T* Named(T* control, const QString& name) {
  control->setObjectName(name);
  return control;
}

// Rows are 34 pixels apart, 26 high and 4 from the top. For example, row 2 gives y = 4 + 2 × 34 =
// 72, at x 210 and 155 wide by default.
QRect Row(int row, int left = ControlLeft, int width = ControlWidth) {
  return {left, 4 + row * RowPitch, width, RowHeight};
}

// Row labels run from x 0 to 205, so they end before the control column that starts at 210.
QLabel* AddRowLabel(QWidget* parent, const QString& name, int row) {
  return AddLabel(parent, name, Row(row, 0, LabelWidth));
}

// A pair of radio buttons that exclude each other, in a box of their own.
std::pair<QRadioButton*, QRadioButton*> AddRadioPair(QWidget* parent, const QString& on, const QString& off, int row) {
  // Qt's auto-exclusive radio buttons only exclude siblings of the same parent, so each pair needs
  // its own box to stay independent of the other pairs. The two 75-pixel buttons at 0 and 80 fill
  // the 155-pixel control width.
  auto* box = new QWidget(parent);
  box->setGeometry(Row(row));
  auto* first = Named(new QRadioButton(box), on);
  first->setGeometry(0, 0, 75, RowHeight);
  auto* second = Named(new QRadioButton(box), off);
  second->setGeometry(80, 0, 75, RowHeight);
  // The first button starts checked. ShowChoice later clears both buttons when the setting is not
  // known.
  first->setChecked(true);
  return {first, second};
}

// The range is 0 to the given maximum, with one decimal. The initial value is the one shown until
// a module's setting is loaded.
TSettingSpinBox* AddSpinBox(QWidget* parent, const QString& name, int row, double maximum, double step, double initial) {
  auto* spin = Named(new TSettingSpinBox(parent), name);
  spin->setGeometry(Row(row));
  spin->setDecimals(1);
  spin->setRange(0, maximum);
  spin->setSingleStep(step);
  spin->setValue(initial);
  spin->setAlignment(Qt::AlignRight);
  return spin;
}

TComboBox* AddComboBox(QWidget* parent, const QString& name, QRect geometry) {
  auto* combo = Named(new TComboBox(parent), name);
  combo->setGeometry(geometry);
  return combo;
}

// The tab gets no title. With its control's bar hidden, the code picks the page shown through
// SetItemIndex.
QWidget* AddTab(TTabControl* tabs, const char* name) {
  auto* item = new QWidget;
  item->setObjectName(name);
  SetStyleLookup(item, "TabItemHiddenStyle");
  tabs->addTab(item, QString());
  return item;
}

// These tab controls act as switchable panels. For the trigger settings, page 0 holds an input's
// settings (LoadInputTrigger) and page 1 a measure event's (ShowMeasureEvent).
TTabControl* AddHiddenTabs(QWidget* parent, const char* name, QRect geometry) {
  auto* tabs = Named(new TTabControl(parent), name);
  tabs->setGeometry(geometry);
  tabs->tabBar()->hide();
  tabs->setDocumentMode(true);
  return tabs;
}

// Each text of this page is looked up in the "Link config" section by its key and given with its
// English text.
QString LinkText(const char* key, const char* english) { return UiQString({"Link config", key, english}); }

} // namespace

// ---- A spin box that may show no value ----

TSettingSpinBox::TSettingSpinBox(QWidget* parent) : TRealSpinBox(parent) {
  // What the user types is a value.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { NoValue = NoValue && text.isEmpty(); });
}

// NoValue must be set before setValue so that textFromValue already sees it. With no value, the
// box takes its minimum, which keeps it in range while showing empty text.
void TSettingSpinBox::Show(std::optional<double> value) {
  NoValue = !value;
  // Writes the text anew also when the value stays.
  setValue(value.value_or(minimum()));
}

// Nothing comes back until a typed text, a step, or a Show with a value clears NoValue.
std::optional<double> TSettingSpinBox::Shown() const {
  return NoValue ? std::nullopt : std::optional(value());
}

QValidator::State TSettingSpinBox::validate(QString& input, int& pos) const {
  // An empty box that showed no value keeps showing none.
  if (NoValue && input.trimmed().isEmpty())
    return QValidator::Acceptable;
  // Any other input, including an empty box that showed a value, goes through the base class's
  // checks.
  return TRealSpinBox::validate(input, pos);
}

// While NoValue is set, every value is shown as empty text, including the minimum that Show puts
// in.
QString TSettingSpinBox::textFromValue(double value) const {
  return NoValue ? QString() : TRealSpinBox::textFromValue(value);
}

// Stepping is a choice of value, so an empty box starts showing a number. With minimum 0 and step
// 0.1, one step up shows 0.1.
void TSettingSpinBox::stepBy(int steps) {
  NoValue = false;
  TRealSpinBox::stepBy(steps);
}

// ---- The page ----

TLinkConfigForm::TLinkConfigForm() : TPageForm("LinkConfigForm") {
  // This order matters. ConnectHandlers finds the radio buttons and spin boxes that CreateControls
  // made. ApplyUiTexts sets item texts by index on the items FillMeasureLists added and on the
  // activation lists' two empty items.
  CreateControls();
  FillMeasureLists();
  ConnectHandlers();
  ApplyUiTexts();
}

void TLinkConfigForm::CreateControls() {
  QWidget* root = Root();
  SetStyleLookup(root, "RootLinkConfigStyle");
  OnlineIconPanel = AddOnlineDot();

  // The titles take the page's font, bold at 16 pixels.
  QFont titleFont = font();
  titleFont.setBold(true);
  titleFont.setPixelSize(16);
  TriggerTitleLabel = AddLabel(root, "TriggerTitleLabel", {TriggerLeft, 55, ColumnWidth, 28});
  ActionTitleLabel = AddLabel(root, "ActionTitleLabel", {ActionLeft, 55, ColumnWidth, 28});
  for (QLabel* label : {TriggerTitleLabel, ActionTitleLabel})
    label->setFont(titleFont);
  ModuleTitleLabel = AddLabel(root, "ModuleTitleLabel", {TitleLeft, 95, TitleWidth, RowHeight});
  EntityTitleLabel = AddLabel(root, "EntityTitleLabel", {TitleLeft, 135, TitleWidth, RowHeight});
  SettingsTitleLabel = AddLabel(root, "SettingsTitleLabel", {TitleLeft, SettingsTop + 4, TitleWidth, RowHeight});
  // The alarm title starts at y 0. TriggerSettingsTabControlChange moves it to 4 pixels below the
  // alarm section's top.
  AlarmTitleLabel = AddLabel(root, "AlarmTitleLabel", {TitleLeft, 0, TitleWidth, RowHeight});

  TriggerModuleComboBox = AddComboBox(root, "TriggerModuleComboBox", {TriggerLeft, 95, BoxWidth, RowHeight});
  ActionModuleComboBox = AddComboBox(root, "ActionModuleComboBox", {ActionLeft, 95, BoxWidth, RowHeight});
  TriggerModuleLightCheckBox = Named(new TCheckBox(root), "TriggerModuleLightCheckBox");
  // The LED box sits at the right end of the column, at x 110 + 375 − 38 = 447, just past the
  // module box, which ends at 110 + 330 = 440.
  TriggerModuleLightCheckBox->setGeometry(TriggerLeft + ColumnWidth - LightBoxWidth, 95, LightBoxWidth, RowHeight);
  ActionModuleLightCheckBox = Named(new TCheckBox(root), "ActionModuleLightCheckBox");
  ActionModuleLightCheckBox->setGeometry(ActionLeft + ColumnWidth - LightBoxWidth, 95, LightBoxWidth, RowHeight);
  for (TCheckBox* box : {TriggerModuleLightCheckBox, ActionModuleLightCheckBox}) {
    SetStyleLookup(box, "CheckBoxPhysicalButtonStyle");
    // The page decides the state: a click, by mouse or keyboard, queues the LED request first.
    box->AutoToggle = false;
  }
  TriggerEntityComboBox = AddComboBox(root, "TriggerEntityComboBox", {TriggerLeft, 135, BoxWidth, RowHeight});
  ActionEntityComboBox = AddComboBox(root, "ActionEntityComboBox", {ActionLeft, 135, BoxWidth, RowHeight});

  CreateTriggerSettings();
  CreateAlarmSection();
  CreateActionSettings();

  HintLabel = new TDataLabel(root);
  HintLabel->setObjectName("HintLabel");
  // The hint spans x 15 to 535, ending before the Save button at 555, with the same top and height
  // as the buttons.
  HintLabel->setGeometry(TitleLeft, HintTop, 520, HintHeight);
  // A reason with its question takes two lines.
  HintLabel->setWordWrap(true);
  // After 5000 ms the hint line clears.
  HintTimer = new TPageTimer(this, 5000, [this] { Hint.Clear(); });
  // With its bottom at 592 + 34 = 626, a hint at its tallest of 102 pixels would start at 524,
  // still below the alarm section.
  Hint.Attach(HintLabel, HintTimer, HintTallest);
  // ShowSettings starts this 250 ms poll when online and a setting is not yet known.
  // ShowArrivedSettings shows what has arrived and stops the timer once nothing waits.
  ArrivalTimer = new TPageTimer(this, 250, [this] { ShowArrivedSettings(); });
  // The three buttons are 100 pixels wide and 8 apart: 555, 663 and 771.
  SaveButton = AddPushButton(root, "SaveButton", {555, 592, 100, 34});
  TestButton = AddPushButton(root, "TestButton", {663, 592, 100, 34});
  DeleteButton = AddPushButton(root, "DeleteButton", {771, 592, 100, 34});
}

void TLinkConfigForm::CreateTriggerSettings() {
  TriggerSettingsLayout = Named(new QWidget(Root()), "TriggerSettingsLayout");
  TriggerSettingsLayout->setGeometry(TriggerLeft, SettingsTop, ColumnWidth, TriggerSettingsHeight);
  TriggerSettingsTabControl = AddHiddenTabs(TriggerSettingsLayout, "TriggerSettingsTabControl",
                                            {0, 0, ColumnWidth, TriggerSettingsHeight});
  GenericInputTriggerTabItem = AddTab(TriggerSettingsTabControl, "GenericInputTriggerTabItem");
  MeasureTabItem = AddTab(TriggerSettingsTabControl, "MeasureTabItem");

  GiTriggerActiveStateLabel = AddRowLabel(GenericInputTriggerTabItem, "GiTriggerActiveStateLabel", 0);
  std::tie(GiTriggerActiveStateOnRadioButton, GiTriggerActiveStateOffRadioButton) = AddRadioPair(
      GenericInputTriggerTabItem, "GiTriggerActiveStateOnRadioButton", "GiTriggerActiveStateOffRadioButton", 0);

  QWidget* tab = MeasureTabItem;
  MsMeasureLabel = AddRowLabel(tab, "MsMeasureLabel", 0);
  // Both measure lists take the same place, 30 pixels short of the row, which leaves room for the
  // conflict marker. ShowMeasureChoice shows the one that fits the trigger module.
  MsMeasure4PComboBox = AddComboBox(tab, "MsMeasure4PComboBox", Row(0, ControlLeft, ControlWidth - 30));
  MsMeasure2PComboBox = AddComboBox(tab, "MsMeasure2PComboBox", Row(0, ControlLeft, ControlWidth - 30));
  MsMeasure2PComboBox->hide();
  // The marker starts at x 210 + 155 − 24 = 341 and ends at the row's right end, 365.
  // MsMeasureComboBoxChange shows it only for a chosen measure whose group another link already
  // uses.
  MsThreasholdConflictPanel = AddPushButton(tab, "MsThreasholdConflictPanel", Row(0, ControlLeft + ControlWidth - 24, 24),
                                            TButtonLook().Showing(QStringLiteral("!")));
  MsThreasholdConflictPanel->hide();
  MsThresholdLabel = AddRowLabel(tab, "MsThresholdLabel", 1);
  // The threshold is typed as text of up to 11 characters. MsMeasureComboBoxChange sets its
  // minimum, maximum and decimals from the chosen measure.
  MsThresholdTextBox = Named(new TNumberEdit(tab), "MsThresholdTextBox");
  MsThresholdTextBox->setGeometry(Row(1));
  MsThresholdTextBox->setMaxLength(11);
  MsThresholdTextBox->setAlignment(Qt::AlignRight);
  MsHysteresisLabel = AddRowLabel(tab, "MsHysteresisLabel", 2);
  // Hysteresis runs from 0 to 100 in steps of 0.1, and the delay from 0 to 30000 in steps of 1.
  // Both start at their design values.
  MsHysteresisSpinBox = AddSpinBox(tab, "MsHysteresisSpinBox", 2, 100, 0.1, DesignHysteresis);
  MsDelayLabel = AddRowLabel(tab, "MsDelayLabel", 3);
  MsDelaySpinBox = AddSpinBox(tab, "MsDelaySpinBox", 3, 30000, 1, DesignEventDelay);
  // The event's settings keep what the module's registers hold (the delay whole seconds): the
  // end of an edit shows it.
  KeepAsVariable(MsHysteresisSpinBox, [this] { return TriggerModule(); }, "Hysteresis Ev1");
  KeepAsVariable(MsDelaySpinBox, [this] { return TriggerModule(); }, "Delay Ev1");

  // The callout belongs to the root, not to the tab, so MsThreasholdConflictPanelClick can place
  // it above the marker over any area. CloseOnEscape hides it.
  CalloutPanel = Named(new QWidget(Root()), "CalloutPanel");
  CalloutPanel->setGeometry(0, 0, 300, 64);
  SetStyleLookup(CalloutPanel, "CalloutPanelStyle");
  CalloutPanel->setAutoFillBackground(true);
  CalloutLabel = AddLabel(CalloutPanel, "CalloutLabel", {8, 4, 284, 56});
  CalloutLabel->setWordWrap(true);
  CalloutPanel->hide();
}

void TLinkConfigForm::CreateAlarmSection() {
  TriggerAlarmLayout = Named(new QWidget(Root()), "TriggerAlarmLayout");
  // The alarm section starts right under the trigger settings, at 180 + 150 = 330, until a tab
  // change moves it.
  TriggerAlarmLayout->setGeometry(TriggerLeft, SettingsTop + TriggerSettingsHeight, ColumnWidth, 150);
  AlarmLabel = AddRowLabel(TriggerAlarmLayout, "AlarmLabel", 0);
  AlarmCheckBox = Named(new TCheckBox(TriggerAlarmLayout), "AlarmCheckBox");
  AlarmCheckBox->setGeometry(Row(0));
  AlarmMessageLabel = AddRowLabel(TriggerAlarmLayout, "AlarmMessageLabel", 1);
  AlarmMessageTextBox = Named(new QLineEdit(TriggerAlarmLayout), "AlarmMessageTextBox");
  AlarmMessageTextBox->setGeometry(Row(1));
  // The alarm's own tab starts below the first two rows (2 × 34 = 68) and is 74 pixels high,
  // enough for its two rows. AlarmCheckBoxChange shows it only for a checked alarm with
  // AlarmTabIndex of 0 or more.
  AlarmTabControl = AddHiddenTabs(TriggerAlarmLayout, "AlarmTabControl", {0, 2 * RowPitch, ColumnWidth, 2 * RowPitch + 6});
  GenericInputAlarmTabItem = AddTab(AlarmTabControl, "GenericInputAlarmTabItem");
  GiAlarmStateLabel = AddRowLabel(GenericInputAlarmTabItem, "GiAlarmStateLabel", 0);
  std::tie(GiAlarmStateOnRadioButton, GiAlarmStateOffRadioButton) =
      AddRadioPair(GenericInputAlarmTabItem, "GiAlarmStateOnRadioButton", "GiAlarmStateOffRadioButton", 0);
  GiAlarmTimeLabel = AddRowLabel(GenericInputAlarmTabItem, "GiAlarmTimeLabel", 1);
  // The alarm time runs from 0 to 6000 in steps of 0.1 and starts at 1.
  GiAlarmTimeSpinBox = AddSpinBox(GenericInputAlarmTabItem, "GiAlarmTimeSpinBox", 1, 6000, 0.1, 1);
}

// Every command uses the same set of controls. The prefix names them and decides the layout, the
// starting times and which of them stay disabled.
TLinkConfigForm::TCommandControls TLinkConfigForm::CreateCommandControls(QWidget* parent, const QString& prefix,
                                                                          int top) {
  TCommandControls c;
  c.NormalStateLabel = AddRowLabel(parent, prefix + "NormalStateLabel", top);
  std::tie(c.NormalStateOpenRadioButton, c.NormalStateClosedRadioButton) =
      AddRadioPair(parent, prefix + "NormalStateOpenRadioButton", prefix + "NormalStateClosedRadioButton", top);
  // For "Gc" starting at row 0, activation sits on row 2, the time on 3 and the delay on 4. Every
  // other prefix uses rows 1, 2 and 3.
  int row = top + (prefix == "Gc" ? 2 : 1); // an output has its interlock in between
  c.ActivationLabel = AddRowLabel(parent, prefix + "ActivationLabel", row);
  c.ActivationComboBox = AddComboBox(parent, prefix + "ActivationComboBox", Row(row));
  // The two items are untitled here and get their texts in ApplyCommandTexts. Index 0 is impulsive
  // and 1 maintained, matching the activation bits shifted right by one in LoadCommand.
  c.ActivationComboBox->AddItem(QString());
  c.ActivationComboBox->AddItem(QString());
  // Outputs start with a time; breakers and contactors only once one is read.
  const double initial = prefix.startsWith("Bc") ? 0 : 1;
  c.ActivationTimeLabel = AddRowLabel(parent, prefix + "ActivationTimeLabel", row + 1);
  c.ActivationTimeSpinBox = AddSpinBox(parent, prefix + "ActivationTimeSpinBox", row + 1, 6000, 0.1, initial);
  c.DelayLabel = AddRowLabel(parent, prefix + "DelayLabel", row + 2);
  c.DelaySpinBox = AddSpinBox(parent, prefix + "DelaySpinBox", row + 2, 6000, 0.1, initial);
  // The normal state and activation of breakers and contactors are set on the module itself.
  if (prefix != "Gc") {
    for (QWidget* fixed : std::initializer_list<QWidget*>{c.NormalStateOpenRadioButton, c.NormalStateClosedRadioButton,
                                                          c.ActivationComboBox})
      fixed->setEnabled(false);
  }
  return c;
}

void TLinkConfigForm::CreateActionSettings() {
  // Action pages in index order are: 0 input, 1 contactor, 2 a single breaker command, 3 a breaker
  // with both sides, and 4 an output. LoadContactorCommand and LoadBreakerCommand select them by
  // these numbers.
  ActionSettingsTabControl = AddHiddenTabs(Root(), "ActionSettingsTabControl", {ActionLeft, SettingsTop, ColumnWidth, 250});
  GenericInputActionTabItem = AddTab(ActionSettingsTabControl, "GenericInputActionTabItem");
  ContactorCommandStateTabItem = AddTab(ActionSettingsTabControl, "ContactorCommandStateTabItem");
  BreakerCommandTabItem = AddTab(ActionSettingsTabControl, "BreakerCommandTabItem");
  BreakerCommand2TabItem = AddTab(ActionSettingsTabControl, "BreakerCommand2TabItem");
  GenericCommandTabItem = AddTab(ActionSettingsTabControl, "GenericCommandTabItem");

  GiActionActiveStateLabel = AddRowLabel(GenericInputActionTabItem, "GiActionActiveStateLabel", 0);
  std::tie(GiActionActiveStateOnRadioButton, GiActionActiveStateOffRadioButton) = AddRadioPair(
      GenericInputActionTabItem, "GiActionActiveStateOnRadioButton", "GiActionActiveStateOffRadioButton", 0);
  Ccs = CreateCommandControls(ContactorCommandStateTabItem, "Ccs", 0);
  Bc = CreateCommandControls(BreakerCommandTabItem, "Bc", 0);
  // Unlike the hidden tab controls, this one keeps its bar, so the user switches between the Open
  // and Close pages. Each page has its own control set, BcO or BcC.
  BreakerCommand2TabControl = Named(new TTabControl(BreakerCommand2TabItem), "BreakerCommand2TabControl");
  BreakerCommand2TabControl->setGeometry(0, 0, ColumnWidth, 245);
  BcOpenTabItem = Named(new QWidget, "BcOpenTabItem");
  BcCloseTabItem = Named(new QWidget, "BcCloseTabItem");
  BreakerCommand2TabControl->addTab(BcOpenTabItem, QString());
  BreakerCommand2TabControl->addTab(BcCloseTabItem, QString());
  BcO = CreateCommandControls(BcOpenTabItem, "BcO", 0);
  BcC = CreateCommandControls(BcCloseTabItem, "BcC", 0);
  Gc = CreateCommandControls(GenericCommandTabItem, "Gc", 0);
  // The interlock takes row 1, the row that CreateCommandControls leaves free for "Gc".
  GcInterlockedLabel = AddRowLabel(GenericCommandTabItem, "GcInterlockedLabel", 1);
  GcInterlockedCheckBox = Named(new TCheckBox(GenericCommandTabItem), "GcInterlockedCheckBox");
  GcInterlockedCheckBox->setGeometry(Row(1));
}

// The page's combo, check and tab boxes call their OnChange or OnClick members. The Qt signals
// connected below go through Guarded.
void TLinkConfigForm::ConnectHandlers() {
  TriggerModuleComboBox->OnChange = [this] { ModuleComboBoxesChange(TriggerModuleComboBox); };
  ActionModuleComboBox->OnChange = [this] { ModuleComboBoxesChange(ActionModuleComboBox); };
  TriggerEntityComboBox->OnChange = [this] { EntityComboBoxesChange(TriggerEntityComboBox); };
  ActionEntityComboBox->OnChange = [this] { EntityComboBoxesChange(ActionEntityComboBox); };
  TriggerModuleLightCheckBox->OnClick = [this] { ModuleLightCheckBoxesClick(TriggerModuleLightCheckBox); };
  ActionModuleLightCheckBox->OnClick = [this] { ModuleLightCheckBoxesClick(ActionModuleLightCheckBox); };
  MsMeasure4PComboBox->OnChange = [this] { MsMeasureComboBoxChange(); };
  MsMeasure2PComboBox->OnChange = [this] { MsMeasureComboBoxChange(); };
  TriggerSettingsTabControl->OnChange = [this] { TriggerSettingsTabControlChange(); };
  Gc.ActivationComboBox->OnChange = [this] { GcActivationComboBoxChange(); };
  Ccs.ActivationComboBox->OnChange = [this] { EditControlsChange(); };

  // The threshold is taken when editing ends, not on each keystroke.
  connect(MsThresholdTextBox, &QLineEdit::editingFinished, this, Guarded([this] { MsThresholdChange(); }));
  // What the user types is a threshold.
  connect(MsThresholdTextBox, &QLineEdit::textEdited, this,
          [this](const QString& text) { ThresholdNoValue = ThresholdNoValue && text.isEmpty(); });
  connect(MsThreasholdConflictPanel, &QPushButton::clicked, this, Guarded([this] { MsThreasholdConflictPanelClick(); }));
  // Also half checked (not known) to checked, which is no toggle.
  connect(AlarmCheckBox, &QCheckBox::stateChanged, this, Guarded([this] { AlarmCheckBoxChange(); }));
  // A box that showed a setting as not known takes the user's choice: checked, then unchecked.
  for (QCheckBox* box : std::initializer_list<QCheckBox*>{AlarmCheckBox, GcInterlockedCheckBox})
    connect(box, &QCheckBox::clicked, box, [box] { box->setTristate(false); });
  // A single handler serves every edit: text boxes, radio buttons, spin boxes, the interlock box
  // and the number boxes.
  auto edited = Guarded([this] { EditControlsChange(); });
  for (QLineEdit* box : {static_cast<QLineEdit*>(MsThresholdTextBox), AlarmMessageTextBox})
    connect(box, &QLineEdit::textChanged, this, edited);
  // findChildren only finds controls that already exist under the form, so this must run after
  // CreateControls.
  for (QRadioButton* radio : findChildren<QRadioButton*>())
    connect(radio, &QRadioButton::toggled, this, edited);
  // A spin box's Show also sets its value and so runs this handler. ShowArrivedSettings therefore
  // restores Edited and the Save state afterwards.
  for (QDoubleSpinBox* spin : findChildren<QDoubleSpinBox*>())
    connect(spin, &QDoubleSpinBox::valueChanged, this, edited);
  // What the number boxes refuse or change is said in the hint line; a keystroke is an edit.
  WatchNumberBoxes(Root(), edited, [this](const TUiTextWriter& reason) {
    Hint.Warn(reason, true);
    EditControlsChange();
  });
  // The action chosen again takes the mark of a held automation off (above): the contactor's
  // shared times are said again on their own.
  connect(ActionEntityComboBox, &QComboBox::activated, this, Guarded([this] { SayTimingShared(ActionModule()); }));
  connect(GcInterlockedCheckBox, &QCheckBox::stateChanged, this, edited);
  connect(SaveButton, &QPushButton::clicked, this, Guarded([this] { SaveButtonClick(); }));
  connect(TestButton, &QPushButton::clicked, this, Guarded([this] { TestButtonClick(); }));
  connect(DeleteButton, &QPushButton::clicked, this, Guarded([this] { DeleteButtonClick(); }));
}

void TLinkConfigForm::FillMeasureLists() {
  // The tables are copied into members because MsMeasureComboBoxChange writes each chosen spec's
  // Lower and Upper limits.
  Measures4P.assign(std::begin(FourPoleMeasures), std::end(FourPoleMeasures));
  Measures2P.assign(std::begin(TwoPoleMeasures), std::end(TwoPoleMeasures));
  for (auto [list, specs] : {std::pair{MsMeasure4PComboBox, &Measures4P}, std::pair{MsMeasure2PComboBox, &Measures2P}}) {
    list->Clear();
    for (const TMeasureSpec& spec : *specs)
      list->AddItem(QString::fromLatin1(spec.Name));
    // Index −1 means no measure is chosen at the start. It is set silently, so OnChange is not
    // called before the handlers are connected anyway.
    list->SetItemIndexSilently(-1);
  }
}

void TLinkConfigForm::ApplyMeasureTexts() {
  MsMeasureLabel->setText(LinkText("MeasureMeasure", "Measure :"));
  for (auto [list, specs] : {std::pair{MsMeasure4PComboBox, &Measures4P}, std::pair{MsMeasure2PComboBox, &Measures2P}}) {
    for (size_t i = 0; i < specs->size(); ++i) {
      const TMeasureSpec& spec = (*specs)[i];
      const std::string key = std::string("Measure") + spec.Name;
      // For example, the key for "U13" is "MeasureU13", and "U13" is also its English text. Items
      // with the same name share one text, and the arrow marks the direction: ↓ below, ↑ above.
      list->setItemText(static_cast<int>(i), ToQString(GetUiText({"Link config", key, spec.Name})) +
                                                 (spec.Below ? QStringLiteral(" ↓") : QStringLiteral(" ↑")));
    }
  }
  CalloutLabel->setText(
      LinkText("MeasureConflict", "Threshold value is common to all events related to homogeneous measures"));
  MsHysteresisLabel->setText(LinkText("MeasureHysteresis", "Hysteresis [%] :"));
  MsDelayLabel->setText(LinkText("MeasureDelay", "Delay [s] :"));
}

void TLinkConfigForm::ApplyCommandTexts(TCommandControls& c, const char* kind) {
  auto text = [kind](const char* key, const char* english) {
    // The kind prefixes every key. For example, "Breaker" with "NormalState" gives
    // "BreakerNormalState".
    return UiQString({"Link config", std::string(kind) + key, english});
  };
  c.NormalStateLabel->setText(text("NormalState", "Normal state :"));
  c.NormalStateOpenRadioButton->setText(text("NormalStateNO", "N.O."));
  c.NormalStateClosedRadioButton->setText(text("NormalStateNC", "N.C."));
  c.ActivationLabel->setText(text("Activation", "Activation :"));
  c.ActivationComboBox->setItemText(0, text("ActivationImpulsive", "Impulsive"));
  c.ActivationComboBox->setItemText(1, text("ActivationMaintained", "Maintained"));
  c.ActivationTimeLabel->setText(text("Time", "Activation time [s] :"));
  c.DelayLabel->setText(text("Delay", "Delay [s] :"));
}

void TLinkConfigForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  OnlineIconPanel->setToolTip(UiQString({"Common", "OnlineHint", "Online"}));
  HeaderTitleLabel->setText(LinkText("HeaderTitle", "Push and link"));
  TriggerTitleLabel->setText(LinkText("TriggerTitle", "Trigger"));
  ActionTitleLabel->setText(LinkText("ActionTitle", "Action"));
  ModuleTitleLabel->setText(LinkText("ModuleTitle", "Module"));
  EntityTitleLabel->setText(LinkText("EntityTitle", "Entity"));
  SettingsTitleLabel->setText(LinkText("SettingsTitle", "Settings"));
  AlarmTitleLabel->setText(LinkText("AlarmTitle", "Alarm"));
  for (QLabel* label : {GiTriggerActiveStateLabel, GiActionActiveStateLabel})
    label->setText(LinkText("InputActiveState", "Active state :"));
  for (QRadioButton* radio : {GiTriggerActiveStateOnRadioButton, GiActionActiveStateOnRadioButton})
    radio->setText(LinkText("InputActiveStateOn", "ON"));
  for (QRadioButton* radio : {GiTriggerActiveStateOffRadioButton, GiActionActiveStateOffRadioButton})
    radio->setText(LinkText("InputActiveStateOff", "OFF"));
  ApplyMeasureTexts();
  AlarmLabel->setText(LinkText("AlarmGenerate", "Generate alarm :"));
  AlarmMessageLabel->setText(LinkText("AlarmMessage", "Message :"));
  GiAlarmStateLabel->setText(LinkText("InputAlarmState", "Alarm state :"));
  GiAlarmStateOnRadioButton->setText(LinkText("InputAlarmStateOn", "ON"));
  GiAlarmStateOffRadioButton->setText(LinkText("InputAlarmStateOff", "OFF"));
  GiAlarmTimeLabel->setText(LinkText("InputAlarmTime", "Time for alarm activation [s] :"));
  ApplyCommandTexts(Gc, "Output");
  GcInterlockedLabel->setText(LinkText("OutputInterlocked", "Interlocked outputs :"));
  // All three breaker control sets show the same "Breaker" texts.
  for (TCommandControls* breaker : {&Bc, &BcO, &BcC})
    ApplyCommandTexts(*breaker, "Breaker");
  BreakerCommand2TabControl->setTabText(0, LinkText("BreakerOpen", "Open"));
  BreakerCommand2TabControl->setTabText(1, LinkText("BreakerClose", "Close"));
  ApplyCommandTexts(Ccs, "Contactor");
  SaveButton->setText(LinkText("SaveButton", "Save"));
  DeleteButton->setText(LinkText("DeleteButton", "Delete"));
  TestButton->setText(LinkText("TestButton", "Test"));
  // The threshold label's unit follows the measure chosen, so it is rebuilt here in the new
  // language.
  UpdateThresholdLabel();
  // A hidden page fills its lists again when shown.
  if (IsCurrentPage())
    ApplyListTexts();
  Hint.Rewrite();
}
