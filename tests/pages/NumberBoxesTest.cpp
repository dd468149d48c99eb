// Every number box of every page and dialog, typed into as a user types, in English, French and
// Italian: keystrokes into the real widget, then the box is left (Tab) and Save (or OK, or
// Continue) is pressed. For each case: what the box shows, whether it is marked, whether Save is
// enabled, what the hint says, and what the simulated installation (or the project) received. A
// slip (the other language's separator, a thousands point, an exponent, a lone "-", a key past
// the box's length) never becomes another number that is saved.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"

#include "field/FieldStructure.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"
#include "pages/automation/LinkCfg.h"
#include "pages/commissioning/IntfAddr.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "shellcore/GlobalRecords.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/BlockingJob.h"
#include "shell/MessageBox.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace {

using testsupport::TPageTest;

constexpr uint32_t Outputs = 0x410A;      // type 30
constexpr uint32_t PulseCounter = 0x410E; // type 34
constexpr uint32_t CtMeter = 0x5003;      // type 44: CT ratio and load shedding
constexpr uint32_t InputModule = 0x4101;

// A box's shown text "as it was before the edit" (a spin box that refused the text keeps it).
constexpr const char* AsBefore = nullptr;
constexpr double TopOfRange = 1e300;

struct TCase {
  const char* Language;
  const char* Box;
  const char* Typed;
  const char* Shown; // AsBefore: what it showed before the edit
  TNumberState State;
  bool SaveEnabled;
  const char* Says;               // in the box's reason and the hint line; "" when nothing is said
  std::optional<double> Received; // nothing: the installation keeps what it held
};

// What a hint line's text is drawn in, from a grab of the label: the warning red or the green
// of a success (the text's own pixels, apart from the page behind).
enum class THue { None, Warning, Success };
THue HueOf(QLabel* label) {
  const QImage image = label->grab().toImage();
  int red = 0, green = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor colour = image.pixelColor(x, y);
      red += colour.red() > colour.green() + 60 && colour.red() > colour.blue() + 60;
      green += colour.green() > colour.red() + 40 && colour.green() > colour.blue() + 20;
    }
  return red > 0 && green == 0 ? THue::Warning : green > 0 && red == 0 ? THue::Success : THue::None;
}

std::string Trace(const TCase& c) { return std::string(c.Language) + " " + c.Box + " \"" + c.Typed + "\""; }

class NumberBoxes : public TPageTest {
protected:
  NumberBoxes() : TPageTest(TResources::AsAtStartUp) {}
  ~NumberBoxes() override {
    UiTextHandler().SetLanguage("en-EN", true);
    ModuleSets().SetVariablesLoop(false, false, false, "");
  }

  void Activate(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
  }
  // Keystrokes into the box over its whole text, then Tab: the edit ends as the user leaves it.
  static QString TypeAndLeave(QWidget* box, const char* typed) {
    const QString before = Shown(box);
    TypeOver(box, QString::fromUtf8(typed));
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_FALSE(box->hasFocus());
    return before;
  }
  static QString Shown(const QWidget* box) {
    if (auto* edit = qobject_cast<const QLineEdit*>(box))
      return edit->text();
    return qobject_cast<const QAbstractSpinBox*>(box)->text();
  }
  // What the box shows and says after the edit.
  static void ExpectBox(const TCase& c, const QWidget* box, const QString& before, const QLabel* hint) {
    EXPECT_EQ(Shown(box), c.Shown ? QString::fromUtf8(c.Shown) : before);
    EXPECT_EQ(NumberState(box), c.State);
    if (*c.Says) {
      EXPECT_TRUE(box->toolTip().contains(QString::fromUtf8(c.Says))) << box->toolTip().toStdString();
      if (hint) {
        EXPECT_EQ(hint->text(), box->toolTip());
      }
    } else {
      EXPECT_EQ(box->toolTip(), "");
    }
  }
};

// ---- The modules page, online ----

class ModulesNumberBoxes : public NumberBoxes {
protected:
  TModulesForm& Page = ModulesForm();
  TModuleSet* Set = nullptr;

