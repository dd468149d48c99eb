// The start-up sequence of the main window: the gating of the records, the splash, the start
// timer's first tick with and without a start-up error, the project named by "xml", the
// caption and the "start" switch.
#include "tests/support/ShellFixture.h"
#include "tests/support/WaitFor.h"

#include "common/FmtException.h"
#include "field/ModuleSet.h"
#include "field/FieldStructure.h"
#include "field/ModuleSets.h"
#include "field/comm/CommLog.h"
#include "platform/NoticeChannel.h"
#include "pages/automation/Alarms.h"
#include "pages/updates/Settings.h"
#include "shell/FormRegistry.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/NoticeReceiver.h"
#include "shell/MessageBox.h"
#include "shell/Splash.h"
#include "updates/AppUpdtr.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <regex>

namespace {

// Notes the clock's tick whenever the splash is shown or hidden.
class TSplashWatch : public QObject {
public:
  explicit TSplashWatch(platform::IClock& clock) : Clock(clock) { SplashForm().installEventFilter(this); }
  ~TSplashWatch() override { SplashForm().removeEventFilter(this); }
  std::vector<uint32_t> Shown, Hidden;
  // Whether the main window was on the screen each time the splash was shown.
  std::vector<bool> MainWindowShownBeside;

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      Shown.push_back(Clock.TickMs());
      MainWindowShownBeside.push_back(MainForm().isVisible());
    }
    else if (event->type() == QEvent::Hide)
      Hidden.push_back(Clock.TickMs());
    return false;
  }

private:
  platform::IClock& Clock;
};

// Fails to load every project with the given message.
class TFailingProjectFiles : public IProjectFileAccess {
public:
  explicit TFailingProjectFiles(std::string message) : Message(std::move(message)) {}
  void LoadProject(const std::string&) override { throw FmtException("%s", Message); }
  void SaveProject(const std::string&) override {}

private:
  std::string Message;
};

// Loads a project of one module set.
class TOneSetProjectFiles : public IProjectFileAccess {
public:
  void LoadProject(const std::string&) override {
    ModuleSets().AddSet(std::make_unique<TModuleSet>());
    ModuleSets().Modified = false;
  }
  void SaveProject(const std::string&) override {}
};

class StartupSequenceTest : public testsupport::TShellFixture {
protected:
  // Creates the forms with the command line.
  void CreateForms(std::vector<std::string> arguments) {
    Arguments = std::move(arguments);
    TShellFixture::CreateForms();
  }
  void Start(std::vector<std::string> arguments) {
    CreateForms(std::move(arguments));
    MainForm().FormShow();
  }
};

TEST_F(StartupSequenceTest, ResourceLibraryFailureShowsTheSplashAndEndsTheProgramAtTheFirstTick) {
  WriteSettings(platform::TRegistryPart::User, R"({"ComPort": "ttyUSB7"})");
  CreateForms({});
  TSplashWatch splash(Clock);

  MainForm().FormShow();

  // The splash stayed for at least 2000 ms after being shown, without a product name.
  ASSERT_EQ(splash.Shown.size(), 1u);
  ASSERT_EQ(splash.Hidden.size(), 1u);
  EXPECT_GE(splash.Hidden[0] - splash.Shown[0], 2000u);
  EXPECT_EQ(SplashForm().ProductNameText->text(), "");
  EXPECT_EQ(MainForm().windowTitle(), "Ovra Configurator");
  EXPECT_EQ(MainForm().CurrentPage(), &MenuForm());
  EXPECT_TRUE(MainForm().StartTimer->isActive());
  EXPECT_EQ(MainForm().StartTimer->interval(), 100);

  TMessageBox::SetNextAnswer(mrOk);
  QSignalSpy failed(&MainForm(), &TMainForm::StartupFailed);
  ASSERT_TRUE(failed.wait(1000));

  ASSERT_EQ(TMessageBox::Shown().size(), 1u);
  EXPECT_EQ(TMessageBox::Shown()[0].Type, mtError);
  EXPECT_EQ(TMessageBox::Shown()[0].Buttons, static_cast<uint32_t>(mbOK));
  EXPECT_EQ(TMessageBox::Shown()[0].Text, ResourceLibraryError);
  EXPECT_FALSE(MainForm().StartTimer->isActive());
  EXPECT_EQ(MainForm().AppUpdaterThread, nullptr);
  EXPECT_FALSE(MainForm().UpdateNotifyTimer->isActive());
  EXPECT_FALSE(MainForm().SaveUserPreferences());
  EXPECT_EQ(testsupport::ReadFileBytes(SettingsPath(platform::TRegistryPart::User)), R"({"ComPort": "ttyUSB7"})");
}

