/*
 * Universal command module configuration dialog. Its main tab holds three category panels and a
 * default-settings panel. The breaker and contactor tabs hold fixed configuration panels. On the
 * generic tab, four two-way relay options build a word that maps to a configuration code. The
 * constructor creates the icon path objects first, so that RootApplyResource can find them by
 * name. It then builds the tabs, connects the panels through the base class and applies the texts.
 * Execute stores the preset code and runs the base ExecuteWith with the hidden GcRadioButton as
 * provisional choice, so a code found on no panel opens the generic tab with options set from the
 * preset.
 */
#include "pages/commissioning/UnivCmdM.h"

#include "shell/ExceptionGuard.h"
#include "shell/MessageBox.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using namespace univ;

namespace {

// These values must match the order of the tab names passed to the base constructor.
enum TCommandTab : int { ctMain = 0, ctGeneric = 1, ctBreaker = 2, ctContactor = 3 };

struct TCategory {
  const char* Panel;
  const char* Colour;
  const char* Icon;
  int Tab;
  const char* TextKey;
  const char* Text;
};
// One entry per category tab; clicking a category panel opens the entry's Tab.
constexpr TCategory Categories[] = {
    {"GenericCommandCategoryPanel", "color1", "GenericCommandPathObject", ctGeneric, "GenericCommand",
     "Generic\ncommand"},
    {"BreakerCommandCategoryPanel", "color2", "BreakerCommandPathObject", ctBreaker, "BreakerCommand",
     "Breaker\ncommand"},
    {"ContactorCommandCategoryPanel", "color3", "ContactorCommandPathObject", ctContactor, "ContactorCommand",
     "Contactor\ncommand"},
};

// Leds: bit 0 paints LED 1 red, bit 1 LED 2; a clear bit paints green.
constexpr TConfigPanel ConfigPanels[] = {
    {"DsConfigPanel", "color6", "DefaultSettingsPathObject", DefaultSettingsCode, ctMain, 0, nullptr, nullptr},
    {"GcConfigPanel", "color1", nullptr, 0, ctGeneric, 0, nullptr, nullptr},
    {"Bc12ConfigPanel", "color2", nullptr, 12, ctBreaker, 0, "BreakerCommand12", "Hold\nindipendent"},
    {"Bc13ConfigPanel", "color2", nullptr, 13, ctBreaker, 0, "BreakerCommand13", "Impulsive\nindipendent"},
    {"Bc14ConfigPanel", "color2", nullptr, 14, ctBreaker, 0, "BreakerCommand14", "Impulsive\nlocked"},
    {"Bc15ConfigPanel", "color2", nullptr, 15, ctBreaker, 2, "BreakerCommand15", "Hold\nlocked"},
    {"Cc3ConfigPanel", "color3", nullptr, 3, ctContactor, 0, "ContactorCommand3", "Relay"},
    {"Cc4ConfigPanel", "color3", nullptr, 4, ctContactor, 0, "ContactorCommand4", "Contactor"},
};

// Buttons[0] is the choice for a clear bit and Buttons[1] for a set bit. Option i owns bit 4 * i
// of the generic-command word.
struct TOption {
  const char* Label;
  const char* Group;
  std::array<const char*, 2> Buttons;
  const char* TextKey;
  const char* HintKey;
  const char* Text;
};
// Row order fixes each option's bit. ApplyUiTexts indexes the same rows with roRelaysRelation,
// roRelayCommand, roRelay1 and roRelay2, so the order must follow those constants.
constexpr TOption Options[RelayOptionCount] = {
    {"GcRelaysRelationLabel", "RelaysRelation", {"GcRelaysIndipendentRadioButton", "GcRelaysLockedRadioButton"},
     "GcRelaysRelation", "GcRelaysRelationHint", "Relays relation"},
    {"GcRelayCommandLabel", "RelayCommand", {"GcRelayCommandHoldRadioButton", "GcRelayCommandImpulsiveRadioButton"},
     "GcRelayCommand", "GcRelayCommandHint", "Command relay 1-2"},
    {"GcRelay1Label", "Relay1", {"GcRelay1NoRadioButton", "GcRelay1NcRadioButton"}, "GcRelay1", "GcRelay1Hint",
     "Relay 1"},
    {"GcRelay2Label", "Relay2", {"GcRelay2NoRadioButton", "GcRelay2NcRadioButton"}, "GcRelay2", "GcRelay2Hint",
     "Relay 2"},
};

// The LEDs of the generic-command panel when the options are unsupported.
const QColor NeutralLedFill(0xD0, 0xD0, 0xD0);

} // namespace