  void SetUp() override {
    Set = AddSet(1, "Incomer", {Outputs, PulseCounter, CtMeter});
    // Stands for an installation read whole, its links too (none).
    ModuleSets().LinksKnown = true;
    Serve();
    ASSERT_NO_FATAL_FAILURE(OpenOnline());
    Activate(MainForm());
  }
  // The set opened online from the module sets page, and the boxes' values read.
  void OpenOnline() {
    ModuleSetsForm().Prepare(true);
    MainForm().ShowPage(ModuleSetsForm().Scene());
    ModuleSetsForm().ListBox->SetItemIndex(0);
    Click(ModuleSetsForm().ModulesButton);
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          for (auto [code, name] : {std::pair{PulseCounter, "Weight 1"}, {Outputs, "Time 1"}, {CtMeter, "CT Ratio"},
                                    {CtMeter, "Threshold Ev1"}, {CtMeter, "Delay Ev1"}, {CtMeter, "Hysteresis Ev1"}})
            if (!Variable(code, name)->IsValid())
              return false;
          return Set->GetCommStatus() == commstate::Succeeded;
        }, 10));
  }
  // The page left for the menu (which ends the loop), what the project held of the set's values
  // forgotten, and the set opened online again, its values read anew.
  void FreshRead() {
    Click(Page.findChild<QPushButton*>("HomeButton"));
    ASSERT_NE(MainForm().CurrentPage(), &Page);
    for (const auto& module : Set->GetModules())
      for (const auto& variable : module->GetVariables()) {
        variable->SetValid(false);
        variable->ClearReadOnce();
        variable->SetReal(0);
      }
    ASSERT_NO_FATAL_FAILURE(OpenOnline());
  }
  TModule* Module(uint32_t code) const {
    for (const auto& module : Set->GetModules())
      if (module->GetObjectCode() == static_cast<int32_t>(code))
        return module.get();
    return nullptr;
  }
  TVariable* Variable(uint32_t code, const char* name) const { return Module(code)->FindVariable(name); }
  // The variable as a fresh read of the simulated installation gives it.
  double Received(uint32_t code, const char* name) {
    const TVariable* own = Variable(code, name);
    TVariable fresh(own->GetDefinition(), Module(code), 0);
    fresh.SetFactor(own->GetFactor());
    const uint16_t address = own->GetDefinition().Register;
    const auto words = WithInstallation([&](auto& installation) {
      for (const auto& module : installation.Modules)
        if (module.ObjectCode == code) {
          auto map = module.Map.HoldingRegisters;
          return std::array<uint16_t, 2>{map[address], map[static_cast<uint16_t>(address + 1)]};
        }
      return std::array<uint16_t, 2>{};
    });
    EXPECT_TRUE(fresh.DecodeRaw(words.data(), 4));
    return fresh.GetReal();
  }
  void Select(uint32_t code) {
    for (int row = 0; row < Page.ListBox->count(); ++row)
      if (TModulesForm::ItemModule(Page.ListBox->item(row)) == Module(code))
        return Page.ListBox->SetItemIndex(row);
    FAIL() << std::hex << code;
  }
};

struct TModulesBox {
  const char* Box;
  uint32_t Module;
  const char* Variable;
};
constexpr TModulesBox ModulesBoxes[] = {
    {"Pc1WeightTextBox", PulseCounter, "Weight 1"},  {"MsCtRatioTextBox", CtMeter, "CT Ratio"},
    {"LsThresholdTextBox", CtMeter, "Threshold Ev1"}, {"LsHysteresisSpinBox", CtMeter, "Hysteresis Ev1"},
    {"LsDelaySpinBox", CtMeter, "Delay Ev1"},         {"Gc1ActivationTimeSpinBox", Outputs, "Time 1"},
    {"Gc1DelaySpinBox", Outputs, "Delay 1"},
};

const TModulesBox& ModulesBoxOf(const char* name) {
  for (const TModulesBox& box : ModulesBoxes)
    if (std::string(box.Box) == name)
      return box;
  throw std::invalid_argument(name);
}

constexpr TNumberState Good = TNumberState::Good, Invalid = TNumberState::Invalid, Limited = TNumberState::Limited;
const char* const HowToEn = "In English, write 3.5.";
const char* const HowToFr = "Français : écrivez 3,5.";
const char* const HowToIt = "Italiano: scrivere 3,5.";
const char* const Digits = "Write digits only.";

