// The Protection tab of the list view: the settings and the last trip derived from the trip
// unit's raw values, the breaker state with temperature and current gauges, the regulation,
// the alarm levels, the last trip and the trip counters.
#include "pages/automation/View.h"
#include "pages/automation/ViewBuild.h"

#include "common/TextFormat.h"
#include "field/ModelTypes.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"

#include <QFrame>
#include <QLabel>

#include <cmath>
#include <limits>

using namespace viewbuild;

namespace {

constexpr uint32_t ProtectionTag = viewbit::Protection;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Inset in pixels on each side of a gauge frame. The bars and the text sit inside it, and
// RefreshCurrentGauges reads it back through the MarginLeft and MarginRight properties to get the
// drawable width: a 440-pixel gauge leaves 432.
constexpr int GaugeMargin = 4;


// The real value of a variable that counts and is finite; NaN otherwise.
double ValueOf(const TVariable* variable) {
  if (!Counts(variable))
    return NaN;
  const double value = variable->GetReal();
  return std::isfinite(value) ? value : NaN;
}

// Null is ignored, so callers can pass a FindVariable result straight in.
void Invalidate(TVariable* variable) {
  if (variable)
    variable->SetValid(false);
}

// A derived real value: valid only when it is a finite number.
void SetDerived(TVariable* variable, double value) {
  if (!variable)
    return;
  variable->SetReal(value);
  // A NaN input from ValueOf spreads through the arithmetic the callers do (NaN * 0.01 is NaN), so
  // a missing raw value gives an invalid derived variable instead of a wrong number.
  variable->SetValid(std::isfinite(value));
}

// A bit mask tested against the raw trip word, and the unit used to print the trip value of that
// type.
struct TTripType {
  uint32_t Mask;
  const char* Unit;
};
// Types 1 to 6, tested in this order.
constexpr TTripType TripTypes[] = {{0x1E1, "A"}, {0x1FE02, "A"}, {0x1E0004, "A"},
                                   {0x8, "A"},   {0x10, "°C"},   {0x10000000, "mA"}};
// Serves both as the loop bound for the mask test and as the highest valid trip type number.
// TripTypeTexts has one entry more, because it also covers type 0.
constexpr uint32_t TripTypeCount = sizeof(TripTypes) / sizeof(TripTypes[0]);

// Indexed directly by the trip type 0 to 6, with entry 0 shown when no mask matched. The order
// must follow TripTypes.
const TUiText TripTypeTexts[] = {{"View", "NoLastTripType", "-"},
                                 {"View", "LastTripTypeOverload", "Overload"},
                                 {"View", "LastTripTypeShortCircuit", "Short circuit"},
                                 {"View", "LastTripTypeDeviceProt", "Device protection"},
                                 {"View", "LastTripTypeEarthFault", "Earth fault"},
                                 {"View", "LastTripTypeOvertemp", "Overtemperature"},
                                 {"View", "LastTripTypeEarthLeakage", "Earth leakage"}};

// KeyWord is appended to "Alarm " and "pAlarm " to find the two variables of a group. Levels is
// indexed by the computed level: 0 for none, 1 for prealarm, 2 for alarm.
struct TAlarmGroup {
  const char* KeyWord;
  TUiText Levels[3];
};
// RefreshAlarms pairs these by index with AlarmLabels, so the order must match alarmLabels in
// BuildProtectionPanels: overtemperature, overload, earth leakage.
const TAlarmGroup AlarmGroups[] = {
    {"OvTemp",
     {{"View", "NoTemperatureAlarm", "-"}, {"View", "TemperaturePrealarm", "Temperature prealarm"}, {"View", "TemperatureAlarm", "Temperature alarm"}}},
    {"OvLoad",
     {{"View", "NoOverloadAlarm", "-"}, {"View", "OverloadPrealarm", "Overload prealarm"}, {"View", "OverloadAlarm", "Overload alarm"}}},
    {"EaLk",
     {{"View", "NoEarthLeakageAlarm", "-"}, {"View", "EarthLeakagePrealarm", "Earth leakage prealarm"}, {"View", "EarthLeakageAlarm", "Earth leakage alarm"}}}};

// Finds a descendant by object name, searching recursively as findChild does by default, and gives
// nullptr when there is none.
QWidget* Part(QWidget* owner, const char* name) { return owner->findChild<QWidget*>(name); }

QWidget* AddPart(QWidget* owner, const char* name, QRect rect, const char* style) {
  auto* part = AddControl<QFrame>(owner, name, rect);
  SetStyleLookup(part, style);
  return part;
}

} // namespace