TUnivCommandModuleConfigForm::TUnivCommandModuleConfigForm()
    : TUnivConfigFormBase("UnivCommandModuleConfigForm",
                          {"MainTabItem", "GenericCommandTabItem", "BreakerCommandTabItem", "ContactorCommandTabItem"}) {
  new TUnivPathObject(this, "GenericCommandPathObject", IconPath(idCommand));
  new TUnivPathObject(this, "BreakerCommandPathObject", IconPath(idBreaker));
  new TUnivPathObject(this, "ContactorCommandPathObject", IconPath(idContactor));
  new TUnivPathObject(this, "DefaultSettingsPathObject", IconPath(idDefault));
  // Entry 0 of GenericCommands gets no icon. The others are named "Gc<code>PathObject" so
  // GenericCommandRadioButtonChange can find them by code.
  for (size_t i = 1; i < GenericCommands.size(); ++i)
    new TUnivPathObject(this, qPrintable(QString::asprintf("Gc%dPathObject", GenericCommands[i].Code)),
                        GenericCommandPath(GenericCommands[i].Word));
  BuildMainTab();
  BuildGenericCommandTab();
  BuildConfigTabs();
  RootApplyResource();
  ApplyUiTexts();
}

void TUnivCommandModuleConfigForm::BuildMainTab() {
  auto* layout = new QWidget(Tab(ctMain));
  layout->setObjectName("MainLayout");
  layout->setGeometry(0, 0, TabArea.width(), TabArea.height());
  // A grid of cells of 161 x 258.
  const int left = (TabArea.width() - 4 * 161) / 2;
  const int top = (TabArea.height() - 258) / 2;
  int column = 0;
  for (const TCategory& category : Categories)
    AddPanel(layout, category.Panel, {left + column++ * 161 + 4, top + 4, 153, 250}, psCategory);
  AddPanel(layout, "DsConfigPanel", {left + column * 161 + 4, top + 4, 153, 250}, psSimple);
}

void TUnivCommandModuleConfigForm::BuildGenericCommandTab() {
  auto* layout = new QWidget(Tab(ctGeneric));
  layout->setObjectName("GenericCommandLayout");
  layout->setGeometry(0, 0, TabArea.width(), TabArea.height());
  GcConfigPanel = AddPanel(layout, "GcConfigPanel", {20, 16, 230, 290}, psConfigurable);
  for (int i = 0; i < RelayOptionCount; ++i) {
    const TOption& option = Options[i];
    auto* label = new QFrame(layout);
    label->setObjectName(option.Label);
    SetStyleLookup(label, "LabelUnivCfgRadioBackgroundStyle");
    // Rows are 74 px apart, at y 16, 90, 164 and 238.
    label->setGeometry(270, 16 + i * 74, 524, 64);
    AddHintIcon(label, "hint", {8, 21, 22, 22});
    AddLabel(label, "text", {38, 0, 172, 64}, TLabelLook().Aligned(Qt::AlignLeft | Qt::AlignVCenter).Sized(14, true));
    // Each option has its own group, so its two buttons exclude each other without touching
    // ConfigGroup.
    auto* group = new QButtonGroup(label);
    group->setObjectName(option.Group);
    for (int j = 0; j < 2; ++j) {
      auto* button = new QRadioButton(label);
      button->setObjectName(option.Buttons[static_cast<size_t>(j)]);
      // Wide enough for the longest choice of the sample languages ("Normalement ouvert"), with
      // a gap before the second choice.
      button->setGeometry(214 + j * 162, 18, 146, 28);
      group->addButton(button);
      // false: the user's choices stand and only the outcome is recomputed.
      connect(button, &QRadioButton::clicked, this, Guarded([this] { GenericCommandRadioButtonChange(false); }));
      OptionButtons[static_cast<size_t>(i)][static_cast<size_t>(j)] = button;
    }
    OptionLabels[static_cast<size_t>(i)] = label;
  }
  // A hidden member of ConfigGroup outside any "…ConfigPanel". It is the choice checked when
  // Execute gets a code no panel carries.
  GcRadioButton = new QRadioButton(layout);
  GcRadioButton->setObjectName("GcRadioButton");
  GcRadioButton->hide();
  ConfigGroup->addButton(GcRadioButton);
}