TEST_F(ModulesNumberBoxes, ASlipIsMarkedHoldsSaveBackAndNeverReachesTheInstallation) {
  const TCase cases[] = {
      // The pulse weight: two decimals, 0 to 10000000.
      {"en-EN", "Pc1WeightTextBox", "3,5", "3,5", Invalid, false, HowToEn, {}},
      {"en-EN", "Pc1WeightTextBox", "3.5", "3.50", Good, true, "", 3.5},
      {"fr-FR", "Pc1WeightTextBox", "3,5", "3,50", Good, true, "", 3.5},
      {"fr-FR", "Pc1WeightTextBox", "3.5", "3.5", Invalid, false, HowToFr, {}},
      {"it-IT", "Pc1WeightTextBox", "12.500", "12.500", Invalid, false, HowToIt, {}},
      {"it-IT", "Pc1WeightTextBox", "12,5", "12,50", Good, true, "", 12.5},
      {"en-EN", "Pc1WeightTextBox", "1e3", "1e3", Invalid, false, HowToEn, {}},
      {"en-EN", "Pc1WeightTextBox", "2.52.50", "2.52.50", Invalid, false, HowToEn, {}},
      {"fr-FR", "Pc1WeightTextBox", "-", "-", Invalid, false, HowToFr, {}},
      {"en-EN", "Pc1WeightTextBox", "-0", "0.00", Good, true, "", 0},
      {"it-IT", "Pc1WeightTextBox", "  4,25 ", "4,25", Good, true, "", 4.25},
      {"en-EN", "Pc1WeightTextBox", "-5", "0.00", Limited, true, "-5 is out of range: limited to 0.00.", 0},
      // Its register holds 0 to 655.35 (0x8000, 327.68, is the invalid marker): the box says
      // what it keeps, and that is what the installation gets, never a wrapped value.
      {"en-EN", "Pc1WeightTextBox", "1000", "655.35", Limited, true,
       "1000 is kept as 655.35, the nearest value the setting holds.", 655.35},
      {"fr-FR", "Pc1WeightTextBox", "12345678", "655,35", Limited, true,
       "12345678 est conservé comme 655,35, la valeur la plus proche que le réglage admet.", 655.35},
      {"it-IT", "Pc1WeightTextBox", "327,68", "327,67", Limited, true,
       "327,68 è conservato come 327,67, il valore più vicino che l'impostazione ammette.", 327.67},
      {"en-EN", "Pc1WeightTextBox", "655.35", "655.35", Good, true, "", 655.35},
      // More decimals than the box shows: the box's own rounding is said as the register's is;
      // typed at the box's decimals, nothing is said.
      {"en-EN", "Pc1WeightTextBox", "7.125", "7.13", Limited, true,
       "7.125 is kept as 7.13, the precision of the setting.", 7.13},
      {"it-IT", "Pc1WeightTextBox", "0,005", "0,01", Limited, true, "0,005 è conservato come 0,01", 0.01},
      {"fr-FR", "Pc1WeightTextBox", "7,13", "7,13", Good, true, "", 7.13},
      {"fr-FR", "Pc1WeightTextBox", "7,130", "7,13", Good, true, "", 7.13},
      // The CT ratio: whole, 1 to 10000, at most 5 characters.
      {"en-EN", "MsCtRatioTextBox", "12,5", "12,5", Invalid, false, Digits, {}},
      {"en-EN", "MsCtRatioTextBox", "12.5", "12.5", Invalid, false, Digits, {}},
      {"it-IT", "MsCtRatioTextBox", "1.500", "1.500", Invalid, false, "Scrivere solo cifre.", {}},
      {"en-EN", "MsCtRatioTextBox", "99999999", "99999", Invalid, false, "At most 5 characters", {}},
      {"fr-FR", "MsCtRatioTextBox", "99999", "10000", Limited, true, "ramené à 10000", 10000},
      {"en-EN", "MsCtRatioTextBox", " 250 ", "250", Good, true, "", 250},
      // The load-shedding threshold, in kW.
      {"en-EN", "LsThresholdTextBox", "3,5", "3,5", Invalid, false, HowToEn, {}},
      {"fr-FR", "LsThresholdTextBox", "1e3", "1e3", Invalid, false, HowToFr, {}},
      {"it-IT", "LsThresholdTextBox", "12.500", "12.500", Invalid, false, HowToIt, {}},
      {"it-IT", "LsThresholdTextBox", "-", "-", Invalid, false, HowToIt, {}},
      {"en-EN", "LsThresholdTextBox", "35", "35.00", Good, true, "", 35},
      {"en-EN", "LsThresholdTextBox", "99999999", nullptr, Limited, true, "is out of range", TopOfRange},
      // The meter keeps whole kilowatts: the end of the edit shows what it will hold, a half
      // going away from zero, and that is what the installation gets and a fresh read gives.
      {"en-EN", "LsThresholdTextBox", "12.5", "13.00", Limited, true,
       "12.5 is kept as 13.00, the precision of the setting.", 13},
      {"fr-FR", "LsThresholdTextBox", "30,5", "31,00", Limited, true, "30,5 est conservé comme 31,00", 31},
      {"it-IT", "LsThresholdTextBox", "30,49", "30,00", Limited, true, "30,49 è conservato come 30,00", 30},
      {"fr-FR", "LsThresholdTextBox", "30,505", "31,00", Limited, true, "30,505 est conservé comme 31,00", 31},
      // The spin boxes: one decimal.
      {"fr-FR", "Gc1ActivationTimeSpinBox", "2.5", AsBefore, Invalid, false, HowToFr, {}},
      {"fr-FR", "Gc1ActivationTimeSpinBox", "2,5", "2,5", Good, true, "", 2.5},
      {"en-EN", "Gc1ActivationTimeSpinBox", "2,5", AsBefore, Invalid, false, HowToEn, {}},
      {"it-IT", "Gc1ActivationTimeSpinBox", "7,8", "7,8", Good, true, "", 7.8},
      {"fr-FR", "Gc1ActivationTimeSpinBox", "2,55", "2,6", Limited, true,
       "2,55 est conservé comme 2,6, la précision du réglage.", 2.6},
      {"en-EN", "Gc1ActivationTimeSpinBox", "99999999", "6000.0", Limited, true, "limited to 6000.0", 6000},
      {"en-EN", "Gc1ActivationTimeSpinBox", "3276.8", "3276.7", Limited, true,
       "3276.8 is kept as 3276.7, the nearest value the setting holds.", 3276.7},
      {"fr-FR", "Gc1DelaySpinBox", "3276,8", "3276,7", Limited, true, "3276,8 est conservé comme 3276,7", 3276.7},
      {"fr-FR", "Gc1DelaySpinBox", "-", AsBefore, Invalid, false, HowToFr, {}},
      {"en-EN", "Gc1DelaySpinBox", "1e3", AsBefore, Invalid, false, HowToEn, {}},
      {"it-IT", "LsHysteresisSpinBox", "12.500", AsBefore, Invalid, false, HowToIt, {}},
      {"it-IT", "LsHysteresisSpinBox", "12,5", "12,5", Good, true, "", 12.5},
      {"fr-FR", "LsDelaySpinBox", "6000,0", "6000,0", Good, true, "", 6000},
      {"en-EN", "LsDelaySpinBox", "2.52.50", AsBefore, Invalid, false, HowToEn, {}},
      // And whole seconds of delay.
      {"en-EN", "LsDelaySpinBox", "2.5", "3.0", Limited, true, "2.5 is kept as 3.0, the precision of the setting.", 3},
      {"fr-FR", "LsDelaySpinBox", "2,4", "2,0", Limited, true, "2,4 est conservé comme 2,0", 2},
      {"it-IT", "LsDelaySpinBox", "12", "12,0", Good, true, "", 12},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Trace(c));
    UiTextHandler().SetLanguage(c.Language, true);
    const TModulesBox& target = ModulesBoxOf(c.Box);
    Select(target.Module);
    const bool settings = std::string(c.Box).starts_with("Ls");
    Click(settings ? Page.SettingsButton : Page.AdvancedButton);
    if (settings && !IsShown(Page.LoadSheddingDataLayout))
      Click(Page.LoadSheddingEnableButton);
    auto* box = Page.findChild<QWidget*>(c.Box);
    ASSERT_NE(box, nullptr);
    const double held = Received(target.Module, target.Variable);

    const QString before = TypeAndLeave(box, c.Typed);
    const char* top = nullptr;
    QByteArray topText;
    if (c.Received == TopOfRange) {
      topText = FormatUiNumber(Page.LsThresholdTextBox->Maximum, 2).toUtf8();
      top = topText.constData();
    }
    ExpectBox(TCase{c.Language, c.Box, c.Typed, top ? top : c.Shown, c.State, c.SaveEnabled, c.Says, c.Received}, box,
              before, Page.HintLabel);
    EXPECT_EQ(IsOwnEnabled(Page.SaveButton), c.SaveEnabled);
    if (c.State == Invalid) {
      // Leaving asks first: the box holds an edit that Save does not take.
      ResetMessageBoxes();
      TMessageBox::SetNextAnswer(mrNo);
      Click(Page.ModuleSetsButton);
      EXPECT_EQ(MainForm().CurrentPage(), &Page);
      EXPECT_EQ(Boxes().size(), 1u);
    }
    EXPECT_EQ(ClickForMessage(Page.SaveButton), "");
    const double expected = !c.Received ? held : *c.Received == TopOfRange ? Page.LsThresholdTextBox->Maximum : *c.Received;
    EXPECT_NEAR(Received(target.Module, target.Variable), expected, 1e-6);
  }
}

