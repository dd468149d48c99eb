// The Measure tab of the list view: tables of energies, powers, voltages, currents,
// frequency and THD, the pulse counters, and the three harmonics bar charts with their
// callout.
#include "pages/automation/View.h"
#include "pages/automation/ViewBuild.h"

#include "common/TextFormat.h"
#include "common/TextRoutines.h"
#include "field/ModelTypes.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"
#include "platform/Clock.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

using namespace viewbuild;

namespace {

// Units of the pulse counters, by their unit index.
constexpr TUiText Sym(const char* symbol) { return {"", "", symbol}; }
// Column headers that carry a section and key with their default text, unlike the bare symbols
// that Sym builds with an empty section and key.
const TUiText Inst{"View", "InstantaneousHeader", "inst"};
const TUiText Avg{"View", "AverageHeader", "avg"};
const TUiText Max{"View", "MaximumHeader", "max"};
const TUiText Min{"View", "MinimumHeader", "min"};

// The object names of one harmonics chart's panel, plot panel, Y-axis label and not-available
// label, and its series names. The series names also form the variable names through HarmonicName.
struct TChartSpec {
  const char* Panel;
  const char* ChartPanel;
  const char* YLabel;
  const char* NaLabel;
  std::vector<std::string> Series;
};
// The position of each spec is the chart index c that BuildHarmonicsCharts, Bar and the Hovered
// callback use. The charts hold 3, 3 and 4 series, and a series index also picks from
// SeriesColours, so no spec may have more series than there are colours.
const TChartSpec ChartSpecs[TViewForm::ChartCount] = {
    {"UHarmonicsPanel", "UChartPanel", "UChartYLabel", "UChartNaLabel", {"U12", "U23", "U31"}},
    {"VHarmonicsPanel", "VChartPanel", "VChartYLabel", "VChartNaLabel", {"V1", "V2", "V3"}},
    {"IHarmonicsPanel", "IChartPanel", "IChartYLabel", "IChartNaLabel", {"I1", "I2", "I3", "IN"}},
};
// The bar colours of the series, as the chart styles give them.
const QColor SeriesColours[] = {QColor(0x2e, 0x86, 0xc1), QColor(0xe6, 0x7e, 0x22), QColor(0x27, 0xae, 0x60),
                                QColor(0x7f, 0x8c, 0x8d)};

// Maps a bar's order index to a harmonic order, taking odd orders only from the third: index 0
// gives 3, 1 gives 5, 2 gives 7.
constexpr int OrderOf(int orderIndex) { return 2 * orderIndex + 3; }

// The name under which the set holds one harmonic variable, for example series "I1" and order 5
// give "H I1 r5".
std::string HarmonicName(const std::string& series, int order) {
  return "H " + series + " r" + std::to_string(order);
}


} // namespace