void TUnivCommandModuleConfigForm::BuildConfigTabs() {
  auto* breakers = new QWidget(Tab(ctBreaker));
  breakers->setObjectName("BreakerCommandLayout");
  breakers->setGeometry(0, 0, TabArea.width(), TabArea.height());
  // A grid of cells of 270 x 160.
  const int left = (TabArea.width() - 2 * 270) / 2;
  for (int i = 0; i < 4; ++i)
    AddPanel(breakers, ConfigPanels[2 + i].Panel, {left + (i % 2) * 270 + 4, 1 + (i / 2) * 160 + 4, 262, 152},
             psCommand);
  auto* contactors = new QWidget(Tab(ctContactor));
  contactors->setObjectName("ContactorCommandLayout");
  contactors->setGeometry(0, 0, TabArea.width(), TabArea.height());
  for (int i = 0; i < 2; ++i)
    AddPanel(contactors, ConfigPanels[6 + i].Panel, {left + i * 270 + 4, 85, 262, 152}, psCommand);
}

void TUnivCommandModuleConfigForm::RootApplyResource() {
  for (const TCategory& category : Categories)
    SetUpCategoryPanel(findChild<QWidget*>(category.Panel), category.Colour, category.Tab,
                       findChild<TUnivPathObject*>(category.Icon));
  for (const TConfigPanel& entry : ConfigPanels) {
    auto* panel = findChild<QWidget*>(entry.Panel);
    // Command panels pass LED code 0, so their description box shows no LED legend.
    SetUpConfigPanelParts(panel, StyleColour(entry.Colour),
                          entry.Icon ? findChild<TUnivPathObject*>(entry.Icon) : nullptr, entry.Code, entry.Tab,
                          acCommand, 0);
    auto* led1 = Part<TUnivLed>(panel, "led1");
    auto* led2 = Part<TUnivLed>(panel, "led2");
    if (led1 && led2) {
      // Bit 0 colours LED 1 and bit 1 LED 2. Bc15 with Leds 2 shows LED 1 green and LED 2 red.
      led1->SetFill(StyleColour((entry.Leds & 1) ? "ledred" : "ledgreen"));
      led2->SetFill(StyleColour((entry.Leds & 2) ? "ledred" : "ledgreen"));
    }
  }
}

int TUnivCommandModuleConfigForm::Execute(int code) {
  // The original code still goes to ExecuteWith. An out-of-range code finds no panel, opens the
  // generic tab, and the options are preset from DefaultSettingsCode.
  PresetCode = code == DefaultSettingsCode || (code >= 0 && code < ConfigurationCount) ? code : DefaultSettingsCode;
  return ExecuteWith(code, GcRadioButton, ctGeneric);
}

QString TUnivCommandModuleConfigForm::TabTitle(int tab) const {
  switch (tab) {
  case ctGeneric:
    return UnivText("GenericCommandTitle", "Generic command module configuration");
  case ctBreaker:
    return UnivText("BreakerCommandTitle", "Breaker command module configuration");
  case ctContactor:
    return UnivText("ContactorCommandTitle", "Contactor command module configuration");
  default:
    return UnivText("CommandTitle", "Universal command module configuration");
  }
}

void TUnivCommandModuleConfigForm::UpdateOkButton() {
  // Each time the generic tab becomes current, TabControlChange lands here and the options are
  // reset to PresetCode.
  if (TabControl->ItemIndex() == ctGeneric)
    GenericCommandRadioButtonChange(true);
  else
    TUnivConfigFormBase::UpdateOkButton();
}

void TUnivCommandModuleConfigForm::OkButtonClick() {
  // On the generic-command tab the options have set the result already.
  if (TabControl->ItemIndex() == ctGeneric)
    done(mrOk);
  else
    TUnivConfigFormBase::OkButtonClick();
}