TEST_F(ModulesNumberBoxes, PicturesOfAMarkedBoxInEachLanguage) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  LoadSampleResources();
  Activate(MainForm());
  for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
    UiTextHandler().SetLanguage(language, true);
    Select(CtMeter);
    Click(Page.SettingsButton);
    if (!IsShown(Page.LoadSheddingDataLayout))
      Click(Page.LoadSheddingEnableButton);
    TypeAndLeave(Page.LsThresholdTextBox, std::string(language) == "en-EN" ? "3,5" : "3.5");
    TypeAndLeave(Page.LsHysteresisSpinBox, std::string(language) == "en-EN" ? "7,8" : "7.8");
    EXPECT_EQ(NumberState(Page.LsHysteresisSpinBox), TNumberState::Invalid);
    EXPECT_FALSE(IsOwnEnabled(Page.SaveButton));
    SavePicture(std::string("numbers-modules-") + language);
    // What the meter keeps of a threshold and a delay, said before Save.
    const bool english = std::string(language) == "en-EN";
    TypeAndLeave(Page.LsHysteresisSpinBox, english ? "7.8" : "7,8");
    TypeAndLeave(Page.LsThresholdTextBox, english ? "30.5" : "30,5");
    TypeAndLeave(Page.LsDelaySpinBox, english ? "2.5" : "2,5");
    EXPECT_EQ(NumberState(Page.LsDelaySpinBox), TNumberState::Limited);
    EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
    EXPECT_EQ(HueOf(Page.HintLabel), THue::Warning);
    SavePicture(std::string("numbers-modules-kept-") + language);
  }
}

