/*
 * Builds the state-module dialog from constant tables. Categories gives the main-tab category
 * panels and their tabs, ConfigPanels the configuration panels (the first two on the main tab, the
 * rest in pairs on the category tabs), and LegendRows the LED legend below the tabs. The
 * constructor creates the icon path objects and lays out the panels. RootApplyResource then fills
 * in colours, icons, LEDs and terminals, and ApplyUiTexts sets the texts; each later step finds
 * widgets by the names the earlier ones gave. Execute hands the code to the base class's
 * ExecuteWith.
 */
#include "pages/commissioning/UnivStsM.h"

#include <QLabel>
#include <QRadioButton>

using namespace univ;

namespace {

// A main-tab category: its panel, colour brush, icon path object and drawing, tab name and text.
struct TCategory {
  const char* Panel;
  const char* Colour;
  const char* Icon;
  TIconDrawing Drawing;
  const char* Tab;
  const char* TextKey;
  const char* Text;
};
// In tab order: category i opens tab i + 1.
constexpr TCategory Categories[] = {
    {"GenericInputCategoryPanel", "color1", "GenericInputPathObject", idInputs, "GenericInputTabItem",
     "GenericInput", "Generic\ninput"},
    {"BreakerStateCategoryPanel", "color2", "BreakerStatePathObject", idBreaker, "BreakerStateTabItem",
     "BreakerState", "Breaker\nstate"},
    {"ContactorStateCategoryPanel", "color3", "ContactorStatePathObject", idContactor, "ContactorStateTabItem",
     "ContactorState", "Contactor\nlatching\nrelay"},
    {"BreakerPositionCategoryPanel", "color4", "BreakerPositionPathObject", idPosition, "BreakerPositionTabItem",
     "BreakerPosition", "Breaker\nposition\n(ACB)"},
    {"SpringStateCategoryPanel", "color5", "SpringStatePathObject", idSpring, "SpringStateTabItem", "SpringState",
     "Spring\nstate\n(ACB)"},
};

// Leds: the LED code of the panel's legend.
constexpr TConfigPanel ConfigPanels[] = {
    {"DsConfigPanel", "color6", "DefaultSettingsPathObject", DefaultSettingsCode, 0, 0, "DefaultSettings",
     "Default\nsettings"},
    {"GtConfigPanel", "color7", "GeneralTrippedPathObject", 5, 0, 0, "GeneralTripped", "General\ntripped"},
    {"Gi1ConfigPanel", "color1", nullptr, 1, 1, 0x321111, "GenericInput1", "Generic\nmodule"},
    {"Gi2ConfigPanel", "color1", nullptr, 2, 1, 0x321000, "GenericInput2", "Generic\nmodule"},
    {"Bs4ConfigPanel", "color2", nullptr, 4, 2, 0x321121, "BreakerState4", "Open/\nclosed/\ntripped"},
    {"Bs12ConfigPanel", "color2", nullptr, 12, 2, 0x321121, "BreakerState12", "Open/\nclosed/\ntripped"},
    {"Cs6ConfigPanel", "color3", nullptr, 6, 3, 0x321101, "ContactorState6", "Contactors\nand\nrelays"},
    {"Cs14ConfigPanel", "color3", nullptr, 14, 3, 0x321101, "ContactorState14", "Contactors\nand\nrelays"},
    {"Bp3ConfigPanel", "color4", nullptr, 3, 4, 0x321111, "BreakerPosition3", "Insert/\ndrown-out/\ntest"},
    {"Bp11ConfigPanel", "color4", nullptr, 11, 4, 0x321111, "BreakerPosition11", "Insert/\ndrown-out/\ntest"},
    {"Ss7ConfigPanel", "color5", nullptr, 7, 5, 0x213110, "SpringState7", "Ready to close\ncharged"},
    {"Ss15ConfigPanel", "color5", nullptr, 15, 5, 0x213110, "SpringState15", "Ready to close\ncharged"},
};
constexpr int FirstTabPanel = 2; // the panels before it are on the main tab

struct TLegendRow {
  const char* Path;
  const char* Text;
  int LedStyle;
  const char* TextKey;
  const char* English;
};
constexpr TLegendRow LegendRows[] = {
    {"LedLegendOnPath", "LedLegendOnText", lsOn, "LegendLedOn", "Led ON"},
    {"LedLegendOffPath", "LedLegendOffText", lsOff, "LegendLedOff", "Led OFF"},
    {"LedLegendBlinkPath", "LedLegendBlinkText", lsBlink, "LegendLedBlink", "Flashing led"},
};

} // namespace