// Builds every Measure sub-tab and binds variable names to value labels. It must run before
// BuildHarmonicsCharts, which finds the chart panels by the names AddPanel gives here. Labels are
// found by the object names passed to AddTable, so a misspelt name leaves a null label, which
// RefreshCells skips.
void TViewForm::BuildMeasurePanels() {
  // Turns a braced list of object names into the vector form that the table rows take.
  const auto cells = [](std::initializer_list<const char*> names) { return std::vector<const char*>(names); };
  // Energy.
  QWidget* energy = SubTabLayout(MeasureEnergyTabItem);
  // The sum and phase headers are shared by the energy tables and the active, reactive and
  // power-factor tables.
  const std::vector<TUiText> phases = {Sym("Σ"), Sym("L1"), Sym("L2"), Sym("L3")};
  AddTable(energy, "ActiveEnergyTablePanel", "ActiveEnergyTableTitleLabel", {"View", "ActiveEnergy", "Active energy [kWh]"},
           viewbit::Energies,
           {{.Headers = phases},
            {{"View", "PositiveEnergy", "Positive"}, "EaPositiveLabel", {}, cells({"EapLabel", "Ea1pLabel", "Ea2pLabel", "Ea3pLabel"})},
            {{"View", "NegativeEnergy", "Negative"}, "EaNegativeLabel", {}, cells({"EamLabel", "Ea1mLabel", "Ea2mLabel", "Ea3mLabel"})}},
           100);
  AddTable(energy, "ReactiveEnergyTablePanel", "ReactiveEnergyTableTitleLabel",
           {"View", "ReactiveEnergy", "Reactive energy [kvarh]"}, viewbit::Energies,
           {{.Headers = phases},
            {{"View", "PositiveEnergy", "Positive"}, "ErPositiveLabel", {}, cells({"ErpLabel", "Er1pLabel", "Er2pLabel", "Er3pLabel"})},
            {{"View", "NegativeEnergy", "Negative"}, "ErNegativeLabel", {}, cells({"ErmLabel", "Er1mLabel", "Er2mLabel", "Er3mLabel"})}},
           100);
  AddTable(energy, "ApparentEnergyTablePanel", "ApparentEnergyTableTitleLabel",
           {"View", "ApparentEnergy", "Apparent energy [kVAh]"}, viewbit::Energies,
           {{.Headers = phases}, {.Cells = cells({"EsLabel", "Es1Label", "Es2Label", "Es3Label"})}}, 100);
  // Variable names paired by index with energyLabels below, with an empty unit each. The loop runs
  // over EnergyCells.size() and indexes energyLabels, so both lists must keep the same length and
  // order.
  EnergyCells = {{"Ea+", nullptr, ""},  {"Ea-", nullptr, ""},  {"Ea1+", nullptr, ""}, {"Ea1-", nullptr, ""},
                 {"Ea2+", nullptr, ""}, {"Ea2-", nullptr, ""}, {"Ea3+", nullptr, ""}, {"Ea3-", nullptr, ""},
                 {"Er+", nullptr, ""},  {"Er-", nullptr, ""},  {"Er1+", nullptr, ""}, {"Er1-", nullptr, ""},
                 {"Er2+", nullptr, ""}, {"Er2-", nullptr, ""}, {"Er3+", nullptr, ""}, {"Er3-", nullptr, ""},
                 {"Es", nullptr, ""},   {"Es1", nullptr, ""},  {"Es2", nullptr, ""},  {"Es3", nullptr, ""}};
  const char* energyLabels[] = {"EapLabel",  "EamLabel",  "Ea1pLabel", "Ea1mLabel", "Ea2pLabel", "Ea2mLabel", "Ea3pLabel",
                                "Ea3mLabel", "ErpLabel",  "ErmLabel",  "Er1pLabel", "Er1mLabel", "Er2pLabel", "Er2mLabel",
                                "Er3pLabel", "Er3mLabel", "EsLabel",   "Es1Label",  "Es2Label",  "Es3Label"};
  for (size_t i = 0; i < EnergyCells.size(); ++i)
    EnergyCells[i].Label = findChild<QLabel*>(energyLabels[i]);

  // Power: instantaneous per phase, then the averages and maxima of both directions.
  QWidget* power = SubTabLayout(MeasurePowerTabItem);
  // Captions of the second header row of the active and reactive power tables. They use a
  // typographic minus, whereas the variable names in powerCells use an ASCII '-'.
  const std::vector<TUiText> directions = {Sym("avg +"), Sym("avg −"), Sym("max +"), Sym("max −")};
  // Builds a two-block table for a quantity letter q. With q = "P" the labels are PInstLabel to
  // P3InstLabel, then PpAvgLabel, PmAvgLabel, PpMaxLabel and PmMaxLabel. The c_str pointers come
  // from the local array n, so they live only for this call.
  const auto powerTable = [&](const char* panel, const char* title, const TUiText& text, const std::string& q) {
    // The cells are named after the quantity: PInstLabel, P1InstLabel, ..., PpAvgLabel.
    const std::string n[8] = {q + "InstLabel", q + "1InstLabel", q + "2InstLabel", q + "3InstLabel",
                              q + "pAvgLabel", q + "mAvgLabel",  q + "pMaxLabel",  q + "mMaxLabel"};
    AddTable(power, panel, title, text, viewbit::Measures,
             {{.Headers = phases},
              {.Cells = cells({n[0].c_str(), n[1].c_str(), n[2].c_str(), n[3].c_str()})},
              {.Headers = directions},
              {.Cells = cells({n[4].c_str(), n[5].c_str(), n[6].c_str(), n[7].c_str()})}});
  };
  powerTable("ActivePowerTablePanel", "ActivePowerTableTitleLabel", {"View", "ActivePower", "Active power [kW]"}, "P");
  powerTable("ReactivePowerTablePanel", "ReactivePowerTableTitleLabel", {"View", "ReactivePower", "Reactive power [kvar]"}, "Q");
  // Apparent power has a single average and maximum, so its six headers and cells sit in one row
  // instead of two blocks.
  AddTable(power, "ApparentPowerTablePanel", "ApparentPowerTableTitleLabel", {"View", "ApparentPower", "Apparent power [kVA]"},
           viewbit::Measures,
           {{.Headers = {Sym("Σ"), Sym("L1"), Sym("L2"), Sym("L3"), Avg, Max}},
            {.Cells = cells({"SInstLabel", "S1InstLabel", "S2InstLabel", "S3InstLabel", "SAvgLabel", "SMaxLabel"})}});
  AddTable(power, "PowerFactorTablePanel", "PowerFactorTableTitleLabel", {"View", "PowerFactor", "Power factor"},
           viewbit::Measures, {{.Headers = phases}, {.Cells = cells({"PfLabel", "Pf1Label", "Pf2Label", "Pf3Label"})}});
  // Variable name and label object name for each power cell. The label names must match those
  // built by powerTable and written in the two tables above.
  const std::pair<const char*, const char*> powerCells[] = {
      {"P", "PInstLabel"},      {"P1", "P1InstLabel"},    {"P2", "P2InstLabel"},    {"P3", "P3InstLabel"},
      {"avg P+", "PpAvgLabel"}, {"avg P-", "PmAvgLabel"}, {"max P+", "PpMaxLabel"}, {"max P-", "PmMaxLabel"},
      {"Q", "QInstLabel"},      {"Q1", "Q1InstLabel"},    {"Q2", "Q2InstLabel"},    {"Q3", "Q3InstLabel"},
      {"avg Q+", "QpAvgLabel"}, {"avg Q-", "QmAvgLabel"}, {"max Q+", "QpMaxLabel"}, {"max Q-", "QmMaxLabel"},
      {"S", "SInstLabel"},      {"S1", "S1InstLabel"},    {"S2", "S2InstLabel"},    {"S3", "S3InstLabel"},
      {"avg S", "SAvgLabel"},   {"max S", "SMaxLabel"},   {"PF", "PfLabel"},        {"PF1", "Pf1Label"},
      {"PF2", "Pf2Label"},      {"PF3", "Pf3Label"}};
  // Appends rather than assigns, so every run adds a further set of entries to PowerCells.
  for (const auto& [variable, label] : powerCells)
    PowerCells.push_back({variable, findChild<QLabel*>(label), ""});

  // V / A / Hz.
  QWidget* vif = SubTabLayout(MeasureVifTabItem);
  // Each row is captioned Inst, Avg or Max, with the phase-to-phase pairs as columns.
  AddTable(vif, "P2pVoltageTablePanel", "P2pVoltageTableTitleLabel", {"View", "P2PVoltage", "Phase to phase voltage [V]"},
           viewbit::Measures,
           {{.Headers = {Sym("U12"), Sym("U23"), Sym("U31")}},
            {Inst, nullptr, {}, cells({"U12InstLabel", "U23InstLabel", "U31InstLabel"})},
            {Avg, nullptr, {}, cells({"U12AvgLabel", "U23AvgLabel", "U31AvgLabel"})},
            {Max, nullptr, {}, cells({"U12MaxLabel", "U23MaxLabel", "U31MaxLabel"})}},
           60);
  AddTable(vif, "VoltageTablePanel", "VoltageTableTitleLabel", {"View", "Voltage", "Voltage [V]"}, viewbit::Measures,
           {{.Headers = {Sym("V1"), Sym("V2"), Sym("V3")}},
            {Inst, nullptr, {}, cells({"V1InstLabel", "V2InstLabel", "V3InstLabel"})},
            {Avg, nullptr, {}, cells({"V1AvgLabel", "V2AvgLabel", "V3AvgLabel"})},
            {Max, nullptr, {}, cells({"V1MaxLabel", "V2MaxLabel", "V3MaxLabel"})}},
           60);
  AddTable(vif, "CurrentTablePanel", "CurrentTableTitleLabel", {"View", "Current", "Current [A]"}, viewbit::Measures,
           {{.Headers = {Sym("I1"), Sym("I2"), Sym("I3"), Sym("IN"), Sym("Ig")}},
            {Inst, nullptr, {}, cells({"I1InstLabel", "I2InstLabel", "I3InstLabel", "INInstLabel", "IgInstLabel"})},
            {Avg, nullptr, {}, cells({"I1AvgLabel", "I2AvgLabel", "I3AvgLabel", "INAvgLabel", "IgAvgLabel"})},
            {Max, nullptr, {}, cells({"I1MaxLabel", "I2MaxLabel", "I3MaxLabel", "INMaxLabel", "IgMaxLabel"})}},
           60);
  AddTable(vif, "FrequencyTablePanel", "FrequencyTableTitleLabel", {"View", "Frequency", "Frequency [Hz]"},
           viewbit::Measures, {{.Headers = {Inst, Avg, Max}}, {.Cells = cells({"FInstLabel", "FAvgLabel", "FMaxLabel"})}});
  // A lone cell with no header row.
  AddTable(vif, "ResidualCurrentTablePanel", "ResidualCurrentTableTitleLabel",
           {"View", "ResidualCurrent", "Residual current [mA]"}, viewbit::Measures, {{.Cells = cells({"IdInstLabel"})}});
  // Variable-to-label pairs for the voltage, current, frequency and residual current tables above.
  // Ig and Id are separate variables bound to separate labels.
  const std::pair<const char*, const char*> vifCells[] = {
      {"U12", "U12InstLabel"},    {"U23", "U23InstLabel"},    {"U31", "U31InstLabel"},    {"avg U12", "U12AvgLabel"},
      {"avg U23", "U23AvgLabel"}, {"avg U31", "U31AvgLabel"}, {"max U12", "U12MaxLabel"}, {"max U23", "U23MaxLabel"},
      {"max U31", "U31MaxLabel"}, {"V1", "V1InstLabel"},      {"V2", "V2InstLabel"},      {"V3", "V3InstLabel"},
      {"avg V1", "V1AvgLabel"},   {"avg V2", "V2AvgLabel"},   {"avg V3", "V3AvgLabel"},   {"max V1", "V1MaxLabel"},
      {"max V2", "V2MaxLabel"},   {"max V3", "V3MaxLabel"},   {"I1", "I1InstLabel"},      {"I2", "I2InstLabel"},
      {"I3", "I3InstLabel"},      {"IN", "INInstLabel"},      {"Ig", "IgInstLabel"},      {"avg I1", "I1AvgLabel"},
      {"avg I2", "I2AvgLabel"},   {"avg I3", "I3AvgLabel"},   {"avg IN", "INAvgLabel"},   {"avg Ig", "IgAvgLabel"},
      {"max I1", "I1MaxLabel"},   {"max I2", "I2MaxLabel"},   {"max I3", "I3MaxLabel"},   {"max IN", "INMaxLabel"},
      {"max Ig", "IgMaxLabel"},   {"f", "FInstLabel"},        {"avg f", "FAvgLabel"},     {"max f", "FMaxLabel"},
      {"Id", "IdInstLabel"}};
  for (const auto& [variable, label] : vifCells)
    VifCells.push_back({variable, findChild<QLabel*>(label), ""});

  // THD.
  QWidget* thd = SubTabLayout(MeasureThdTabItem);
  // The THD tables are bound to the viewbit::Thd group, apart from the power tables'
  // viewbit::Measures.
  AddTable(thd, "ThdP2pVoltageTablePanel", "ThdP2pVoltageTableTitleLabel", {"View", "ThdP2PVoltage", "Chained voltage THD [%]"},
           viewbit::Thd,
           {{.Headers = {Sym("U12"), Sym("U23"), Sym("U31"), Min, Max}},
            {.Cells = cells({"ThdU12InstLabel", "ThdU23InstLabel", "ThdU31InstLabel", "ThdUMinLabel", "ThdUMaxLabel"})}});
  AddTable(thd, "ThdVoltageTablePanel", "ThdVoltageTableTitleLabel", {"View", "ThdVoltage", "Voltage THD [%]"}, viewbit::Thd,
           {{.Headers = {Sym("V1"), Sym("V2"), Sym("V3")}}, {.Cells = cells({"ThdV1Label", "ThdV2Label", "ThdV3Label"})}});
  AddTable(thd, "ThdCurrentTablePanel", "ThdCurrentTableTitleLabel", {"View", "ThdCurrent", "Current THD [%]"}, viewbit::Thd,
           {{.Headers = {Sym("I1"), Sym("I2"), Sym("I3"), Sym("IN")}},
            {.Cells = cells({"ThdI1InstLabel", "ThdI2InstLabel", "ThdI3InstLabel", "ThdINInstLabel"})},
            {.Headers = {Sym("min I"), Sym("max I"), Sym("min IN"), Sym("max IN")}},
            {.Cells = cells({"ThdIMinLabel", "ThdIMaxLabel", "ThdINMinLabel", "ThdINMaxLabel"})}});
  // THD variable names use a "THD ", "THDmin " or "THDmax " prefix. Their labels come from the
  // three THD tables just built.
  const std::pair<const char*, const char*> thdCells[] = {
      {"THD U12", "ThdU12InstLabel"}, {"THD U23", "ThdU23InstLabel"},   {"THD U31", "ThdU31InstLabel"},
      {"THDmin U", "ThdUMinLabel"},   {"THDmax U", "ThdUMaxLabel"},     {"THD V1", "ThdV1Label"},
      {"THD V2", "ThdV2Label"},       {"THD V3", "ThdV3Label"},         {"THD I1", "ThdI1InstLabel"},
      {"THD I2", "ThdI2InstLabel"},   {"THD I3", "ThdI3InstLabel"},     {"THD IN", "ThdINInstLabel"},
      {"THDmin I", "ThdIMinLabel"},   {"THDmin IN", "ThdINMinLabel"},   {"THDmax I", "ThdIMaxLabel"},
      {"THDmax IN", "ThdINMaxLabel"}};
  for (const auto& [variable, label] : thdCells)
    ThdCells.push_back({variable, findChild<QLabel*>(label), ""});

  // Harmonics: three chart panels, filled by BuildHarmonicsCharts.
  QWidget* harmonics = SubTabLayout(MeasureHarmonicsTabItem);
  // Assumes SubTabLayout gives the widget a QVBoxLayout; any other layout makes the cast null and
  // this call dereferences it.
  qobject_cast<QVBoxLayout*>(harmonics->layout())->setSpacing(4);
  // Creates one empty panel per chart spec, named spec.Panel, in the viewbit::Harmonics group.
  // BuildHarmonicsCharts later fills each with its plot, labels and bars.
  for (const TChartSpec& spec : ChartSpecs)
    AddPanel(harmonics, spec.Panel, viewbit::Harmonics, 164, "PanelChartStyle");

  // Pulse energy.
  QWidget* pulses = SubTabLayout(MeasurePulseEnergyTabItem);
  // The pulse counters are in the viewbit::States group, not Measures, so they come in with the
  // states.
  AddTable(pulses, "PulseEnergyTablePanel", "PulseEnergyTableTitleLabel", {"View", "PulseEnergy", "Energy"}, viewbit::States,
           {{.Headers = {Sym("1"), Sym("2"), Sym("3")}}, {.Cells = cells({"En1Label", "En2Label", "En3Label"})}});
  // Counter n is read from the label "En" followed by n + 1 and "Label", matching the cells of the
  // table above.
  for (size_t n = 0; n < 3; ++n)
    PulseEnergyLabels[n] = findChild<QLabel*>(("En" + std::to_string(n + 1) + "Label").c_str());

  // The callout over the harmonics bars.
  ChartCalloutPanel = new QFrame(Root());
  // A single callout on the root widget serves all three charts and is moved beside whichever bar
  // is hovered.
  ChartCalloutPanel->setObjectName("ChartCalloutPanel");
  SetStyleLookup(ChartCalloutPanel, "CalloutPanelChartStyle");
  ChartCalloutPanel->setGeometry(0, 0, 140, 30);
  // ChartCalloutTimerTimer reads CalloutPointerWidth when placing the callout. It rewrites
  // CalloutOffset as +10 or -10 depending on the side the pointer sits on.
  ChartCalloutPanel->setProperty("CalloutPointerWidth", 20);
  ChartCalloutPanel->setProperty("CalloutOffset", 10);
  // The label fills the whole 140 by 30 callout.
  ChartCalloutLabel = AddValueLabel(ChartCalloutPanel, "ChartCalloutLabel", {0, 0, 140, 30});
  SetStyleLookup(ChartCalloutLabel, "LabelCalloutStyle");
  // The callout stays hidden until a hover timer or a refresh shows it for a bar with a hint.
  ChartCalloutPanel->hide();
}