// A pulse weight past what its register holds, or with more decimals than the box shows, typed
// as a user types it and saved online: the box says before Save what the module will keep, in the
// warning colour, the registers hold that (never the wrapped value), and a fresh read of the
// installation shows it again.
TEST_F(ModulesNumberBoxes, AWeightIsKeptAsTheBoxSaidBeforeSave) {
#ifndef __SANITIZE_THREAD__
  LoadSampleResources();
  // The preferences just read name no port: the fresh read opens the served one again.
  global::Preferences().ComPort = Front->SlavePath();
  Activate(MainForm());
#endif
  struct {
    const char* Language;
    const char* Typed;
    const char* Shown;
    const char* Says;
    uint16_t Register;
  } cases[] = {
      {"en-EN", "1000", "655.35", "1000 is kept as 655.35, the nearest value the setting holds.", 0xFFFF},
      {"fr-FR", "327,68", "327,67",
       "327,68 est conservé comme 327,67, la valeur la plus proche que le réglage admet.", 0x7FFF},
      {"it-IT", "12345678", "655,35",
       "12345678 è conservato come 655,35, il valore più vicino che l'impostazione ammette.", 0xFFFF},
      {"fr-FR", "7,125", "7,13", "7,125 est conservé comme 7,13, la précision du réglage.", 713},
      {"fr-FR", "12,345", "12,35", "12,345 est conservé comme 12,35, la précision du réglage.", 1235},
      {"it-IT", "7,125", "7,13", "7,125 è conservato come 7,13, la precisione dell'impostazione.", 713},
  };
  TVariable* weight = Variable(PulseCounter, "Weight 1");
  const uint16_t address = weight->GetDefinition().Register;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    UiTextHandler().SetLanguage(c.Language, true);
    Select(PulseCounter);
    Click(Page.AdvancedButton);
    TypeAndLeave(Page.Pc[0].Weight, c.Typed);
    EXPECT_EQ(Page.Pc[0].Weight->text(), QString::fromUtf8(c.Shown));
    EXPECT_EQ(NumberState(Page.Pc[0].Weight), TNumberState::Limited);
    EXPECT_EQ(Page.HintLabel->text(), QString::fromUtf8(c.Says));
    EXPECT_EQ(Page.HintLabel->property("hintKind").toString(), "warning");
    EXPECT_TRUE(IsOwnEnabled(Page.SaveButton));
#ifndef __SANITIZE_THREAD__
    EXPECT_EQ(HueOf(Page.HintLabel), THue::Warning);
    SavePicture(std::string("numbers-modules-weight-held-") + c.Language);
#endif

    EXPECT_EQ(ClickForMessage(Page.SaveButton), "");
    EXPECT_EQ(WithInstallation([&](auto& installation) {
                for (const auto& module : installation.Modules)
                  if (module.ObjectCode == PulseCounter)
                    return module.Map.HoldingRegisters.at(address);
                return uint16_t{0};
              }),
              c.Register);
    EXPECT_EQ(Page.Pc[0].Weight->text(), QString::fromUtf8(c.Shown));

    // Read again from the installation: the module and the page show what the box said.
    ASSERT_NO_FATAL_FAILURE(FreshRead());
    EXPECT_EQ(FormatUiNumber(weight->GetReal(), 2), QString::fromUtf8(c.Shown));
    Select(PulseCounter);
    Click(Page.AdvancedButton);
    EXPECT_EQ(Page.Pc[0].Weight->text(), QString::fromUtf8(c.Shown));
    EXPECT_EQ(NumberState(Page.Pc[0].Weight), TNumberState::Good);
  }
}

// ---- The module sets page and the interface address dialog, on the project ----