// Tab 0 is the main tab; tabs 1 to 5 follow the order of Categories.
TUnivStateModuleConfigForm::TUnivStateModuleConfigForm()
    : TUnivConfigFormBase("UnivStateModuleConfigForm",
                          {"MainTabItem", Categories[0].Tab, Categories[1].Tab, Categories[2].Tab, Categories[3].Tab,
                           Categories[4].Tab}) {
  for (const TCategory& category : Categories)
    new TUnivPathObject(this, category.Icon, IconPath(category.Drawing));
  // These two names are the icons of ConfigPanels entries 0 and 1, the only panels that have an
  // icon.
  new TUnivPathObject(this, "DefaultSettingsPathObject", IconPath(idDefault));
  new TUnivPathObject(this, "GeneralTrippedPathObject", IconPath(idTripped));
  BuildMainTab();
  BuildConfigTabs();
  BuildLedLegend();
  RootApplyResource();
  ApplyUiTexts();
}

void TUnivStateModuleConfigForm::BuildMainTab() {
  auto* layout = new QWidget(Tab(0));
  layout->setObjectName("MainLayout");
  layout->setGeometry(0, 0, TabArea.width(), TabArea.height());
  // Five category columns, then default settings over general tripped.
  constexpr int CellWidth = 130;
  constexpr int CellHeight = 258;
  // Six columns of 130 pixels (780 in all) are centred in the tab area, and each panel is inset by
  // 4 pixels on every side.
  const int left = (TabArea.width() - 6 * CellWidth) / 2;
  const int top = (TabArea.height() - CellHeight) / 2;
  int column = 0;
  for (const TCategory& category : Categories)
    AddPanel(layout, category.Panel, {left + column++ * CellWidth + 4, top + 4, CellWidth - 8, CellHeight - 8},
             psCategory);
  // The sixth column holds two panels of (258 - 16) / 2 = 121 pixels; the lower one starts at top
  // + 133 and ends at top + 254, level with the category panels.
  const int half = (CellHeight - 16) / 2;
  AddPanel(layout, ConfigPanels[0].Panel, {left + column * CellWidth + 4, top + 4, CellWidth - 8, half}, psSimple);
  AddPanel(layout, ConfigPanels[1].Panel, {left + column * CellWidth + 4, top + 12 + half, CellWidth - 8, half},
           psSimple);
}

void TUnivStateModuleConfigForm::BuildConfigTabs() {
  constexpr int PanelWidth = 300;
  // Two 300 pixel panels with a 20 pixel gap, 620 pixels in all, are centred horizontally.
  const int left = (TabArea.width() - 2 * PanelWidth - 20) / 2;
  for (size_t i = FirstTabPanel; i < std::size(ConfigPanels); ++i) {
    const TConfigPanel& entry = ConfigPanels[i];
    // Panels alternate left and right by their index counted from FirstTabPanel: Gi1 goes left,
    // Gi2 right, then Bs4 left on the next tab.
    const int second = static_cast<int>(i - FirstTabPanel) % 2;
    AddPanel(Tab(entry.Tab), entry.Panel, {left + second * (PanelWidth + 20), 20, PanelWidth, 190}, psState);
  }
}

void TUnivStateModuleConfigForm::BuildLedLegend() {
  LedLegendLayout = new QWidget(Background);
  LedLegendLayout->setObjectName("LedLegendLayout");
  // Anchored to the bottom left of the tab area; three rows of 20 pixels fit its 62 pixel height.
  LedLegendLayout->setGeometry(TabArea.left() + 6, TabArea.bottom() - 64, 170, 62);
  int row = 0;
  for (const TLegendRow& legend : LegendRows) {
    auto* led = new TUnivLed(LedLegendLayout, legend.Path);
    led->move(2, 2 + row * 20);
    AddLabel(LedLegendLayout, legend.Text, {24, row * 20, 146, 20}, TLabelLook().Sized(12));
    ++row;
  }
}