TEST_F(StartupSequenceTest, NoSplashNeverShowsTheSplash) {
  InstallSampleResources();
  CreateForms({"-nosplash"});
  TSplashWatch splash(Clock);

  MainForm().FormShow();

  EXPECT_TRUE(splash.Shown.empty());
  EXPECT_TRUE(Clock.Sleeps().empty());
  EXPECT_TRUE(MainForm().StartTimer->isActive());
}

// No empty window behind the splash: the window appears once the menu page is in it, also
// when an error stopped the start-up.
TEST_F(StartupSequenceTest, WindowAppearsAfterTheSplashWithTheMenuPageInIt) {
  InstallSampleResources();
  CreateForms({});
  TSplashWatch splash(Clock);

  MainForm().StartUpAndShow();

  ASSERT_EQ(splash.MainWindowShownBeside, std::vector<bool>{false});
  EXPECT_TRUE(MainForm().isVisible());
  EXPECT_EQ(MainForm().CurrentPage(), &MenuForm());

  WriteSettings(platform::TRegistryPart::User, R"({"ComPort": 5})");
  CreateForms({"-nosplash"});
  MainForm().StartUpAndShow();
  EXPECT_EQ(TakeExceptionsShown().size(), 1u);
  EXPECT_TRUE(MainForm().isVisible());
}

TEST_F(StartupSequenceTest, SplashShowsTheProductName) {
  InstallSampleResources();
  CreateForms({});
  TSplashWatch splash(Clock);

  MainForm().FormShow();

  ASSERT_EQ(splash.Shown.size(), 1u);
  EXPECT_EQ(SplashForm().ProductNameText->text(), "Ovra configurator");
  EXPECT_FALSE(SplashForm().isVisible());
}

TEST_F(StartupSequenceTest, ProjectThatFailsToLoadMakesTheOnlyStartupError) {
  for (bool library : {false, true}) {
    SCOPED_TRACE(library ? "with the resource library" : "without it");
    if (library)
      InstallSampleResources();
    CreateForms({"-nosplash", "-xml", "/projects/broken.xml"});
    MainForm().SetProjectFileAccess(std::make_unique<TFailingProjectFiles>("Not a project file"));

    MainForm().FormShow();

    EXPECT_EQ(MainForm().StartupError(), "Not a project file");
    TMessageBox::SetNextAnswer(mrOk);
    MainForm().StartTimerTimer();
    ASSERT_EQ(TMessageBox::Shown().size(), 1u);
    EXPECT_EQ(TMessageBox::Shown()[0].Text, "Not a project file");
    EXPECT_EQ(MainForm().AppUpdaterThread, nullptr);
    TMessageBox::ResetScript();
  }
}

TEST_F(StartupSequenceTest, StartupErrorIsShownAsItStandsNeverAsAFormat) {
  CreateForms({"-nosplash", "-xml", "p.xml"});
  MainForm().SetProjectFileAccess(std::make_unique<TFailingProjectFiles>("100% broken %s %n"));
  MainForm().FormShow();
  TMessageBox::SetNextAnswer(mrOk);

  MainForm().StartTimerTimer();

  ASSERT_EQ(TMessageBox::Shown().size(), 1u);
  EXPECT_EQ(TMessageBox::Shown()[0].Text, "100% broken %s %n");
}

TEST_F(StartupSequenceTest, WrongTypedSettingStopsTheSequenceBeforeTheStartTimer) {
  InstallSampleResources();
  WriteSettings(platform::TRegistryPart::User, R"({"ComPort": 5})");
  CreateForms({"-nosplash"});

  EXPECT_THROW(MainForm().FormShow(), platform::TRegistryError);

  EXPECT_FALSE(MainForm().StartTimer->isActive());
  EXPECT_EQ(MainForm().CurrentPage(), nullptr);
}

TEST_F(StartupSequenceTest, FirstTickStartsTheUpdaterThreadTheUpdateTimerAndTheStartButton) {
  InstallSampleResources();
  CreateForms({"-nosplash", "-xml", "plant.xml", "-start:editonline"});
  MainForm().SetProjectFileAccess(std::make_unique<TOneSetProjectFiles>());
  std::vector<int> modes;
  MenuForm().ModuleList.ReadFieldStructure = [] { return 0; };
  MenuForm().ModuleList.SelectFirstTab = [] {};
  MenuForm().ModuleList.ShowResults = [&](bool, int mode, bool) { modes.push_back(mode); };
  MenuForm().LeftShiftHeld = [] { return false; };
  MainForm().FormShow();
  ASSERT_EQ(MainForm().StartupError(), "");

  ASSERT_TRUE(testsupport::WaitFor([&] { return MainForm().AppUpdaterThread != nullptr; }, 1));

  TAppUpdaterThread* thread = MainForm().AppUpdaterThread;
  EXPECT_EQ(thread->NoticeRoute.VendorName, "Ovra");
  EXPECT_EQ(thread->NoticeRoute.OwnMailbox, MainForm().NoticeReceiver()->SocketPath());
  EXPECT_EQ(thread->NoticeRoute.TimeoutMs, 3000u);
  EXPECT_TRUE(MainForm().UpdateNotifyTimer->isActive());
  EXPECT_EQ(MainForm().UpdateNotifyTimer->interval(), 1000);
  EXPECT_FALSE(MainForm().StartTimer->isActive());
  EXPECT_EQ(modes, std::vector<int>{1});
  EXPECT_TRUE(TMessageBox::Shown().empty());
}