TEST_F(NumberBoxes, AnAddressSlipNeverMovesASet) {
  AddSet(11, "Hall");
  AddSet(12, "Annex");
  TModuleSetsForm& page = ModuleSetsForm();
  TInterfaceAddressForm& dialog = InterfaceAddressForm();
  const TCase cases[] = {
      {"en-EN", "SetAddressSpinBox", "1.5", AsBefore, Invalid, false, Digits, {}},
      {"fr-FR", "SetAddressSpinBox", "1,5", AsBefore, Invalid, false, "Écrivez uniquement des chiffres.", {}},
      {"it-IT", "SetAddressSpinBox", "1e3", AsBefore, Invalid, false, "Scrivere solo cifre.", {}},
      {"en-EN", "SetAddressSpinBox", "-", AsBefore, Invalid, false, Digits, {}},
      // A limited address holds Save until it is confirmed by a second press.
      {"en-EN", "SetAddressSpinBox", "300", "19", Limited, true, "300 is out of range: limited to 19.", 19},
      {"fr-FR", "SetAddressSpinBox", "0", "11", Limited, true, "0 est hors limites : ramené à 11.", 11},
      {"it-IT", "SetAddressSpinBox", "300", "19", Limited, true, "300 è fuori intervallo: limitato a 19.", 19},
      {"fr-FR", "SetAddressSpinBox", " 15 ", "15", Good, true, "", 15},
      {"en-EN", "AdvancedInterfaceAddressSpinBox", "2.5", AsBefore, Invalid, false, Digits, {}},
      {"it-IT", "AdvancedInterfaceAddressSpinBox", "2,5", AsBefore, Invalid, false, "Scrivere solo cifre.", {}},
      {"en-EN", "AdvancedInterfaceAddressSpinBox", "300", "247", Limited, true, "limited to 247", 247},
      {"fr-FR", "BasicInterfaceAddressSpinBox", "300", "90", Limited, true, "ramené à 90", 90},
      {"fr-FR", "AdvancedInterfaceAddressSpinBox", "25", "25", Good, true, "", 25},
      {"en-EN", "BasicInterfaceAddressSpinBox", "1.5", AsBefore, Invalid, false, Digits, {}},
      {"en-EN", "BasicInterfaceAddressSpinBox", "20", "20", Good, true, "", 20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Trace(c));
    UiTextHandler().SetLanguage(c.Language, true);
    ResetMessageBoxes();
    const std::string box = c.Box;
    if (box == "SetAddressSpinBox") {
      // The basic decade of interface 10: 11 to 19.
      ModuleSets().AdvancedAddressing = false;
      ModuleSets().InterfaceAddress = 10;
      page.Prepare(false);
      MainForm().ShowPage(page.Scene());
      Activate(MainForm());
      page.ListBox->SetItemIndex(0);
      const QString before = TypeAndLeave(page.SetAddressSpinBox, c.Typed);
      ExpectBox(c, page.SetAddressSpinBox, before, page.HintLabel);
      EXPECT_EQ(IsOwnEnabled(page.SaveButton), c.SaveEnabled);
      if (c.State == Limited) {
        // The first press holds the save and says why, in the page's warning colour; the
        // notice stays while the box is marked.
        EXPECT_EQ(ClickForMessage(page.SaveButton), "");
        EXPECT_EQ(ModuleSets().GetSets()[0]->GetAddress(), 11);
        EXPECT_EQ(NumberState(page.SetAddressSpinBox), Limited);
        EXPECT_TRUE(page.HintLabel->text().startsWith(page.SetAddressSpinBox->toolTip()))
            << page.HintLabel->text().toStdString();
        EXPECT_GT(page.HintLabel->text().size(), page.SetAddressSpinBox->toolTip().size()) << "asks for a second press";
        EXPECT_EQ(page.HintLabel->property("hintKind").toString(), "warning");
        const auto* timer = static_cast<const TPageTimer*>(page.findChild<QObject*>("HintTimer"));
        ASSERT_NE(timer, nullptr);
        EXPECT_FALSE(timer->IsActive()) << "the notice does not go by itself";
      }
      EXPECT_EQ(ClickForMessage(page.SaveButton), "");
      EXPECT_EQ(ModuleSets().GetSets()[0]->GetAddress(), c.Received ? int(*c.Received) : 11);
      if (c.Received) {
        EXPECT_EQ(NumberState(page.SetAddressSpinBox), Good);
        EXPECT_EQ(page.HintLabel->property("hintKind").toString(), "success");
      }
      ModuleSets().GetSets()[0]->SetAddress(11);
      continue;
    }
    // The dialog: the project in advanced addressing with interface 10, sets at 11 and 12.
    const bool advanced = box == "AdvancedInterfaceAddressSpinBox";
    ModuleSets().AdvancedAddressing = true;
    ModuleSets().InterfaceAddress = 10;
    dialog.setResult(mrNone);
    dialog.show();
    Activate(dialog);
    (advanced ? dialog.AdvancedAddressingRadioButton : dialog.BasicAddressingRadioButton)->setChecked(true);
    QSpinBox* spin = advanced ? dialog.AdvancedInterfaceAddressSpinBox : dialog.BasicInterfaceAddressSpinBox;
    const QString before = TypeAndLeave(spin, c.Typed);
    ExpectBox(c, spin, before, nullptr);
    TMessageBox::SetNextAnswer(mrYes);
    Click(dialog.OkButton);
    // A slip or a limit is said in a box and the dialog stays; the project keeps its address.
    // A limit is taken at the second OK.
    EXPECT_EQ(dialog.result(), c.SaveEnabled && c.State != Limited ? mrOk : mrNone);
    if (!c.SaveEnabled || c.State == Limited) {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_TRUE(QString::fromStdString(Boxes()[0]).contains(QString::fromUtf8(c.Says))) << Boxes()[0];
    }
    if (c.State == Limited) {
      EXPECT_EQ(ModuleSets().InterfaceAddress.load(), 10);
      TMessageBox::SetNextAnswer(mrYes);
      Click(dialog.OkButton);
      EXPECT_EQ(dialog.result(), mrOk);
    }
    EXPECT_EQ(ModuleSets().InterfaceAddress.load(), c.Received ? int(*c.Received) : 10);
    dialog.hide();
    for (auto [set, address] : {std::pair{0, 11}, {1, 12}})
      ModuleSets().GetSets()[static_cast<size_t>(set)]->SetAddress(static_cast<uint8_t>(address));
  }
}

// A refusal or a limit in the hint line is drawn in the page's warning colour; a success in
// green; the notice of a limited address stays until it is confirmed.
TEST_F(NumberBoxes, TheHintLineDrawsARefusalInTheWarningColourAndASuccessInGreen) {
  AddSet(11, "Hall");
  TModuleSetsForm& page = ModuleSetsForm();
  const struct {
    const char* Language;
    const char* Typed;
    int Presses;
    const char* Says;
    THue Hue;
  } cases[] = {
      {"en-EN", "1.5", 0, "Write digits only.", THue::Warning},
      {"fr-FR", "3,5", 0, "Écrivez uniquement des chiffres.", THue::Warning},
      {"it-IT", "300", 0, "300 è fuori intervallo: limitato a 19.", THue::Warning},
      {"en-EN", "300", 1, "300 is out of range: limited to 19. Press again to keep it.", THue::Warning},
      {"fr-FR", "300", 1, "300 est hors limites : ramené à 19. Appuyez de nouveau pour le garder.", THue::Warning},
      {"it-IT", "300", 2, "Gruppo di moduli salvato", THue::Success},
      {"en-EN", "15", 1, "Module set saved", THue::Success},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " \"" + c.Typed + "\"");
    UiTextHandler().SetLanguage(c.Language, true);
    ModuleSets().AdvancedAddressing = false;
    ModuleSets().InterfaceAddress = 10;
    ModuleSets().GetSets()[0]->SetAddress(11);
    page.Prepare(false);
    MainForm().ShowPage(page.Scene());
    Activate(MainForm());
    page.ListBox->SetItemIndex(0);
    TypeAndLeave(page.SetAddressSpinBox, c.Typed);
    for (int i = 0; i < c.Presses; ++i)
      EXPECT_EQ(ClickForMessage(page.SaveButton), "");
    EXPECT_TRUE(page.HintLabel->text().endsWith(QString::fromUtf8(c.Says))) << page.HintLabel->text().toStdString();
    SavePicture(std::string("hint-") + c.Language + "-" + (c.Hue == THue::Warning ? "warning" : "success") +
                std::to_string(c.Presses));
    EXPECT_EQ(HueOf(page.HintLabel), c.Hue);
  }
}