// Builds the four Protection sub-tabs. It also fills the cell lists and label pointers that
// RefreshProtectionPanels and its helpers read, so it must run before any refresh. RegulationCells
// and TripCounterCells are appended to, so a second call would duplicate their entries.
void TViewForm::BuildProtectionPanels() {
  // State: breaker state, temperature, current gauges.
  QWidget* state = SubTabLayout(ProtectionStateTabItem);
  QFrame* statePanel = AddPanel(state, "StatePanel", ProtectionTag, 62);
  AddTitle(statePanel, "StateTitleLabel", {"View", "StateTable", "State"});
  StateLabel = AddValueLabel(statePanel, "StateLabel", {8, 30, PanelWidth - 16, 24});
  QFrame* temperaturePanel = AddPanel(state, "TemperaturePanel", ProtectionTag, 62);
  AddTitle(temperaturePanel, "TemperatureTitleLabel", {"View", "TemperatureTable", "Temperature"});
  // The only state cell: the variable "Temp", written into the temperature label by RefreshCells
  // with the unit °C.
  ProtectionStateCells = {{"Temp", AddValueLabel(temperaturePanel, "TemperatureLabel", {8, 30, PanelWidth - 16, 24}), "°C"}};

  QFrame* gauges = AddPanel(state, "CurrentsGaugePanel", ProtectionTag | viewbit::Measures, 236, "PanelCurrentGaugesContainerStyle");
  CurrentsGaugePanel = gauges;
  const char* gaugeNames[] = {"I1GaugePanel", "I2GaugePanel", "I3GaugePanel", "INGaugePanel"};
  const char* gaugeTitles[] = {"I1", "I2", "I3", "IN"};
  constexpr int GaugeLeft = 60, GaugeWidth = 440;
  // gaugeNames, gaugeTitles and RefreshCurrentGauges' Names each hold four entries, so GaugePanels
  // must not have more.
  for (size_t i = 0; i < GaugePanels.size(); ++i) {
    // Rows are 44 pixels apart from y = 40, so row 3 sits at y = 172. The space above row 0 is
    // left for the In and Ir labels at y = 2.
    const int y = 40 + 44 * static_cast<int>(i);
    QLabel* title = AddLabel(gauges, "", {8, y, 48, 34}, TLabelLook().Aligned(Qt::AlignCenter));
    title->setText(gaugeTitles[i]);
    SetStyleLookup(title, "LabelCurrentGaugesStyle");
    auto* gauge = new QFrame(gauges);
    gauge->setObjectName(gaugeNames[i]);
    gauge->setGeometry(GaugeLeft, y, GaugeWidth, 34);
    SetStyleLookup(gauge, "PanelCurrentGaugeStyle");
    gauge->setProperty("MarginLeft", GaugeMargin);
    gauge->setProperty("MarginRight", GaugeMargin);
    // Each bar starts hidden with zero width and a height of 34 - 8 = 26. RefreshCurrentGauges
    // shows the one matching the current ratio and sets its width.
    for (const char* bar : {"okbar", "prealarmbar", "alarmbar"})
      AddPart(gauge, bar, {GaugeMargin, GaugeMargin, 0, 34 - 2 * GaugeMargin}, bar)->hide();
    // Created after the bars, so as the later sibling it is drawn on top of them.
    QLabel* text = AddValueLabel(gauge, "text", {GaugeMargin, GaugeMargin, GaugeWidth - 2 * GaugeMargin, 34 - 2 * GaugeMargin});
    SetStyleLookup(text, "LabelCurrentGaugesStyle");
    GaugePanels[i] = gauge;
  }
  // Centred on the right end of the gauges: it starts at 60 + 440 - 40 = 460 and is 80 wide, so
  // its middle is at 500.
  QLabel* inom = AddValueLabel(gauges, "inomtext", {GaugeLeft + GaugeWidth - 40, 2, 80, 34});
  SetStyleLookup(inom, "LabelCurrentGaugesStyle");
  // Placed at the gauges' left edge for now. RefreshCurrentGauges moves it horizontally so that it
  // is centred on the Ir line.
  QLabel* ir = AddValueLabel(gauges, "irtext", {GaugeLeft, 2, 80, 34});
  SetStyleLookup(ir, "LabelCurrentGaugesStyle");
  // Spans the four gauge rows: from y = 36 to 216, which covers the last row ending at 172 + 34 =
  // 206. Its x is set at each refresh.
  AddPart(gauges, "irline", {GaugeLeft, 36, 2, 180}, "irline");
  // Fixed at 60 + 440 - 4 = 496, the right end of the bars' drawable area, where a current equal
  // to In ends.
  AddPart(gauges, "inline", {GaugeLeft + GaugeWidth - GaugeMargin, 36, 2, 180}, "irline");

  // Regulation: threshold and time of each function.
  QWidget* regulation = SubTabLayout(ProtectionRegulationTabItem);
  const TUiText threshold{"View", "ThresholdHeader", "Threshold"};
  const TUiText time{"View", "TimeHeader", "Time"};
  struct TRegulationPanel {
    const char* Panel;
    const char* Title;
    TUiText Text;
    std::vector<TUiText> Headers;
    std::vector<std::pair<const char*, const char*>> Cells; // variable, label; units from the variable name
  };
  const TRegulationPanel panels[] = {
      {"OverloadPanel", "OverloadTitleLabel", {"View", "OverloadTable", "Overload"}, {threshold, time},
       {{"OvLoad Th", "OverloadThresholdLabel"}, {"OvLoad T", "OverloadTimeLabel"}}},
      {"DShortCircuitPanel", "DShortCircuitTitleLabel", {"View", "DShortCircuitTable", "Delayable short circuit"}, {threshold, time},
       {{"DShCi Th", "DShortCircuitThresholdLabel"}, {"DShCi T", "DShortCircuitTimeLabel"}}},
      {"NeutralProtectionPanel", "NeutralProtectionTitleLabel", {"View", "NeutralProtectionTable", "Neutral protection"},
       {{"View", "NeutralOverloadHeader", "Overload"}, {"View", "NeutralShortCircuitHeader", "Short circuit"}},
       {{"NePrOvLoad Th", "NeutralProtectionOLThresholdLabel"}, {"NePrDShCi Th", "NeutralProtectionSCThresholdLabel"}}},
      {"EarthFaultPanel", "EarthFaultTitleLabel", {"View", "EarthFaultTable", "Earth fault"}, {threshold, time},
       {{"EaFlt Th", "EarthFaultThresholdLabel"}, {"EaFlt T", "EarthFaultTimeLabel"}}},
      {"EarthLeakagePanel", "EarthLeakageTitleLabel", {"View", "EarthLeakageTable", "Earth leakage"}, {threshold, time},
       {{"EaLk Th", "EarthLeakageThresholdLabel"}, {"EaLk T", "EarthLeakageTimeLabel"}}},
      {"IShortCircuitPanel", "IShortCircuitTitleLabel", {"View", "IShortCircuitTable", "Instantaneous short circuit"},
       {threshold, time}, {{"IShCi Th", "IShortCircuitThresholdLabel"}, {"IShCi T", "IShortCircuitTimeLabel"}}}};
  // Each panel becomes a table with a header row and one row of two value cells. Only the first
  // two Cells are placed in the table, and every panel lists exactly two.
  for (const TRegulationPanel& panel : panels) {
    AddTable(regulation, panel.Panel, panel.Title, panel.Text, ProtectionTag,
             {{.Headers = panel.Headers}, {.Cells = {panel.Cells[0].second, panel.Cells[1].second}}});
    for (const auto& [variable, label] : panel.Cells) {
      const std::string_view name = variable;
      // The unit comes from the variable name. A name ending in " T" gives ms, an EaLk threshold
      // gives mA, and any other gives A. So "EaLk T" gives ms, "EaLk Th" gives mA and "NePrOvLoad
      // Th" gives A.
      const char* unit = name.ends_with(" T") ? "ms" : name.starts_with("EaLk") ? "mA" : "A";
      // The label is looked up by the object name that was passed to AddTable just above.
      RegulationCells.push_back({variable, findChild<QLabel*>(label), unit});
    }
  }

  // Alarms: one line per group, with its LED.
  QWidget* alarm = SubTabLayout(ProtectionAlarmTabItem);
  // 30 for the title plus three 28-pixel rows plus an 8-pixel bottom margin gives 122.
  QFrame* alarmPanel = AddPanel(alarm, "AlarmPanel", ProtectionTag, 30 + 3 * 28 + 8);
  AddTitle(alarmPanel, "AlarmTitleLabel", {"View", "AlarmTable", "Alarm"});
  const char* alarmLabels[] = {"OvertemperatureAlarmLabel", "OverloadAlarmLabel", "EarthLeakageAlarmLabel"};
  for (size_t i = 0; i < AlarmLabels.size(); ++i) {
    QLabel* label = AddValueLabel(alarmPanel, alarmLabels[i], {8, 30 + 28 * static_cast<int>(i), PanelWidth - 16, 26},
                                  Qt::AlignLeft | Qt::AlignVCenter);
    SetStyleLookup(label, "LabelTableCellLedStyle");
    // The 30-pixel indent keeps the text clear of the 16-pixel LED placed at x = 6.
    label->setIndent(30);
    // Both LEDs start hidden. RefreshAlarms shows at most one of them.
    AddPart(label, "ledon", {6, 5, 16, 16}, "ledon")->hide();
    AddPart(label, "ledoff", {6, 5, 16, 16}, "ledoff")->hide();
    AlarmLabels[i] = label;
  }

  // Trips: the last trip, then the counters.
  QWidget* trips = SubTabLayout(ProtectionTripsTabItem);
  QFrame* lastTrip = AddPanel(trips, "LastTripPanel", ProtectionTag, 62);
  AddTitle(lastTrip, "LastTripTitleLabel", {"View", "LastTripTable", "Last trip value"});
  LastTripTypeLabel = AddValueLabel(lastTrip, "LastTripTypeLabel", {8, 30, 270, 24});
  LastTripInfoLabel = AddValueLabel(lastTrip, "LastTripInfoLabel", {282, 30, 270, 24});
  const std::pair<const char*, TUiText> counters[] = {
      {"Trips OvLoad", {"View", "TripCounterOverload", "Overload"}},
      {"Trips DShCi", {"View", "TripCounterDShortCircuit", "Delayable short circuit"}},
      {"Trips IShCi", {"View", "TripCounterIShortCircuit", "Instantaneous short circuit"}},
      {"Trips DevPr", {"View", "TripCounterDeviceProt", "Device protection"}},
      {"Trips EaFlt", {"View", "TripCounterEarthFault", "Earth fault"}},
      {"Trips EaLk", {"View", "TripCounterEarthLeakage", "Earth leakage"}},
      {"Trips OvTemp", {"View", "TripCounterOvertemp", "Overtemperature"}}};
  const char* counterNames[] = {"Overload", "DShortCircuit", "IShortCircuit", "DeviceProtection",
                                "EarthFault", "EarthLeakage", "Overtemperature"};
  std::vector<TGridRow> rows;
  std::vector<std::string> names; // kept alive while the table is built
  names.reserve(2 * std::size(counters));
  for (size_t i = 0; i < std::size(counters); ++i) {
    names.push_back(std::string(counterNames[i]) + "TripsTagLabel");
    names.push_back(std::string(counterNames[i]) + "TripsLabel");
  }
  // The c_str pointers are taken only after the loop above has finished filling names, so no later
  // push_back can move the strings under them.
  for (size_t i = 0; i < std::size(counters); ++i)
    rows.push_back({counters[i].second, names[2 * i].c_str(), {}, {names[2 * i + 1].c_str()}});
  AddTable(trips, "TripCountersPanel", "TripCountersTitleLabel", {"View", "TripCountersTable", "Trip counters"},
           ProtectionTag, rows, 300);
  for (size_t i = 0; i < std::size(counters); ++i)
    TripCounterCells.push_back({counters[i].first, findChild<QLabel*>(names[2 * i + 1].c_str()), ""});
}