// Start-up makes the main window and the menu page only; a page made later shows the language
// chosen at start-up and the update state the forms were told, and takes its place among the
// forms in the program entry's order.
TEST_F(StartupSequenceTest, OtherFormsAreMadeOnFirstUseInTheLanguageAndStateOfThatMoment) {
  InstallSampleResources();
  WriteSettings(platform::TRegistryPart::User, R"({"LanguageId": "fr-FR"})");

  Start({"-nosplash"});

  EXPECT_EQ(testsupport::RegisteredFormNames(), (std::vector<std::string>{"MainForm", "MenuForm"}));
  EXPECT_EQ(MenuForm().findChild<QPushButton*>("ViewButton")->text(), "Supervision");

  TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 1, 1);
  TAlarmsForm& alarms = AlarmsForm();
  SettingsForm();

  EXPECT_EQ(testsupport::RegisteredFormNames(), (std::vector<std::string>{"MainForm", "MenuForm", "SettingsForm", "AlarmsForm"}));
  EXPECT_EQ(alarms.findChild<QPushButton*>("BackButton")->text(), "retour");
  EXPECT_EQ(alarms.RefreshButton->text(), "Actualiser");
  EXPECT_FALSE(alarms.findChild<QPushButton*>("AppUpdateButton")->isHidden());
}

TEST_F(StartupSequenceTest, CaptionIsTheMakerAndTheProductOnceALanguageIsSelected) {
  InstallSampleResources();

  Start({"-nosplash"});

  EXPECT_EQ(MainForm().windowTitle(), "Ovra - Ovra configurator");
  // Other programs find the window by its class and its caption.
  const auto targets = platform::FindNoticeTargets("TMainForm", NoticeDir.string());
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].SocketPath, MainForm().NoticeReceiver()->SocketPath());
  EXPECT_EQ(targets[0].Caption, "Ovra - Ovra configurator");
}

TEST_F(StartupSequenceTest, WithoutLanguagesTheDesignedCaptionStays) {
  InstallResourceLibrary(OVRA_SAMPLE_RESOURCE_LIBRARY);

  Start({"-nosplash"});

  EXPECT_EQ(MainForm().windowTitle(), "Ovra Configurator");
  EXPECT_EQ(platform::FindNoticeTargets("TMainForm", NoticeDir.string()).at(0).Caption, "Ovra Configurator");
}

// The program's field jobs log into the data folder under the name of the run's first line;
// "nobuflog" puts each line on disk as soon as it is written, else lines wait for a full
// block or the log's close.
TEST_F(StartupSequenceTest, CommunicationLogGoesToTheDataFolderAsTheSwitchSays) {
  struct TCommLogRestorer {
    ~TCommLogRestorer() {
      CommLogReset();
      CommLogConfigure("", false);
    }
  } restorer;
  InstallSampleResources();
  for (bool noBufLog : {false, true}) {
    SCOPED_TRACE(noBufLog ? "nobuflog" : "buffered");
    CommLogReset();
    Start(noBufLog ? std::vector<std::string>{"-nosplash", "-nobuflog"} : std::vector<std::string>{"-nosplash"});
    TFieldStructure structure;

    EXPECT_EQ(ModuleSets().GetFieldStructure(structure, "ttyOvraNoSuchPort"), 0x00010101u);

    const std::filesystem::path log = CommLogFileName();
    EXPECT_EQ(log.parent_path(), DataHome / "Ovra Ovra configurator");
    EXPECT_TRUE(std::regex_match(log.filename().string(), std::regex(R"(OvraCfg_comm_\d{8}-\d{4}\.log)")))
        << log;
    EXPECT_NE(testsupport::ReadFileBytes(log).find("GET FIELD STRUCTURE (COM port: ttyOvraNoSuchPort)"),
              std::string::npos);
    CommLog("a line after the job");
    EXPECT_EQ(testsupport::ReadFileBytes(log).find("a line after the job") != std::string::npos, noBufLog);
    CommLogClose();
    EXPECT_NE(testsupport::ReadFileBytes(log).find("a line after the job"), std::string::npos);
  }
}

} // namespace