// ---- The module list's addressing table, against the simulated installation ----

// Software addressing (no rotary address on the interface); the installation keeps the group
// names.
class AddressingNumberBoxes : public NumberBoxes {
protected:
  AddressingNumberBoxes() {
    InterfaceKeepsGroupNames = false;
    Installation.Interface.RotaryAddress = 0;
    MainForm().ShowHomePage();
  }
};

TEST_F(AddressingNumberBoxes, AnAddressingSlipIsNotWrittenToTheInstallation) {
  AddModule(1, InputModule, 0x40, 0);
  AddModule(2, Outputs, 0x41, 0);
  Serve();
  const TCase cases[] = {
      {"en-EN", "address", "1.5", AsBefore, Invalid, false, Digits, {}},
      {"fr-FR", "address", "1,5", AsBefore, Invalid, false, "Écrivez uniquement des chiffres.", {}},
      {"it-IT", "address", "2.5", AsBefore, Invalid, false, "Scrivere solo cifre.", {}},
      {"en-EN", "address", "300", "247", Limited, true, "300 is out of range: limited to 247.", 247},
      {"fr-FR", "address", "300", "247", Limited, true, "300 est hors limites : ramené à 247.", 247},
      {"it-IT", "address", "300", "247", Limited, true, "300 è fuori intervallo: limitato a 247.", 247},
      {"fr-FR", "address", "5", "5", Good, true, "", 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Trace(c));
    UiTextHandler().SetLanguage(c.Language, true);
    WithInstallation([](auto& installation) {
      installation.Modules[1].Address = 2;
      return 0;
    });
    ModuleSets().SetVariablesLoop(false, false, false, "");
    ModuleSets().DeleteAllSets();
    PressMenuButton(MenuForm().UsbImportButton);
    TModuleListForm& page = ModuleListForm();
    ASSERT_EQ(MainForm().CurrentPage(), &page);
    ASSERT_EQ(page.TabControl->ItemIndex(), 1);
    Activate(MainForm());
    // The outputs module's row (the interface is row 0).
    QSpinBox* spin = testsupport::TableCell(page.UsbAddressingTablePanel, 4, 2)->findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    const QString before = TypeAndLeave(spin, c.Typed);
    // Said as the box is left, in the hint line's warning colour, as on the module sets page.
    ExpectBox(c, spin, before, page.HintLabel);
    if (*c.Says) {
      EXPECT_EQ(page.HintLabel->property("hintKind").toString(), "warning");
#ifndef __SANITIZE_THREAD__
      EXPECT_EQ(HueOf(page.HintLabel), THue::Warning);
      SavePicture(std::string("numbers-modlist-address-") + c.Language + "-" + c.Typed);
#endif
    } else {
      EXPECT_EQ(page.HintLabel->text(), "");
    }
    EXPECT_EQ(page.UsbAddressingContinueButton->isEnabled(), c.SaveEnabled);
    if (c.State == Limited) {
      // The first press holds the writing and says why; the second takes the limit.
      ResetMessageBoxes();
      const TBoxMark mark = BoxMark();
      Click(page.UsbAddressingContinueButton);
      const std::vector<std::string> shown = BoxesSince(mark);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_TRUE(QString::fromStdString(shown[0]).contains(QString::fromUtf8(c.Says))) << shown[0];
      EXPECT_EQ(MainForm().CurrentPage(), &page);
      EXPECT_EQ(WithInstallation([](auto& installation) { return int(installation.Modules[1].Address); }), 2);
      ResetMessageBoxes();
    }
    Click(page.UsbAddressingContinueButton);
    EXPECT_EQ(WithInstallation([](auto& installation) { return int(installation.Modules[1].Address); }),
              c.Received ? int(*c.Received) : 2);
    MainForm().ShowHomePage();
  }
}

// ---- The link configuration page, on the project ----