// Writes the displayed protection variables from the raw "*"-prefixed ones, in place in the set,
// and runs on every refresh before the cells are read. OvLoad comes first in Functions so that
// DShCi can use the overload threshold derived in the same pass. The neutral thresholds are
// derived after the loop for the same reason.
void TViewForm::DeriveProtectionValues(TModuleSet& set) {
  static constexpr const char* Functions[] = {"OvLoad", "DShCi", "IShCi", "DevPr", "EaFlt"};
  for (const char* function : Functions) {
    const std::string f = function;
    TVariable* shownThreshold = set.FindVariable(f + " Th");
    TVariable* shownTime = set.FindVariable(f + " T");
    const TVariable* rawThreshold = set.FindVariable("*" + f + " Th");
    const TVariable* rawTime = set.FindVariable("*" + f + " T");
    const TVariable* options = set.FindVariable(f + " Opt");
    const TVariable* overload = set.FindVariable("OvLoad Th");
    // The delayable short circuit refers to the overload threshold derived just before.
    const TVariable* reference = f == "DShCi" && Counts(overload) ? overload : set.FindVariable("Inom");
    // When any input is missing, both shown values are marked invalid rather than keeping a value
    // from an earlier pass.
    if (!Counts(reference) || !Counts(rawThreshold) || !Counts(rawTime) || !shownThreshold || !shownTime) {
      Invalidate(shownThreshold);
      Invalidate(shownTime);
      continue;
    }
    if (!Counts(options) || (options->GetUnsigned(1) & 1)) { // switched off
      Invalidate(shownThreshold);
      Invalidate(shownTime);
      continue;
    }
    // Option bit 2 set means the raw threshold is already in amperes. Otherwise it is a percentage
    // of the reference. For example, Inom 630 with raw 80 gives 504 A, and then DShCi raw 600
    // against that 504 gives 3024 A.
    const bool absolute = options->GetUnsigned(2) != 0;
    SetDerived(shownThreshold, absolute ? ValueOf(rawThreshold) : ValueOf(reference) * ValueOf(rawThreshold) * 0.01);
    // The time is taken over from the raw variable without scaling.
    shownTime->AssignValue(*rawTime);
  }

  // Neutral protection: a percentage of the overload and short-circuit thresholds.
  const auto referenceOf = [&set](const char* name) {
    const double value = ValueOf(set.FindVariable(name));
    return std::isnan(value) ? ValueOf(set.FindVariable("Inom")) : value;
  };
  const double overloadReference = referenceOf("OvLoad Th");
  const double shortCircuitReference = referenceOf("DShCi Th");
  TVariable* neutralOverload = set.FindVariable("NePrOvLoad Th");
  TVariable* neutralShortCircuit = set.FindVariable("NePrDShCi Th");
  const TVariable* neutralOptions = set.FindVariable("NePr Opt");
  // The same bit 1 off-switch as the functions. For example, 50 percent against an overload
  // reference of 504 gives 252 A. A missing "*NePr Th" gives NaN, so both values become invalid.
  if (Counts(neutralOptions) && !(neutralOptions->GetUnsigned(1) & 1)) {
    const double percent = ValueOf(set.FindVariable("*NePr Th"));
    SetDerived(neutralOverload, percent * overloadReference * 0.01);
    SetDerived(neutralShortCircuit, percent * shortCircuitReference * 0.01);
  } else {
    Invalidate(neutralOverload);
    Invalidate(neutralShortCircuit);
  }

  // Last trip.
  const TVariable* word = set.FindVariable("*Trip D1");
  TVariable* tripType = set.FindVariable("Trip Type");
  // Without the raw word, only the trip type is invalidated. Trip Value is left as it was.
  if (!Counts(word)) {
    Invalidate(tripType);
    return;
  }
  uint32_t type = 0;
  // The first type in TripTypes order whose mask gives a nonzero value wins. When none matches,
  // type stays 0, is still stored as valid, and is shown as "-".
  for (uint32_t i = 0; i < TripTypeCount && type == 0; ++i)
    if (word->GetUnsigned(TripTypes[i].Mask) != 0)
      type = i + 1;
  if (tripType) {
    tripType->SetInteger(type);
    tripType->SetValid(true);
  }
  TVariable* tripValue = set.FindVariable("Trip Value");
  const TVariable* rawValue = set.FindVariable("*Trip D2");
  if (!tripValue)
    return;
  // Types 5 and 6 take the raw value unchanged, and an absent raw value makes the result invalid.
  // Every other type, including 0, is scaled: a raw 12500 gives 12.5.
  if (type == 5 || type == 6) {
    if (rawValue)
      tripValue->AssignValue(*rawValue);
    else
      Invalidate(tripValue);
  } else {
    SetDerived(tripValue, ValueOf(rawValue) * 0.001);
  }
}