// Puts the plot, axis labels and bar records into each chart panel and starts each scale at 10 %.
void TViewForm::BuildHarmonicsCharts() {
  for (size_t c = 0; c < Charts.size(); ++c) {
    const TChartSpec& spec = ChartSpecs[c];
    THarmonicsChart& chart = Charts[c];
    // Relies on BuildMeasurePanels having already created the panel with this name.
    auto* panel = findChild<QFrame*>(spec.Panel);
    chart.SeriesNames = spec.Series;
    THarmonicsChartSpec plot;
    plot.Parent = panel;
    // Series k takes colour k, so the series order of the spec fixes the legend colours.
    for (size_t k = 0; k < spec.Series.size(); ++k) {
      plot.Series.append(ToQString(spec.Series[k]));
      plot.Colours.push_back(SeriesColours[k]);
    }
    // Order captions H3, H5 and so on, from OrderOf.
    for (int j = 0; j < HarmonicOrders; ++j)
      plot.Orders.append("H" + QString::number(OrderOf(j)));
    // The chart index comes from the chart's address within Charts, so Charts must never move its
    // elements after this. Bar returns null for an index out of range, and ChartBarMouseEnter
    // ignores a null bar.
    plot.Hovered = [this, &chart](bool entered, int series, int orderIndex) {
      TChartBar* bar = Bar(static_cast<int>(&chart - Charts.data()), orderIndex, series);
      if (entered)
        ChartBarMouseEnter(bar);
      else
        ChartBarMouseLeave(bar);
    };
    // The plot may fail to build. The chart then keeps only its labels and bar records,
    // RefreshChart skips every plot call, and the callout stays hidden.
    chart.Plot = MakeHarmonicsChart(plot);
    if (chart.Plot) {
      chart.Plot->Panel()->setObjectName(spec.ChartPanel);
      // Leaves the left 44 pixels for the Y-axis label and a 2-pixel margin on the other edges.
      chart.Plot->Panel()->setGeometry(44, 2, PanelWidth - 48, panel->height() - 4);
    }
    // The Y label shows the current scale, for example "10 %".
    chart.YLabel =
        AddLabel(panel, spec.YLabel, {2, 4, 42, 18}, TLabelLook().Aligned(Qt::AlignRight | Qt::AlignVCenter));
    SetStyleLookup(chart.YLabel, "LabelChartAxisStyle");
    // Appears in RefreshChart only when the chart is unavailable.
    chart.NaLabel = AddLabel(panel, spec.NaLabel, {120, 60, 300, 24},
                             TLabelLook().Aligned(Qt::AlignCenter)); // over the plot, clear of the legend
    SetStyleLookup(chart.NaLabel, "LabelChartNaStyle");
    BindUiText(chart.NaLabel, {"Common", "DataNotAvailable", "Data not available"});
    chart.NaLabel->hide();

    // The bars, order-major.
    for (int j = 0; j < HarmonicOrders; ++j) {
      // The bar of order index j and series k lands at j * series count + k, which is what Bar
      // computes. For the current chart, order index 2 and series 1 give 9.
      for (size_t k = 0; k < spec.Series.size(); ++k) {
        auto bar = std::make_unique<TChartBar>();
        bar->Chart = &chart;
        bar->OrderIndex = j;
        bar->SeriesIndex = static_cast<int>(k);
        chart.Bars.push_back(bar.get());
        // OwnedBars owns the bars; chart.Bars and ChartCalloutBar hold plain pointers into it.
        OwnedBars.push_back(std::move(bar));
      }
    }
    // Dated 10000 ms in the past, so a smaller first maximum replaces the 10 % scale at once
    // whenever ScaleHoldMs is under 10000.
    chart.Scale = 10;
    chart.YLabel->setText("10 %");
    chart.ScaleTick = platform::TickMs() - 10000;
  }
}

