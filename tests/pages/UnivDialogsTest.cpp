// The universal-module configuration dialogs and their description box, run modally in the
// program's forms: what each opens with, when OK may be pressed, what it returns, the cancel
// path, the pictures of the resource library, the texts in another language, and the
// configuration of a module list entry through a scripted dialog.
#include "tests/pages/PageFixture.h"

#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/UnivAbt.h"
#include "pages/commissioning/UnivCmdM.h"
#include "pages/commissioning/UnivCntM.h"
#include "pages/commissioning/UnivConfig.h"
#include "pages/commissioning/UnivStsM.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "tools/fieldsim/InstallationFile.h"
#include "shellcore/GlobalRecords.h"
#include "shellcore/UiTextHandler.h"
#include "tests/support/WaitFor.h"

#include <gmock/gmock.h>

#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <functional>

namespace {

using namespace univ;
using testsupport::TPageTest;

// Runs the action inside the modal loop that the call opens, and returns what the call returns.
template <class F>
auto WhileModal(QWidget* dialog, std::function<void()> action, F call) {
  QTimer::singleShot(0, dialog, [action = std::move(action)] { action(); });
  return call();
}

class UnivDialogTest : public TPageTest {
protected:
  // The sample style and texts, as the program shows them.
  UnivDialogTest() { LoadSampleResources(); }

  TUnivCommandModuleConfigForm& Command = UnivCommandModuleConfigForm();
  TUnivStateModuleConfigForm& State = UnivStateModuleConfigForm();
  TUnivContactorModuleConfigForm& Contactor = UnivContactorModuleConfigForm();
  TUnivModuleAboutForm& About = UnivModuleAboutForm();