// Does nothing unless the Protection tab is the current one. The derivation runs before
// RefreshCells so that the cells show this pass's values. Each sub-tab is refreshed only while it
// is shown.
void TViewForm::RefreshProtectionPanels(TModuleSet& set) {
  if (TabControl->currentWidget() != ProtectionTabItem)
    return;
  DeriveProtectionValues(set);
  if (IsTabItemShown(ProtectionStateTabItem))
    RefreshCells(set, ProtectionStateCells);
  if (IsTabItemShown(ProtectionRegulationTabItem))
    RefreshCells(set, RegulationCells);
  if (IsTabItemShown(ProtectionTripsTabItem))
    RefreshCells(set, TripCounterCells);

  if (IsTabItemShown(ProtectionStateTabItem)) {
    // Reports through counts whether the variable counts, and returns its bit only in that case.
    const auto bit = [&set](const char* name, bool& counts) {
      const TVariable* variable = set.FindVariable(name);
      counts = Counts(variable);
      return counts && variable->GetBit();
    };
    bool counts = false;
    int state = -1;
    // Tripped takes precedence over Closed, and Closed over Opened. If Opened counts but its bit
    // is clear, or nothing counts, state stays -1 and the label shows the missing text.
    if (bit("Tripped", counts))
      state = 2;
    else if (bit("Closed", counts))
      state = 1;
    else if (bool opened = bit("Opened", counts); counts)
      state = opened ? 0 : -1;
    static const TUiText StateTexts[] = {{"View", "StateOpen", "Open"}, {"View", "StateClosed", "Closed"},
                                         {"View", "StateTripped", "Tripped"}};
    SetDataText(StateLabel, state >= 0 ? GetUiText(StateTexts[state]) : MissingText());
    RefreshCurrentGauges(set);
  }
  if (IsTabItemShown(ProtectionAlarmTabItem))
    RefreshAlarms(set);
  if (IsTabItemShown(ProtectionTripsTabItem))
    RefreshLastTrip(set);
}