// Returns null instead of throwing for an order or series index past the chart's bars. `at` still
// throws for a bad chart index.
TViewForm::TChartBar* TViewForm::Bar(int chart, int orderIndex, int seriesIndex) const {
  const THarmonicsChart& c = Charts.at(static_cast<size_t>(chart));
  const size_t index = static_cast<size_t>(orderIndex) * c.SeriesNames.size() + static_cast<size_t>(seriesIndex);
  return index < c.Bars.size() ? c.Bars[index] : nullptr;
}

// FindVariable may return null, and ValueText then gets MissingText as its fallback. Cells whose
// label was not found are skipped.
void TViewForm::RefreshCells(const TModuleSet& set, const TCells& cells) const {
  for (const TCell& cell : cells) {
    if (!cell.Label)
      continue;
    const TVariable* variable = set.FindVariable(cell.Variable);
    SetDataText(cell.Label, ValueText(variable, cell.Unit, MissingText()));
  }
}

// Only while the Measure tab is shown, and only the sub-tab in view, so hidden tables cost no
// formatting.
void TViewForm::RefreshMeasurePanels(TModuleSet& set) {
  if (!IsTabItemShown(MeasureTabItem))
    return;
  QWidget* selected = MeasureTabControl->currentWidget();
  if (selected == MeasureEnergyTabItem)
    RefreshCells(set, EnergyCells);
  else if (selected == MeasurePowerTabItem)
    RefreshCells(set, PowerCells);
  else if (selected == MeasureVifTabItem)
    RefreshCells(set, VifCells);
  else if (selected == MeasureThdTabItem)
    RefreshCells(set, ThdCells);
  else if (selected == MeasurePulseEnergyTabItem)
    RefreshPulseCounters(set);
  else if (selected == MeasureHarmonicsTabItem)
    RefreshHarmonics(set);
}