  template <class T = QWidget>
  static T* Find(QWidget* form, const char* name) {
    T* found = form->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static QRadioButton* Radio(QWidget* form, const char* panel) {
    return Part<QRadioButton>(Find(form, panel), "configradiobutton");
  }
  static QString Checked(const TUnivConfigFormBase& form) {
    const QRadioButton* button = form.GetCheckedConfigRadioButton();
    return button ? button->parentWidget()->parentWidget()->objectName() : QString();
  }
  static void ClickBackground(QWidget* panel, const char* part = "background") {
    QTest::mouseClick(Part<QWidget>(panel, part), Qt::LeftButton, {}, QPoint(60, 60));
  }
  static void ClickRadio(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
  }
  // Presses OK when it is enabled, else the close button.
  static void OkOrClose(TUnivFormBase& form, QPushButton* ok) {
    Click(ok->isEnabled() ? ok : form.CloseButton);
  }
  uint32_t Argb(QWidget* panel, const char* part = "background") {
    return Part<TClickFrame>(panel, part)->SolidColour().rgba();
  }
  // What a user of scripts/run does: the demo installation served (alive, as scripts/run serves
  // it, or not), the module list reached by the USB import, the universal module's row (a
  // generic command so far) configured with the dialog choosing `code`, and Continue.
  void ConfigureTheDemoUniversalModule(int code, uint32_t objectCode, bool live) {
    UseDemoInstallation();
    if (live)
      ServeLive();
    else
      Serve();
    PressMenuButton(MenuForm().UsbImportButton);
    TModuleListForm& page = ModuleListForm();
    ASSERT_EQ(MainForm().CurrentPage(), &page);
    auto entry = std::find_if(page.FieldStructure.Entries.begin(), page.FieldStructure.Entries.end(),
                              [](const TFieldStructureEntry& e) { return e.Id == 0x130004; });
    ASSERT_NE(entry, page.FieldStructure.Entries.end());
    EXPECT_TRUE(entry->SwitchFlag);
    EXPECT_EQ(entry->NewConfigCode, 1);

    EXPECT_TRUE(ConfigureUniversalModule(*entry, [code](int kind, int current) {
      return kind == ukCommand && current == 1 ? code : -1;
    }));
    EXPECT_EQ(entry->NewObjectCode, objectCode);
    ASSERT_TRUE(page.UsbImportContinueButton->isEnabled());
    Click(page.UsbImportContinueButton);
  }
};

TEST_F(UnivDialogTest, CommandDialogOpensOnThePanelOfTheCodeAndReturnsIt) {
  struct TCase {
    int Code;
    int Tab;
    const char* Chosen; // the panel chosen, "" for the generic-command options
    int Result;         // what OK returns
  } cases[] = {
      {255, 0, "DsConfigPanel", 255},
      {3, 3, "Cc3ConfigPanel", 3},
      {4, 3, "Cc4ConfigPanel", 4},
      {12, 2, "Bc12ConfigPanel", 12},
      {15, 2, "Bc15ConfigPanel", 15},
      {7, 1, "", 7},
      {1, 1, "", 1},
      // Not a generic command: the options open as word 0, which is code 1.
      {0, 1, "", 1},
      {200, 1, "", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    int tab = -1;
    QString chosen;
    bool okEnabled = false;
    const int result = WhileModal(&Command, [&] {
      tab = Command.TabControl->ItemIndex();
      chosen = Checked(Command);
      okEnabled = Command.OkButton->isEnabled();
      Click(Command.OkButton);
    }, [&] { return Command.Execute(c.Code); });
    EXPECT_EQ(tab, c.Tab);
    EXPECT_EQ(chosen, c.Chosen);
    EXPECT_TRUE(okEnabled);
    EXPECT_EQ(result, c.Result);
  }
}

TEST_F(UnivDialogTest, GenericCommandOptionsShowTheCodeOrRefuseTheCombination) {
  WhileModal(&Command, [&] {
    // Code 7: Locked, Hold, both relays normally closed.
    const auto& options = Command.OptionButtons;
    EXPECT_TRUE(options[roRelaysRelation][1]->isChecked());
    EXPECT_TRUE(options[roRelayCommand][0]->isChecked());
    EXPECT_TRUE(options[roRelay1][1]->isChecked());
    EXPECT_TRUE(options[roRelay2][1]->isChecked());
    EXPECT_EQ(Part<QLabel>(Command.GcConfigPanel, "text")->text(), "Configured settings");
    EXPECT_EQ(Argb(Command.GcConfigPanel), 0xFF738A9Eu);
    auto* icon = Part<TUnivIcon>(Command.GcConfigPanel, "icon");
    EXPECT_EQ(icon->Resource()->objectName(), "Gc7PathObject");
    EXPECT_EQ(Part<TUnivLed>(Command.GcConfigPanel, "led1")->Fill().rgba(), 0xFFEF1923u);
    EXPECT_EQ(Command.windowTitle(), "Generic command module configuration");
    EXPECT_TRUE(IsShown(Command.BackButton));

    // Relay 1 and 2 normally open: word 0x0001, no such generic command.
    ClickRadio(options[roRelay1][0]);
    ClickRadio(options[roRelay2][0]);
    EXPECT_EQ(Part<QLabel>(Command.GcConfigPanel, "text")->text(), "Unsupported settings");
    EXPECT_EQ(Argb(Command.GcConfigPanel), 0xFFADADADu);
    EXPECT_FALSE(IsShown(icon));
    EXPECT_FALSE(Command.OkButton->isEnabled());

    // Independent: word 0x0000, code 1, both relays green.
    ClickRadio(options[roRelaysRelation][0]);
    EXPECT_TRUE(Command.OkButton->isEnabled());
    EXPECT_EQ(icon->Resource()->objectName(), "Gc1PathObject");
    EXPECT_EQ(Part<TUnivLed>(Command.GcConfigPanel, "led2")->Fill().rgba(), 0xFF23B14Du);
    EXPECT_TRUE(SaveGrab(Command, "univcmd-generic.png"));

    // Leaving the tab and coming back resets the options to the code given.
    Click(Command.BackButton);
    ClickBackground(Find(&Command, "GenericCommandCategoryPanel"));
    EXPECT_EQ(Command.TabControl->ItemIndex(), 1);
    EXPECT_TRUE(options[roRelaysRelation][1]->isChecked());
    // Independent, Hold, both normally closed.
    ClickRadio(options[roRelaysRelation][0]);
    Click(Command.OkButton);
  }, [&] { EXPECT_EQ(Command.Execute(7), 5); });
}

TEST_F(UnivDialogTest, OkOnAPanelOfTheCurrentTabOnly) {
  WhileModal(&Command, [&] {
    EXPECT_EQ(Command.TabControl->ItemIndex(), 0);
    EXPECT_TRUE(Command.OkButton->isEnabled());
    EXPECT_FALSE(IsShown(Command.BackButton));
    EXPECT_TRUE(SaveGrab(Command, "univcmd-main.png"));
    // A breaker command chosen on its tab, then Back: nothing of the main tab is chosen.
    Click(Part<QPushButton>(Find(&Command, "BreakerCommandCategoryPanel"), "selectbutton"));
    EXPECT_EQ(Command.TabControl->ItemIndex(), 2);
    EXPECT_FALSE(Command.OkButton->isEnabled());
    EXPECT_TRUE(SaveGrab(Command, "univcmd-breaker.png"));
    // Relay LEDs: red for a normally closed contact (relay 2 of the changeover switch).
    EXPECT_EQ(Part<TUnivLed>(Find(&Command, "Bc15ConfigPanel"), "led2")->Fill().rgba(), 0xFFEF1923u);
    EXPECT_EQ(Part<TUnivLed>(Find(&Command, "Bc15ConfigPanel"), "led1")->Fill().rgba(), 0xFF23B14Du);
    EXPECT_EQ(Part<TUnivLed>(Find(&Command, "Bc12ConfigPanel"), "led2")->Fill().rgba(), 0xFF23B14Du);
    ClickRadio(Radio(&Command, "Bc14ConfigPanel"));
    EXPECT_TRUE(Command.OkButton->isEnabled());
    Click(Command.BackButton);
    EXPECT_FALSE(Command.OkButton->isEnabled());
    // A click on a panel's background chooses it like its radio button.
    ClickBackground(Find(&Command, "DsConfigPanel"));
    EXPECT_EQ(Checked(Command), "DsConfigPanel");
    EXPECT_TRUE(Command.OkButton->isEnabled());
    ClickBackground(Find(&Command, "ContactorCommandCategoryPanel"));
    EXPECT_TRUE(SaveGrab(Command, "univcmd-contactor.png"));
    ClickBackground(Find(&Command, "Cc4ConfigPanel"));
    Click(Command.OkButton);
  }, [&] { EXPECT_EQ(Command.Execute(255), 4); });
}

TEST_F(UnivDialogTest, StateDialogOpensOnThePanelOfTheCode) {
  struct TCase {
    int Code;
    int Tab;
    const char* Chosen;
    bool Ok;
  } cases[] = {
      {255, 0, "DsConfigPanel", true}, {5, 0, "GtConfigPanel", true},   {1, 1, "Gi1ConfigPanel", true},
      {2, 1, "Gi2ConfigPanel", true},  {4, 2, "Bs4ConfigPanel", true},  {12, 2, "Bs12ConfigPanel", true},
      {6, 3, "Cs6ConfigPanel", true},  {14, 3, "Cs14ConfigPanel", true}, {3, 4, "Bp3ConfigPanel", true},
      {11, 4, "Bp11ConfigPanel", true}, {7, 5, "Ss7ConfigPanel", true},  {15, 5, "Ss15ConfigPanel", true},
      // No panel: the main tab with nothing chosen.
      {0, 0, "", false},               {8, 0, "", false},               {13, 0, "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    int tab = -1;
    QString chosen;
    bool okEnabled = false;
    bool legend = false;
    const int result = WhileModal(&State, [&] {
      tab = State.TabControl->ItemIndex();
      chosen = Checked(State);
      okEnabled = State.OkButton->isEnabled();
      legend = IsShown(State.LedLegendLayout);
      OkOrClose(State, State.OkButton);
    }, [&] { return State.Execute(c.Code); });
    EXPECT_EQ(tab, c.Tab);
    EXPECT_EQ(chosen, c.Chosen);
    EXPECT_EQ(okEnabled, c.Ok);
    EXPECT_EQ(legend, c.Tab != 0);
    EXPECT_EQ(result, c.Ok ? c.Code : -1);
  }
}

TEST_F(UnivDialogTest, StatePanelsShowTheirLedsAndReplicas) {
  WhileModal(&State, [&] {
    QWidget* replica = Find(&State, "Bs12ConfigPanel");
    QWidget* original = Find(&State, "Bs4ConfigPanel");
    EXPECT_TRUE(IsShown(Part<QLabel>(replica, "replica")));
    EXPECT_FALSE(IsShown(Part<QLabel>(original, "replica")));
    EXPECT_EQ(Argb(original), 0xFF9E7673u);
    EXPECT_EQ(Argb(replica), 0xCC9E7673u);
    // 0x321121: on, flashing, on; red, yellow, green; X1, X2, X3.
    const int styles[] = {lsOn, lsBlink, lsOn};
    const uint32_t fills[] = {0xFFEF1923, 0xFFFFC90D, 0xFF23B14D};
    for (int i = 0; i < 3; ++i) {
      auto* led = Part<TUnivLed>(replica, qPrintable(QStringLiteral("led%1").arg(i + 1)));
      EXPECT_EQ(led->Shape(), styles[i]);
      EXPECT_EQ(led->Fill().rgba(), fills[i]);
      EXPECT_EQ(Part<QLabel>(replica, qPrintable(QStringLiteral("label%1").arg(i + 1)))->text(),
                QStringLiteral("X%1").arg(i + 1));
    }
    EXPECT_EQ(State.windowTitle(), "Breaker state module configuration");
    EXPECT_EQ(Part<QLabel>(replica, "text0")->text(), "Open/\nclosed/\ntripped");
    EXPECT_TRUE(SaveGrab(State, "univsts-breaker.png"));
    Click(State.BackButton);
    EXPECT_EQ(State.windowTitle(), "Universal state module configuration");
    EXPECT_FALSE(State.OkButton->isEnabled());
    EXPECT_TRUE(SaveGrab(State, "univsts-main.png"));
    // Spring state: the terminals in the order X3, X1, X2.
    Click(Part<QPushButton>(Find(&State, "SpringStateCategoryPanel"), "selectbutton"));
    EXPECT_EQ(Part<QLabel>(Find(&State, "Ss15ConfigPanel"), "label1")->text(), "X3");
    EXPECT_FALSE(State.OkButton->isEnabled());
    ClickBackground(Find(&State, "Ss7ConfigPanel"));
    EXPECT_TRUE(SaveGrab(State, "univsts-spring.png"));
    Click(State.OkButton);
  }, [&] { EXPECT_EQ(State.Execute(12), 7); });
}

TEST_F(UnivDialogTest, ContactorDialogConfirmsOnlySupportedMasks) {
  global::Config().PublisherName = "Ovra Energy Systems";
  struct TCase {
    int Code;
    int Mask; // as the panels show it
    bool Ok;
  } cases[] = {{255, 0, true}, {0, 0, true}, {2, 2, false}, {3, 3, true}, {13, 9, true}, {15, 11, true}, {4, 0, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    int mask = -1;
    bool ok = false;
    bool notice = false;
    bool peakPanel = true;
    const int result = WhileModal(&Contactor, [&] {
      mask = Contactor.Mask();
      ok = Contactor.OkButton->isEnabled();
      notice = IsShown(Contactor.HintLabel);
      peakPanel = IsShown(Contactor.BitPanels[2]);
      OkOrClose(Contactor, Contactor.OkButton);
    }, [&] { return Contactor.Execute(c.Code); });
    EXPECT_EQ(mask, c.Mask);
    EXPECT_EQ(ok, c.Ok);
    EXPECT_EQ(notice, !c.Ok);
    EXPECT_FALSE(peakPanel);
    EXPECT_EQ(result, c.Ok ? c.Mask : -1);
  }
}

TEST_F(UnivDialogTest, ContactorPanelsForThePeakTariffPublisher) {
  global::Config().PublisherName = "solvane";
  WhileModal(&Contactor, [&] {
    EXPECT_TRUE(IsShown(Contactor.BitPanels[2]));
    EXPECT_EQ(Contactor.Mask(), 13);
    EXPECT_TRUE(Contactor.OkButton->isEnabled());
    // Chosen halves take the panel colour, the others the off colour: "color1a" for bit 0,
    // the colour at 38 % alpha for the others.
    EXPECT_EQ(Argb(Contactor.BitPanels[0], "background1"), 0xFF738A9Eu);
    EXPECT_EQ(Argb(Contactor.BitPanels[1], "background1"), 0x608C9E83u);
    EXPECT_EQ(Argb(Contactor.BitPanels[1], "background0"), 0xFF8C9E83u);
    EXPECT_EQ(Argb(Contactor.BitPanels[2], "background0"), 0x60839E9Du);
    // A click on a half's background chooses it: 2 modules width gives 15.
    ClickBackground(Contactor.BitPanels[1], "background1");
    EXPECT_EQ(Contactor.Mask(), 15);
    EXPECT_TRUE(Part<QRadioButton>(Contactor.BitPanels[1], "config1radiobutton")->isChecked());
    // Impulsive relay with the tariff contactor: 14, refused.
    ClickRadio(Part<QRadioButton>(Contactor.BitPanels[0], "config0radiobutton"));
    EXPECT_EQ(Contactor.Mask(), 14);
    EXPECT_FALSE(Contactor.OkButton->isEnabled());
    EXPECT_TRUE(IsShown(Contactor.HintLabel));
    EXPECT_TRUE(SaveGrab(Contactor, "univcnt-unsupported.png"));
    ClickBackground(Contactor.BitPanels[0], "background1");
    EXPECT_EQ(Part<QLabel>(Contactor.BitPanels[3], "hint1")->toolTip(), "Device with front handle");
    EXPECT_TRUE(SaveGrab(Contactor, "univcnt.png"));
    Click(Contactor.OkButton);
  }, [&] { EXPECT_EQ(Contactor.Execute(13), 15); });
  // The publisher name is compared with regard to case.
  global::Config().PublisherName = "Solvane";
  WhileModal(&Contactor, [&] { Click(Contactor.CloseButton); }, [&] { EXPECT_EQ(Contactor.Execute(13), -1); });
  EXPECT_FALSE(IsShown(Contactor.BitPanels[2]));
}

// Codes 16 to 254 are neither configurations nor the default settings.
TEST_F(UnivDialogTest, EveryCodeOutsideTheConfigurations) {
  global::Config().PublisherName = "solvane";
  for (int code = 16; code <= 254; ++code) {
    SCOPED_TRACE(code);
    // The command dialog opens the generic options as code 1.
    EXPECT_EQ(WhileModal(&Command, [&] { OkOrClose(Command, Command.OkButton); }, [&] { return Command.Execute(code); }),
              1);
    // The state dialog has no panel of the code: OK stays disabled.
    EXPECT_EQ(WhileModal(&State, [&] { OkOrClose(State, State.OkButton); }, [&] { return State.Execute(code); }), -1);
    // The contactor mask keeps the upper bits: no choice makes it supported.
    EXPECT_EQ(WhileModal(&Contactor, [&] {
                EXPECT_EQ(Contactor.Mask(), code);
                OkOrClose(Contactor, Contactor.OkButton);
              }, [&] { return Contactor.Execute(code); }),
              -1);
  }
}

TEST_F(UnivDialogTest, TheCloseButtonCancelsWhateverWasChosen) {
  EXPECT_EQ(WhileModal(&Command, [&] {
              ClickBackground(Find(&Command, "Bc13ConfigPanel"));
              Click(Command.CloseButton);
            }, [&] { return Command.Execute(12); }),
            -1);
  EXPECT_EQ(WhileModal(&State, [&] {
              ClickBackground(Find(&State, "GtConfigPanel"));
              Click(State.CloseButton);
            }, [&] { return State.Execute(255); }),
            -1);
  EXPECT_EQ(WhileModal(&Contactor, [&] { Click(Contactor.CloseButton); }, [&] { return Contactor.Execute(0); }), -1);
  // Escape cancels too.
  EXPECT_EQ(WhileModal(&State, [&] { QTest::keyClick(&State, Qt::Key_Escape); }, [&] { return State.Execute(1); }),
            -1);
}

TEST_F(UnivDialogTest, TitlesAndHintsFollowTheLanguage) {
  UiTextHandler().SetLanguage("fr-FR", true);
  WhileModal(&Command, [&] {
    EXPECT_EQ(Command.CaptionLabel->text(), "Configuration du module de commande de disjoncteur");
    EXPECT_EQ(Command.OkButton->text(), "OK");
    EXPECT_EQ(Command.BackButton->text(), "Retour");
    Click(Command.CloseButton);
  }, [&] { Command.Execute(13); });
  EXPECT_EQ(Part<QLabel>(Contactor.BitPanels[0], "hint0")->toolTip(), "Relais impulsionnel");
  EXPECT_EQ(Contactor.CaptionLabel->text(), "Configuration du module universel d'état et de commande de contacteur");
  WhileModal(&State, [&] {
    EXPECT_EQ(State.CaptionLabel->text(), "Configuration du module d'état du ressort");
    Click(State.CloseButton);
  }, [&] { State.Execute(7); });
  UiTextHandler().SetLanguage("en-EN", true);
  EXPECT_EQ(Part<QLabel>(Contactor.BitPanels[0], "hint0")->toolTip(), "Impulsive relay");
  WhileModal(&Command, [&] {
    EXPECT_EQ(Command.CaptionLabel->text(), "Breaker command module configuration");
    Click(Command.CloseButton);
  }, [&] { Command.Execute(13); });
}

class UnivAboutTest : public UnivDialogTest {
protected:
  struct TShown {
    QString Caption, Title, Description;
    bool Legend = false, Schema = false, Replica = false, Wiring = false;
    QStringList LedTexts, Labels;
    std::vector<int> Shapes;
    int SchemaLeft = 0, Box1Height = 0, Height = 0;
    QRect Frame; // where the box stands on the screen
  };
  // Opens the box, notes what it shows, saves a picture when named, and closes it.
  TShown Open(int category, int code, uint32_t ledCode, const char* picture = nullptr) {
    TShown shown;
    WhileModal(&About, [&] {
      shown.Caption = About.CaptionLabel->text();
      shown.Title = About.Title1Label->text();
      shown.Description = About.DescriptionText->text();
      shown.Legend = IsShown(About.LedLegendPanel);
      shown.Schema = IsShown(About.SchemaImage);
      shown.Replica = IsShown(About.SchemaReplicaText);
      shown.Wiring = IsShown(About.BottomLayout);
      for (int i = 1; i <= 3; ++i) {
        shown.LedTexts << Part<QLabel>(About.LedLegendPanel, qPrintable(QStringLiteral("text%1").arg(i)))->text();
        shown.Labels << Part<QLabel>(About.LedLegendPanel, qPrintable(QStringLiteral("label%1").arg(i)))->text();
        shown.Shapes.push_back(Part<TUnivLed>(About.LedLegendPanel, qPrintable(QStringLiteral("led%1").arg(i)))->Shape());
      }
      shown.SchemaLeft = About.SchemaImage->x();
      shown.Box1Height = About.Box1Rectangle->height();
      shown.Height = About.height();
      shown.Frame = About.frameGeometry();
      if (picture) {
        EXPECT_TRUE(SaveGrab(About, picture));
      }
      Click(About.CloseButton);
    }, [&] { About.Execute(category, code, ledCode); });
    return shown;
  }
};

TEST_F(UnivAboutTest, AStateReplicaWithItsLegendAndPictures) {
  const TShown shown = Open(acState, 12, 0x321121, "univabt-state12.png");
  EXPECT_EQ(shown.Title, "Breaker state");
  EXPECT_EQ(shown.Caption, "Breaker state");
  EXPECT_EQ(shown.Description, "Association with an electro-mechanical auxiliary contact + fault contact.");
  EXPECT_TRUE(shown.Legend);
  EXPECT_THAT(shown.LedTexts, testing::ElementsAre("Closed", "Tripped", "Open"));
  EXPECT_THAT(shown.Labels, testing::ElementsAre("X1", "X2", "X3"));
  EXPECT_THAT(shown.Shapes, testing::ElementsAre(lsOn, lsBlink, lsOn));
  EXPECT_TRUE(shown.Schema);
  EXPECT_TRUE(shown.Replica);
  EXPECT_TRUE(shown.Wiring);
  // The schema at the right of the box, beside the legend.
  EXPECT_EQ(shown.SchemaLeft, 402 - 6 - 135);
  EXPECT_EQ(shown.Box1Height, 72);
}

// The box opens centred on the main window across, wherever the window stands, and on its
// screen from top to bottom; never at the screen's left edge.
TEST_F(UnivAboutTest, TheBoxOpensCentredOnTheMainWindow) {
  MainForm().show();
  const QRect screen = MainForm().screen()->geometry();
  for (const int left : {0, 300}) {
    MainForm().move(screen.left() + left, screen.top() + 40);
    const QRect main = MainForm().frameGeometry();
    const TShown shown = Open(acState, 12, 0x321121);
    EXPECT_NEAR(shown.Frame.center().x(), main.center().x(), 1) << left;
    EXPECT_NEAR(shown.Frame.center().y(), screen.center().y(), 1) << left;
  }
}

TEST_F(UnivAboutTest, WithoutLegendTheSchemaIsCentred) {
  const TShown generic = Open(acState, 2, 0, "univabt-state2.png");
  EXPECT_EQ(generic.Title, "Generic input");
  EXPECT_FALSE(generic.Legend);
  EXPECT_FALSE(generic.Replica);
  EXPECT_TRUE(generic.Schema);
  EXPECT_EQ(generic.SchemaLeft, (402 - 135) / 2);
  // A command never shows a legend nor the replica mark.
  const TShown command = Open(acCommand, 12, 0, "univabt-command12.png");
  EXPECT_EQ(command.Title, "Breaker command");
  EXPECT_EQ(command.Description, "Association with Motor Driven Control module with ON/OFF mantained commands.");
  EXPECT_FALSE(command.Legend);
  EXPECT_FALSE(command.Replica);
  EXPECT_TRUE(command.Wiring);
  // Spring state: the legend's LED texts with an empty first one, in the terminal order.
  const TShown spring = Open(acState, 15, 0x213110);
  EXPECT_THAT(spring.LedTexts, testing::ElementsAre("", "Ready to close", "Discharged"));
  EXPECT_THAT(spring.Labels, testing::ElementsAre("X3", "X1", "X2"));
}

TEST_F(UnivAboutTest, WithoutPicturesOnlyTheTexts) {
  const int full = Open(acState, 4, 0x321121).Height;
  // A library that does not open: no pictures, no legend, the box closes up.
  global::Config().ResourceLibraryPath = (Temp.Path() / "missing" / "OvraCfgR.dll").string();
  const TShown shown = Open(acState, 4, 0x321121, "univabt-nopictures.png");
  EXPECT_EQ(shown.Title, "Breaker state");
  EXPECT_FALSE(shown.Schema);
  EXPECT_FALSE(shown.Legend);
  EXPECT_FALSE(shown.Replica);
  EXPECT_FALSE(shown.Wiring);
  EXPECT_EQ(shown.Box1Height, 0);
  EXPECT_LT(shown.Height, full - 300);
  // A file that is no library at all.
  const auto notALibrary = Temp.Path() / "OvraCfgR.txt";
  std::ofstream(notALibrary) << "not a library";
  global::Config().ResourceLibraryPath = notALibrary.string();
  EXPECT_FALSE(Open(acCommand, 3, 0).Wiring);
}

TEST_F(UnivAboutTest, TheAboutButtonsOpenTheBoxOfTheirPanel) {
  QString title;
  QStringList texts;
  WhileModal(&State, [&] {
    QTimer::singleShot(0, &About, [&] {
      title = About.Title1Label->text();
      texts << Part<QLabel>(About.LedLegendPanel, "text1")->text();
      EXPECT_TRUE(IsShown(About.SchemaReplicaText));
      Click(About.CloseButton);
    });
    Click(Part<QPushButton>(Find(&State, "Cs14ConfigPanel"), "aboutbutton"));
    Click(State.CloseButton);
  }, [&] { State.Execute(14); });
  EXPECT_EQ(title, "Contactor state");
  EXPECT_THAT(texts, testing::ElementsAre("Closed"));
  // The default settings panel offers no about button.
  EXPECT_EQ(Part<QPushButton>(Find(&Command, "DsConfigPanel"), "aboutbutton"), nullptr);
}

// A module list entry configured through a scripted dialog.
TEST_F(UnivDialogTest, ConfigureUniversalModuleAppliesAllowedCodes) {
  struct TCase {
    uint32_t ObjectCode; // the entry's model
    int Current;         // its new configuration code so far
    int Chosen;          // what the dialog returns
    int Kind;            // the dialog that must open
    bool Changed;
    uint32_t NewObjectCode;
  } cases[] = {
      {0x420A, 255, 3, ukCommand, true, 0x420E},
      {0x420A, 3, 255, ukCommand, true, 0x420A},
      {0x420E, 3, 12, ukCommand, true, 0x420B},
      {0x4201, 255, 12, ukState, true, 0x4205},
      {0x4203, 3, 7, ukState, true, 0x420C},
      {0x420F, 255, 13, ukContactor, true, 0x420F},
      {0x420A, 3, -1, ukCommand, false, 0},    // cancelled
      {0x420A, 3, 3, ukCommand, false, 0},     // the code it has
      {0x4201, 255, 9, ukState, false, 0},     // not allowed for the kind
      {0x420F, 0, 2, ukContactor, false, 0},   // an unsupported mask
      {0x420F, 0, 16, ukContactor, false, 0},  // neither a configuration nor the default
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.ObjectCode << std::dec << " " << c.Current << " -> " << c.Chosen);
    TFieldStructureEntry entry;
    entry.Model = ModuleModels().FindByObjectCode(static_cast<int32_t>(c.ObjectCode));
    ASSERT_NE(entry.Model, nullptr);
    entry.NewModel = entry.Model;
    entry.NewObjectCode = c.ObjectCode;
    entry.NewConfigCode = static_cast<uint8_t>(c.Current);
    int kind = -1;
    int given = -1;
    const bool changed = ConfigureUniversalModule(entry, [&](int k, int code) {
      kind = k;
      given = code;
      return c.Chosen;
    });
    EXPECT_EQ(kind, c.Kind);
    EXPECT_EQ(given, c.Current);
    EXPECT_EQ(changed, c.Changed);
    EXPECT_EQ(entry.NewConfigCode, c.Changed ? c.Chosen : c.Current);
    EXPECT_EQ(entry.NewObjectCode, c.Changed ? c.NewObjectCode : c.ObjectCode);
    EXPECT_EQ(entry.NewModel, ModuleModels().FindByObjectCode(static_cast<int32_t>(entry.NewObjectCode)));
  }
}

// The real dialogs: a state module chosen as a breaker-state replica.
TEST_F(UnivDialogTest, ConfigureUniversalModuleRunsTheDialogOfItsKind) {
  TFieldStructureEntry entry;
  entry.Model = ModuleModels().FindByObjectCode(0x4201);
  entry.NewModel = entry.Model;
  entry.NewObjectCode = 0x4201;
  entry.NewConfigCode = 255;
  const bool changed = WhileModal(&State, [&] {
    EXPECT_EQ(Checked(State), "DsConfigPanel");
    ClickBackground(Find(&State, "BreakerStateCategoryPanel"));
    ClickBackground(Find(&State, "Bs12ConfigPanel"));
    Click(State.OkButton);
  }, [&] { return ConfigureUniversalModule(entry); });
  EXPECT_TRUE(changed);
  EXPECT_EQ(entry.NewConfigCode, 12);
  EXPECT_EQ(entry.NewObjectCode, 0x4205u);
  EXPECT_EQ(entry.NewModel->ObjectCode, 0x4205);
}

} // namespace

namespace {

// What a user of scripts/run does, the demo installation's universal module configured from its
// row as a contactor command with a latching relay, and Continue: the module takes the
// configuration and reports the object code of its new role.
TEST_F(UnivDialogTest, TheDemoUniversalModuleTakesItsNewConfigurationOnContinue) {
  ASSERT_NO_FATAL_FAILURE(ConfigureTheDemoUniversalModule(3, 0x420E, false));

  WithInstallation([](fieldsim::TSimInstallation& installation) {
    const fieldsim::TSimModule* module = installation.FindModuleById(0x130004);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->ConfigCode, 3);
    EXPECT_EQ(module->ObjectCode, 0x420Eu);
  });
  EXPECT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  const TModuleSet* set = ModuleSets().FindSetByAddress(13);
  ASSERT_NE(set, nullptr);
  EXPECT_NE(set->FindModuleByModel(ModuleModels().FindByObjectCode(0x420E)), nullptr);
}

// Served alive, as scripts/run serves it, the module configured as a breaker command (a model no
// other module of its set has) answers the registers of that model: the variables loop that
// Continue runs, and the one of the module sets page after it, read it without an error.
TEST_F(UnivDialogTest, TheReconfiguredDemoModuleIsReadAsItsNewModel) {
  ASSERT_NO_FATAL_FAILURE(ConfigureTheDemoUniversalModule(12, 0x420B, true));
  ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  ASSERT_TRUE(testsupport::WaitFor([] { return !ModuleSets().IsFirstPass(); }));
  const TModuleSet* set = ModuleSets().FindSetByAddress(13);
  ASSERT_NE(set, nullptr);
  const TModule* module = set->FindModuleByModel(ModuleModels().FindByObjectCode(0x420B));
  ASSERT_NE(module, nullptr);
  int read = 0;
  for (const auto& variable : module->GetVariables()) {
    EXPECT_EQ(variable->GetReadError(), 0) << variable->GetName();
    read += variable->IsReadOnce() ? 1 : 0;
  }
  EXPECT_GT(read, 0);
  EXPECT_TRUE(Unanswered.empty());
}

} // namespace