// The alarm variable's value is doubled, so 1 gives level 2. The prealarm value is used only when
// the level is below 1. For example, alarm 0 with prealarm 1 gives 1, both 0 gives 0, and neither
// counting gives -1. Level 3 clears the text, and any other value outside 0 to 2 shows the missing
// text. The on LED lights for any level above 0, the off LED only at 0, and neither at -1.
void TViewForm::RefreshAlarms(const TModuleSet& set) {
  for (size_t i = 0; i < AlarmLabels.size(); ++i) {
    const TAlarmGroup& group = AlarmGroups[i];
    const TVariable* alarm = set.FindVariable(std::string("Alarm ") + group.KeyWord);
    const TVariable* prealarm = set.FindVariable(std::string("pAlarm ") + group.KeyWord);
    int64_t level = -1;
    if (Counts(alarm))
      level = 2 * static_cast<int64_t>(alarm->GetSigned(TVariable::AllBits));
    if (Counts(prealarm) && level < 1)
      level = prealarm->GetSigned(TVariable::AllBits);
    QLabel* label = AlarmLabels[i];
    std::string text = MissingText();
    if (level >= 0 && level <= 2)
      text = GetUiText(group.Levels[level]);
    else if (level == 3)
      text.clear();
    SetDataText(label, text);
    Part(label, "ledon")->setVisible(level > 0);
    Part(label, "ledoff")->setVisible(level == 0);
  }
}