// Counters are numbered from 1 to match the table headers and the label names.
void TViewForm::RefreshPulseCounters(const TModuleSet& set) {
  for (size_t n = 0; n < PulseEnergyLabels.size(); ++n)
    SetDataText(PulseEnergyLabels[n], PulseEnergyText(set, static_cast<int>(n + 1), ListPulseUnitCount, MissingText()));
}

void TViewForm::RefreshHarmonics(const TModuleSet& set) {
  for (THarmonicsChart& chart : Charts)
    RefreshChart(set, chart);
}

void TViewForm::RefreshChart(const TModuleSet& set, THarmonicsChart& chart) {
  // The scan stops at the first variable that makes the chart unavailable.
  double maximum = 0;
  // Counts the variables that Counts accepts; with none the chart is unavailable.
  int valid = 0;
  bool unavailable = false;
  for (int j = 0; j < HarmonicOrders && !unavailable; ++j) {
    for (const std::string& series : chart.SeriesNames) {
      const TVariable* variable = set.FindVariable(HarmonicName(series, OrderOf(j)));
      if (Counts(variable)) {
        ++valid;
        if (std::isfinite(variable->GetReal()))
          maximum = std::max(maximum, variable->GetReal());
      }
      // A variable that exists but has not read successfully blanks the whole chart. A variable
      // the set lacks does not.
      if (variable && variable->GetReadState() != commstate::Succeeded) {
        unavailable = true;
        break;
      }
    }
  }
  // The maximum is kept at 1 or more, so the scale never falls below 1 %.
  maximum = std::max(maximum, 1.0);
  unavailable = unavailable || valid == 0;

  const uint32_t now = platform::TickMs();
  // While unavailable, the scale follows the raw maximum, and the tick is set back so that the
  // next available refresh may pick a new scale.
  if (unavailable) {
    chart.ScaleTick = now - 10000;
    chart.Scale = maximum;
  } else if (maximum > chart.Scale || (maximum < chart.Scale && static_cast<uint32_t>(now - chart.ScaleTick) > ScaleHoldMs)) {
    chart.ScaleTick = now;
    chart.Scale = RoundUpToNiceNumber(maximum);
  }
  chart.NaLabel->setVisible(unavailable);
  // The label shows the scale truncated to a whole number.
  chart.YLabel->setText(QString::number(static_cast<long long>(chart.Scale)) + " %");
  if (chart.Plot)
    chart.Plot->SetScale(chart.Scale);

  for (TChartBar* bar : chart.Bars) {
    const std::string& series = chart.SeriesNames[static_cast<size_t>(bar->SeriesIndex)];
    const int order = OrderOf(bar->OrderIndex);
    const TVariable* variable = set.FindVariable(HarmonicName(series, order));
    if (Counts(variable) && !unavailable && std::isfinite(variable->GetReal())) {
      // A bar is clipped at the top of the scale, while its hint keeps the real value.
      bar->Value = std::min(variable->GetReal(), chart.Scale);
      bar->Hint = ToQString("H" + std::to_string(order) + "/" + series + ": " +
                            ShownValue(*variable, "%", MeasureNotAvailableText));
      // Re-places the callout at once, because the bar top it points at has moved.
      if (bar == ChartCalloutBar)
        ChartCalloutTimerTimer();
    } else {
      bar->Value = 0;
      bar->Hint.clear();
      // The callout hides, but ChartCalloutBar stays set. A later refresh that gives the bar data
      // again shows the callout through ChartCalloutTimerTimer.
      if (bar == ChartCalloutBar) {
        ChartCalloutPanel->hide();
        ChartCalloutTimer->Stop();
      }
    }
    if (chart.Plot)
      chart.Plot->SetBar(bar->SeriesIndex, bar->OrderIndex, bar->Value);
  }
}