void TUnivStateModuleConfigForm::RootApplyResource() {
  // Each category panel gets the number of the tab it opens, i + 1.
  for (size_t i = 0; i < std::size(Categories); ++i)
    SetUpCategoryPanel(findChild<QWidget*>(Categories[i].Panel), Categories[i].Colour, static_cast<int>(i) + 1,
                       findChild<TUnivPathObject*>(Categories[i].Icon));
  for (const TConfigPanel& entry : ConfigPanels) {
    auto* panel = findChild<QWidget*>(entry.Panel);
    // Replica panels (a code with bit 3 set, such as 12 as the replica of 4) use the brush with
    // its alpha scaled to 80 percent, so an opaque colour gets alpha 204.
    const bool replica = IsStateReplica(entry.Code);
    QColor colour = StyleColour(entry.Colour);
    if (replica)
      colour = ArgbColour(ScaleAlpha(colour.rgba(), 80));
    SetUpConfigPanelParts(panel, colour, entry.Icon ? findChild<TUnivPathObject*>(entry.Icon) : nullptr, entry.Code,
                          entry.Tab, acState, HasLedLegend(entry.Leds) ? entry.Leds : 0);
    if (auto* mark = Part<QLabel>(panel, "replica"))
      mark->setVisible(replica);
    // Decodes every LED even without a legend, so the terminals still show: 0x213110 gives styles
    // off, on, on and labels X3, X1, X2. Parts that a panel lacks are skipped.
    for (int i = 0; i < LedCount; ++i) {
      const TLed led = DecodeLed(entry.Leds, i);
      if (auto* shape = Part<TUnivLed>(panel, qPrintable(QStringLiteral("led%1").arg(i + 1)))) {
        shape->SetShape(led.Style);
        // LED fills go by position: red, yellow and green for LEDs 1 to 3.
        shape->SetFill(StyleColour(LedBrushes[static_cast<size_t>(i)]));
      }
      if (auto* label = Part<QLabel>(panel, qPrintable(QStringLiteral("label%1").arg(i + 1))))
        label->setText(QStringLiteral("X%1").arg(led.Terminal));
    }
  }
  // Every legend row's shape and its label's text take the same "legend" colour.
  const QColor legend = StyleColour("legend");
  for (const TLegendRow& row : LegendRows) {
    auto* path = findChild<TUnivLed*>(row.Path);
    path->SetShape(row.LedStyle);
    path->SetFill(legend);
    findChild<QLabel*>(row.Text)->setStyleSheet(QStringLiteral("color: %1;").arg(legend.name()));
  }
}

int TUnivStateModuleConfigForm::Execute(int code) { return ExecuteWith(code, nullptr, 0); }

// Tab 0 and any tab outside 1 to 5 get the general state-module title.
QString TUnivStateModuleConfigForm::TabTitle(int tab) const {
  switch (tab) {
  case 1:
    return UnivText("GenericInputTitle", "Generic input module configuration");
  case 2:
    return UnivText("BreakerStateTitle", "Breaker state module configuration");
  case 3:
    return UnivText("ContactorStateTitle", "Contactor state module configuration");
  case 4:
    return UnivText("BreakerPositionTitle", "Breaker position module configuration");
  case 5:
    return UnivText("SpringStateTitle", "Spring state module configuration");
  default:
    return UnivText("StateTitle", "Universal state module configuration");
  }
}

// The LED legend shows only on the category tabs, not on the main tab.
void TUnivStateModuleConfigForm::TabShown(int tab) { LedLegendLayout->setVisible(tab != 0); }

void TUnivStateModuleConfigForm::ApplyUiTexts() {
  for (const TCategory& category : Categories) {
    auto* panel = findChild<QWidget*>(category.Panel);
    SetPanelText(panel, "text", UnivText(category.TextKey, category.Text));
    SetPanelText(panel, "selectbutton", UnivText("SelectButton", "Select"));
  }
  for (const TConfigPanel& entry : ConfigPanels) {
    auto* panel = findChild<QWidget*>(entry.Panel);
    const QString text = UnivText(entry.TextKey, entry.Text);
    // Main-tab panels (tab 0) carry only a text; the tab panels also get a caption, the replica
    // mark and the About button.
    if (entry.Tab == 0) {
      SetPanelText(panel, "text", text);
      continue;
    }
    SetConfigPanelCaption(panel, text);
    SetPanelText(panel, "replica", UnivText("Replica", "REPLICA"));
    SetPanelText(panel, "aboutbutton", UnivText("AboutButton", "About"));
  }
  for (const TLegendRow& row : LegendRows)
    findChild<QLabel*>(row.Text)->setText(UnivText(row.TextKey, row.English));
  TUnivConfigFormBase::ApplyUiTexts();
}