// Reads the Trip Type and Trip Value that DeriveProtectionValues wrote. A type that does not count
// is treated as 0 and shown as "-". A type above TripTypeCount shows the missing text. The value
// text is filled only for types 1 to 6.
void TViewForm::RefreshLastTrip(const TModuleSet& set) {
  std::string info = MissingText();
  uint32_t type = 0;
  const TVariable* tripType = set.FindVariable("Trip Type");
  if (Counts(tripType))
    type = tripType->GetUnsigned(TVariable::AllBits);
  const TVariable* tripValue = set.FindVariable("Trip Value");
  if (Counts(tripValue) && type >= 1 && type <= TripTypeCount)
    info = ShownValue(*tripValue, TripTypes[type - 1].Unit, MeasureNotAvailableText);
  SetDataText(LastTripTypeLabel, type <= TripTypeCount ? GetUiText(TripTypeTexts[type]) : MissingText());
  SetDataText(LastTripInfoLabel, info);
}

// Bar length is a fraction of In, while bar colour compares the current with Ir, or with In when
// Ir is unknown. The Ir marker appears only when In is above zero and Ir is below it.
void TViewForm::RefreshCurrentGauges(TModuleSet& set) {
  const TVariable* inom = set.FindVariable("Inom");
  const TVariable* overload = set.FindVariable("OvLoad Th");
  const double in = ValueOf(inom);
  const double ir = ValueOf(overload);
  // A rated current of 0 or less never divides.
  const bool usableIn = !std::isnan(in) && in > 0;

  QWidget* inomText = Part(CurrentsGaugePanel, "inomtext");
  inomText->setVisible(!std::isnan(in));
  if (inom)
    SetDataText(static_cast<QLabel*>(inomText), "In\n" + ValueText(inom, "A", MeasureNotAvailableText));
  QWidget* irText = Part(CurrentsGaugePanel, "irtext");
  QWidget* irLine = Part(CurrentsGaugePanel, "irline");
  if (irText && irLine) {
    const bool shown = usableIn && !std::isnan(ir) && ir < in;
    irText->setVisible(shown);
    irLine->setVisible(shown);
    if (overload && shown) {
      const QWidget* first = GaugePanels[0];
      // The marker goes where Ir falls along the first gauge. For example, width 440, x 60, Ir 504
      // and In 630 give 412, and the label is then centred there, at 412 - 40 = 372.
      const int x = static_cast<int>(first->width() * ir / in + first->x());
      irLine->move(x, irLine->y());
      SetDataText(static_cast<QLabel*>(irText), "Ir\n" + ShownValue(*overload, "A", MeasureNotAvailableText));
      irText->move(static_cast<int>(x - irText->width() * 0.5), irText->y());
    }
  }
  const double reference = std::isnan(ir) ? in : ir;

  static constexpr const char* Names[] = {"I1", "I2", "I3", "IN"};
  for (size_t i = 0; i < GaugePanels.size(); ++i) {
    QWidget* gauge = GaugePanels[i];
    const TVariable* variable = set.FindVariable(Names[i]);
    double current = ValueOf(variable);
    QWidget* text = Part(gauge, "text");
    text->setVisible(Counts(variable));
    if (variable)
      SetDataText(static_cast<QLabel*>(text), std::isnan(current) ? MissingText() : FormatText("%.0lf A", current));
    // The bar is drawn at most at full width; the text keeps the true current.
    if (usableIn && current > in)
      current = in;
    const int inner = gauge->width() - gauge->property("MarginLeft").toInt() - gauge->property("MarginRight").toInt();
    // For example, an inner width of 432 with a current of 315 against In 630 gives a fraction of
    // 0.5 and a width of 216. A negative current is clamped to zero width.
    const double fraction = usableIn && !std::isnan(current) ? current / in : 0;
    const int width = std::max(0, static_cast<int>(inner * fraction));
    // A ratio up to 0.9 shows the ok bar, above 0.9 and below 1 the prealarm bar, and 1 or more
    // the alarm bar. For example, 480 against Ir 504 gives 0.95, the prealarm bar. With no known
    // ratio, all three bars stay hidden.
    const bool ratioKnown = !std::isnan(current) && !std::isnan(reference) && reference != 0;
    const double r = ratioKnown ? current / reference : NaN;
    const std::pair<const char*, bool> bars[] = {
        {"okbar", ratioKnown && r <= 0.9}, {"prealarmbar", ratioKnown && r > 0.9 && r < 1}, {"alarmbar", ratioKnown && r >= 1}};
    for (const auto& [name, shown] : bars) {
      QWidget* bar = Part(gauge, name);
      bar->setVisible(shown);
      if (shown)
        bar->resize(width, bar->height());
    }
  }
}