// The callout is not shown here but when ChartCalloutTimer fires, and only if the pointer has not
// left by then.
void TViewForm::ChartBarMouseEnter(TChartBar* bar) {
  if (!bar)
    return;
  ChartCalloutBar = bar;
  ChartCalloutTimer->Start();
}

// Clearing the bar first makes a timer already due hide the callout instead of showing it.
void TViewForm::ChartBarMouseLeave(TChartBar* /*bar*/) {
  ChartCalloutBar = nullptr;
  HideCallout();
}

// Returns true only when an open callout was closed, and false while it is hidden.
bool TViewForm::CloseOnEscape() {
  if (ChartCalloutPanel->isHidden())
    return false;
  ChartBarMouseLeave(ChartCalloutBar);
  return true;
}

// Stops the timer before hiding, so a pending tick cannot show the callout again.
void TViewForm::HideCallout() {
  ChartCalloutTimer->Stop();
  ChartCalloutPanel->hide();
}

// Stops its own timer, so the callout is placed once per hover. Refreshes call this directly to
// re-place it.
void TViewForm::ChartCalloutTimerTimer() {
  ChartCalloutTimer->Stop();
  TChartBar* bar = ChartCalloutBar;
  if (!bar) {
    HideCallout();
    return;
  }
  THarmonicsChart& chart = *bar->Chart;
  if (!chart.Plot) {
    HideCallout();
    return;
  }
  // The anchor: the top of the bar's filled part, in the chart panel's coordinates.
  QWidget* panel = chart.Plot->Panel();
  const QPoint inPanel = chart.Plot->BarTop(bar->SeriesIndex, bar->OrderIndex, bar->Value);
  const QPoint anchor = panel->mapTo(Root(), inPanel);

  const int width = ChartCalloutPanel->width();
  const int pointerWidth = ChartCalloutPanel->property("CalloutPointerWidth").toInt();
  int offset = 10;
  int left = 0;
  // Flips the pointer to the right end when the callout would run past the panel's right edge.
  // With width 140 and pointer 20 it flips when the bar top's x is over panel width minus 120. It
  // then starts 120 pixels left of the anchor; otherwise it starts 20 pixels left.
  if (width - pointerWidth / 2 - 10 + inPanel.x() > panel->width()) {
    offset = -10;
    left = anchor.x() - (width - pointerWidth / 2 + offset);
  } else {
    left = anchor.x() - offset - pointerWidth / 2;
  }
  // The sign written back tells which end the pointer sits on.
  ChartCalloutPanel->setProperty("CalloutOffset", offset);
  // The callout's bottom edge sits on the bar top.
  ChartCalloutPanel->move(left, anchor.y() - ChartCalloutPanel->height());
  SetDataText(ChartCalloutLabel, ToStdString(bar->Hint));
  // A bar with an empty hint, such as one with no valid value, keeps the callout hidden.
  ChartCalloutPanel->setVisible(!bar->Hint.isEmpty());
  // Raised so that it stays above the chart panels it overlaps.
  ChartCalloutPanel->raise();
}