TEST_F(NumberBoxes, ALinkThresholdSlipHoldsSaveBack) {
  TModuleSet* set = AddSet(1, "Main", {0x5001, Outputs}); // a single-phase meter and an outputs module
  TModule* meter = set->GetModules()[0].get();
  TModule* outputs = set->GetModules()[1].get();
  // Created offline, with their type's defaults: each box shows a value before the slip.
  meter->ApplyTypeDefaults();
  outputs->ApplyTypeDefaults();
  outputs->FindVariable("Map position 1")->SetInteger(0x8000);
  TLinkConfigForm& page = LinkConfigForm();
  const TCase cases[] = {
      {"en-EN", "MsThresholdTextBox", "3,5", "3,5", Invalid, false, HowToEn, {}},
      {"fr-FR", "MsThresholdTextBox", "12.500", "12.500", Invalid, false, HowToFr, {}},
      {"it-IT", "MsThresholdTextBox", "1e3", "1e3", Invalid, false, HowToIt, {}},
      // The event's register holds no decimals: the box says what it keeps.
      {"it-IT", "MsThresholdTextBox", "12,5", "13,00", Limited, true, "13,00", 13},
      // Rounded by the box, then by the register: what the user typed is what is quoted.
      {"fr-FR", "MsThresholdTextBox", "12,345", "12,00", Limited, true,
       "12,345 est conservé comme 12,00, la précision du réglage.", 12},
      {"en-EN", "GcDelaySpinBox", "2.55", "2.6", Limited, true, "2.55 is kept as 2.6, the precision of the setting.", 2.6},
      {"it-IT", "MsDelaySpinBox", "2,5", "3,0", Limited, true, "2,5 è conservato come 3,0", 3},
      {"fr-FR", "MsHysteresisSpinBox", "7.8", AsBefore, Invalid, false, HowToFr, {}},
      {"fr-FR", "MsHysteresisSpinBox", "7,8", "7,8", Good, true, "", 7.8},
      {"en-EN", "MsDelaySpinBox", "-", AsBefore, Invalid, false, HowToEn, {}},
      {"en-EN", "MsDelaySpinBox", "99999999", "30000.0", Limited, true, "limited to 30000.0", 30000},
      {"en-EN", "GcDelaySpinBox", "2,5", AsBefore, Invalid, false, HowToEn, {}},
      {"it-IT", "GcDelaySpinBox", "2,5", "2,5", Good, true, "", 2.5},
      {"en-EN", "GcDelaySpinBox", "3276.8", "3276.7", Limited, true,
       "3276.8 is kept as 3276.7, the nearest value the setting holds.", 3276.7},
  };
  const std::map<std::string, std::pair<TModule*, const char*>> saved = {
      {"MsThresholdTextBox", {meter, "Threshold Ev1"}}, {"MsHysteresisSpinBox", {meter, "Hysteresis Ev1"}},
      {"MsDelaySpinBox", {meter, "Delay Ev1"}},         {"GcDelaySpinBox", {outputs, "Delay 2"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Trace(c));
    UiTextHandler().SetLanguage(c.Language, true);
    ResetMessageBoxes();
    page.Prepare(nullptr, false);
    MainForm().ShowPage(page.Scene());
    Activate(MainForm());
    auto choose = [](TComboBox* combo, const QVariant& data) { combo->SetItemIndex(combo->findData(data)); };
    choose(page.TriggerModuleComboBox, QVariant::fromValue(static_cast<void*>(meter)));
    page.MsMeasure2PComboBox->SetItemIndex(3); // P
    choose(page.ActionModuleComboBox, QVariant::fromValue(static_cast<void*>(outputs)));
    for (int i = 0; i < page.ActionEntityComboBox->count(); ++i)
      if ((page.ActionEntityComboBox->itemData(i).toUInt() & 0xFFFF) == 2)
        page.ActionEntityComboBox->SetItemIndex(i);
    auto [module, variable] = saved.at(c.Box);
    const double held = module->FindVariable(variable)->GetReal();
    QWidget* box = page.findChild<QWidget*>(c.Box);
    ASSERT_NE(box, nullptr);
    const QString before = TypeAndLeave(box, c.Typed);
    ExpectBox(c, box, before, page.HintLabel);
    EXPECT_EQ(IsOwnEnabled(page.SaveButton), c.SaveEnabled);
    Click(page.SaveButton);
    const double kept = module->FindVariable(variable)->GetReal();
    if (c.Received && std::string(c.Box) != "MsThresholdTextBox") {
      EXPECT_NEAR(kept, *c.Received, 1e-6);
    } else if (!c.Received) {
      EXPECT_EQ(kept, held);
    }
    if (std::string(c.Language) != "en-EN" && c.State == Invalid)
      SavePicture(std::string("numbers-link-") + c.Language);
    MainForm().ShowHomePage();
    ResetMessageBoxes();
    // The output is free for the next case's link.
    ModuleSets().ClearLinks();
    outputs->FindVariable("Map position 2")->SetInteger(0x8000);
  }
}

// Every number box of every page and dialog reads the language's form: none is a plain spin box.
TEST_F(NumberBoxes, EveryNumberBoxOfEveryPageIsOneOfTheNumberBoxes) {
  for (QWidget* form : std::initializer_list<QWidget*>{&ModulesForm(), &LinkConfigForm(), &ModuleSetsForm(),
                                                       &InterfaceAddressForm(), &ModuleListForm()}) {
    for (const QAbstractSpinBox* spin : form->findChildren<QAbstractSpinBox*>())
      EXPECT_TRUE(qobject_cast<const TRealSpinBox*>(spin) || qobject_cast<const TIntSpinBox*>(spin))
          << spin->objectName().toStdString();
  }
}

} // namespace