void TUnivCommandModuleConfigForm::GenericCommandRadioButtonChange(bool fromPreset) {
  if (fromPreset) {
    // Option i gets its second button checked when its bit is set in the preset word.
    const uint16_t preset = GenericCommandOfCode(PresetCode).Word;
    for (int i = 0; i < RelayOptionCount; ++i)
      OptionButtons[static_cast<size_t>(i)][RelayOptionSet(preset, i) ? 1 : 0]->setChecked(true);
  }
  uint16_t word = 0;
  // With the relation locked and relay 2 normally closed, bits 0 and 12 give the word 0x1001.
  for (int i = 0; i < RelayOptionCount; ++i)
    if (OptionButtons[static_cast<size_t>(i)][1]->isChecked())
      word = static_cast<uint16_t>(word | (1u << (4 * i)));
  const TGenericCommand entry = GenericCommandOfWord(word);
  ResultCode = entry.Code;
  // A negative code means the word matches no generic command. It becomes the result and leaves OK
  // disabled.
  const bool found = entry.Code >= 0;

  SetPanelText(GcConfigPanel, "text",
               found ? UnivText("GcConfiguredSettings", "Configured settings")
                     : UnivText("UnsupportedSettings", "Unsupported settings"));
  if (auto* background = Part<TClickFrame>(GcConfigPanel, "background"))
    background->SetSolidColour(ArgbColour(found ? GenericConfiguredArgb : GenericUnsupportedArgb));
  if (auto* icon = Part<TUnivIcon>(GcConfigPanel, "icon")) {
    // The icon is shown only for a found code whose path object exists.
    const auto* resource = findChild<TUnivPathObject*>(QString::asprintf("Gc%dPathObject", entry.Code));
    icon->SetResource(resource);
    icon->setVisible(found && resource);
  }
  auto* led1 = Part<TUnivLed>(GcConfigPanel, "led1");
  auto* led2 = Part<TUnivLed>(GcConfigPanel, "led2");
  if (led1 && led2) {
    // For a supported word, an LED is red when its relay's option bit is set and green when clear.
    // Otherwise both are grey.
    led1->SetFill(!found ? NeutralLedFill : StyleColour(RelayOptionSet(word, roRelay1) ? "ledred" : "ledgreen"));
    led2->SetFill(!found ? NeutralLedFill : StyleColour(RelayOptionSet(word, roRelay2) ? "ledred" : "ledgreen"));
  }
  OkButton->setEnabled(found);
}

void TUnivCommandModuleConfigForm::ApplyUiTexts() {
  for (const TCategory& category : Categories) {
    auto* panel = findChild<QWidget*>(category.Panel);
    SetPanelText(panel, "text", UnivText(category.TextKey, category.Text));
    SetPanelText(panel, "selectbutton", UnivText("SelectButton", "Select"));
  }
  SetPanelText(findChild<QWidget*>("DsConfigPanel"), "text", UnivText("DefaultSettings", "Default\nsettings"));
  for (size_t i = 0; i < std::size(Options); ++i) {
    const TOption& option = Options[i];
    Part<QLabel>(OptionLabels[i], "text")->setText(UnivText(option.TextKey, option.Text));
    Part<QLabel>(OptionLabels[i], "hint")->setToolTip(UnivText(option.HintKey, option.Text));
  }
  OptionButtons[roRelaysRelation][0]->setText(UnivText("GcRelaysIndipendent", "Indipendent"));
  OptionButtons[roRelaysRelation][1]->setText(UnivText("GcRelaysLocked", "Locked"));
  OptionButtons[roRelayCommand][0]->setText(UnivText("GcRelayCommandHold", "Hold"));
  OptionButtons[roRelayCommand][1]->setText(UnivText("GcRelayCommandImpulsive", "Impulsive"));
  for (int relay : {roRelay1, roRelay2}) {
    OptionButtons[static_cast<size_t>(relay)][0]->setText(UnivText("GcRelayNO", "Normally open"));
    OptionButtons[static_cast<size_t>(relay)][1]->setText(UnivText("GcRelayNC", "Normally closed"));
  }
  for (const TConfigPanel& entry : ConfigPanels) {
    // Panels without a text key (default settings, generic command) get no caption and no about
    // text here.
    if (!entry.TextKey)
      continue;
    auto* panel = findChild<QWidget*>(entry.Panel);
    SetConfigPanelCaption(panel, UnivText(entry.TextKey, entry.Text));
    SetPanelText(panel, "aboutbutton", UnivText("AboutButton", "About"));
  }
  TUnivConfigFormBase::ApplyUiTexts();
  // The generic-command panel's outcome is a text too; the options stay as they are.
  if (TabControl->ItemIndex() == ctGeneric)
    GenericCommandRadioButtonChange(false);
}
