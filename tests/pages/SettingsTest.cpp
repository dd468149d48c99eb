// The settings page: the language change reaching every page, the port choice saved and read
// back, each updater state drawn as its labels, icons and actions, the hand-over to a ready
// installer and the restart (both close the program), the release notes in a browser that
// loads nothing from outside their folder, and a picture of the page for a person.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"
#include "tests/support/LinuxInstaller.h"

#include "common/InstallerVersion.h"
#include "common/Md5.h"
#include "common/VersionInfo.h"
#include "field/comm/ComPorts.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "shellcore/GlobalRecords.h"
#include "pages/updates/Settings.h"
#include "updates/AppUpdtr.h"
#include "updates/RepositoryIndex.h"
#include "updates/UpdateNotices.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {
namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Each test gets the settings form, its own updater thread and a temporary sysfs tree; members are
// built in declaration order, so Thread exists before Updater refers into it.
class SettingsPage : public testsupport::TPageTest {
protected:
  // Taken once when the fixture is built; the test that calls CreateForms takes SettingsForm()
  // again into its own reference instead of using this one.
  TSettingsForm& Page = SettingsForm();
  // Both flags set; the test that builds a thread with the first flag false shows that such an
  // updater takes no request from the page and stays idle.
  TAppUpdaterThread Thread{true, true};
  // Tests set State and RequestMode here directly, after a real cycle, to draw any state they
  // want.
  TSoftwareUpdater& Updater = Thread.SoftwareUpdater;
  TInstallerVersionInfoProvider Provider;
  // The COM port listing is pointed at this folder, which AddPort fills.
  testsupport::TTempDir Sysfs;
  // Empty when XDG_RUNTIME_DIR was unset, so the destructor can unset it again rather than leave
  // the test's folder in it.
  std::optional<std::string> RuntimeDir;

  SettingsPage() {
    // Saved before the variable is overwritten on the next line.
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"))
      RuntimeDir = dir;
    // The last argument 1 replaces any value already set.
    setenv("XDG_RUNTIME_DIR", Temp.Path().c_str(), 1);
    SetVersionInfoProvider(&Provider);
    SetComPortSysfsRoot(Sysfs.Path().string());
    LoadSampleResources();
    fs::create_directories(Repo());
    // The main form polls the fixture's thread; the destructor clears this before the members,
    // Thread among them, are destroyed.
    MainForm().AppUpdaterThread = &Thread;
  }
  // Undoes the constructor's changes to the process-wide state so the next test starts from the
  // defaults.
  ~SettingsPage() override {
    MainForm().AppUpdaterThread = nullptr;
    SetComPortSysfsRoot("/sys");
    SetVersionInfoProvider(nullptr);
    if (RuntimeDir)
      setenv("XDG_RUNTIME_DIR", RuntimeDir->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  // Read from the configuration at each call, so MakeErrorState's temporary clearing of the
  // setting is seen by every use.
  fs::path Repo() const { return global::Config().SwUpdateDir; }

  // A USB serial adapter as sysfs shows it.
  void AddPort(const std::string& name, const std::string& product) {
    // For AddPort("ttyUSB0", "USB Serial"): devices/ttyUSB0/product holds "USB Serial", and
    // class/tty/ttyUSB0/device links to devices/ttyUSB0/1-1:1.0.
    const fs::path usb = Sysfs.Path() / "devices" / name;
    fs::create_directories(usb / "1-1:1.0");
    WriteFileBytes(usb / "product", product);
    fs::create_directories(Sysfs.Path() / "class/tty" / name);
    // The link points at the interface folder, so the product file sits one level above the link's
    // target.
    fs::create_directory_symlink(usb / "1-1:1.0", Sysfs.Path() / "class/tty" / name / "device");
  }

  // The page as the shell opens it: from the menu page, with an immediate check.
  void Open() {
    // Going home first makes the next call an entry from the menu, which requests a check and
    // starts the page timer.
    MainForm().ShowHomePage();
    MainForm().ShowSoftwareCfgPage();
  }

  // A ready installer of version 2.4 found by a re-scan of the repository, with its release
  // notes when given.
  fs::path MakeReadyInstaller(const std::string& notes = {}) {
    // The installer file carries version 2.4; MakeLinuxInstaller returns its bytes so that their
    // MD5 can be recorded.
    const fs::path installer = Repo() / "OvraCfg-2.4.run";
    const std::string bytes = testsupport::MakeLinuxInstaller(
        installer, "2.4.0.0", global::Config().PublisherName + ";" + global::Config().ServiceProductName);
    // The index holds the MD5 of the bytes as written; a later change to the file no longer
    // matches it, which the install test uses.
    TRepositoryIndex index;
    index.SetValue(installer.filename().string(), "Hash", Md5OfBytes(bytes));
    EXPECT_TRUE(index.Save((Repo() / RepositoryIndexName).string()));
    // Without notes no notes file is written, and the What's new label stays hidden, as the state
    // table expects.
    if (!notes.empty())
      WriteFileBytes(Repo() / "relnotes_2.04.00.00-20250425.html", notes);
    // A rescan runs synchronously on the test thread; on failure the update log is printed to
    // explain why.
    Updater.RequestMode = SwRequestRescan;
    Updater.Run();
    EXPECT_EQ(Updater.State, SwStateInstallerReady) << ReadFileBytes(Repo() / UpdateLogName);
    return installer;
  }

  // The error state of a cycle that found no repository folder.
  void MakeErrorState() {
    // Clearing the folder setting makes the cycle find no repository; the setting is put back at
    // once so Repo() and later steps see it again.
    const std::string folder = global::Config().SwUpdateDir;
    global::Config().SwUpdateDir.clear();
    Updater.RequestMode = SwRequestRescan;
    Updater.Run();
    global::Config().SwUpdateDir = folder;
  }

  std::string StateText() const { return Page.SwUpdateStateLabel->text().toStdString(); }
  std::vector<std::string> ComPortItems() const {
    std::vector<std::string> items;
    for (int i = 0; i < Page.ComPortComboBox->count(); ++i)
      items.push_back(Page.ComPortComboBox->itemText(i).toStdString());
    return items;
  }
  // A QComboBox's default model is a QStandardItemModel, whose items carry the enabled flag the
  // page clears for a port that is gone.
  bool ItemEnabled(TComboBox* box, int index) const {
    return static_cast<QStandardItemModel*>(box->model())->item(index)->isEnabled();
  }
  // The items carry the language id as data; -1 when no item has it.
  int LanguageIndex(const std::string& id) const {
    return Page.LanguageComboBox->findData(QString::fromStdString(id));
  }
  // The stored preferences as the next start reads them.
  std::string StoredComPort() {
    // Cleared first, so the value returned can only come from the stored preferences, not from
    // memory.
    global::Preferences().ComPort.clear();
    MainForm().ReadUserPreferences();
    return global::Preferences().ComPort;
  }
};

TEST_F(SettingsPage, SavingAnotherLanguageReappliesTheTextsOfEveryPage) {
  Open();
  // Three sample languages; Save stays disabled until something is chosen.
  ASSERT_EQ(Page.LanguageComboBox->count(), 3);
  EXPECT_EQ(Page.LanguageComboBox->currentText().toStdString(), "English");
  EXPECT_FALSE(Page.SwInfoSaveButton->isEnabled());

  // Choosing French enables Save, and saving reapplies the texts of the menu and of this page.
  Page.LanguageComboBox->SetItemIndex(LanguageIndex("fr-FR"));
  ASSERT_TRUE(Page.SwInfoSaveButton->isEnabled());
  Click(Page.SwInfoSaveButton);

  EXPECT_EQ(UiTextHandler().GetLanguageId(), "fr-FR");
  EXPECT_EQ(MenuForm().SoftwareCfgButton->text().toStdString(), "Configuration du logiciel");
  EXPECT_EQ(Page.LanguageLabel->text().toStdString(), "Langue :");
  EXPECT_EQ(Page.findChild<QLabel*>("HeaderTitleLabel")->text().toStdString(), "Configuration du logiciel");
  EXPECT_EQ(Page.findChild<QPushButton*>("BackButton")->text().toStdString(), "retour");
  // After saving, Save is disabled again until the next choice.
  EXPECT_FALSE(Page.SwInfoSaveButton->isEnabled());

  // The language is stored: the next start selects it.
  UiTextHandler().SetLanguage("en-EN", false);
  // Reading the preferences again brings French back, so the choice was stored and not only
  // applied.
  MainForm().ReadUserPreferences();
  EXPECT_EQ(UiTextHandler().GetLanguageId(), "fr-FR");

  // Saving with the current language selected does not reload the texts.
  MenuForm().SoftwareCfgButton->setText("unchanged");
  // Gives Save something to store while the language stays French; the menu button's placeholder
  // text then shows whether the texts were reloaded.
  Page.ComPortComboBox->SetItemIndex(0);
  Click(Page.SwInfoSaveButton);
  EXPECT_EQ(MenuForm().SoftwareCfgButton->text().toStdString(), "unchanged");
}

TEST_F(SettingsPage, PortChoiceIsListedSavedAndReadBack) {
  // Added in reverse order; the list still shows ttyUSB0 first.
  AddPort("ttyUSB1", "USB Serial");
  AddPort("ttyUSB0", "Ovra Interface");
  // The upper-case spelling still selects the Auto item, index 0.
  global::Preferences().ComPort = "AUTO";
  Open();
  // The Auto item names in parentheses the port it would use.
  EXPECT_EQ(ComPortItems(), (std::vector<std::string>{"Auto (ttyUSB0)", "ttyUSB0", "ttyUSB1"}));
  EXPECT_EQ(Page.ComPortComboBox->ItemIndex(), 0);
  EXPECT_FALSE(IsShown(Page.UnavailableComPortPanel));
  EXPECT_FALSE(Page.SwInfoSaveButton->isEnabled());

  // Index 2 is ttyUSB1 in the list above.
  Page.ComPortComboBox->SetItemIndex(2);
  Click(Page.SwInfoSaveButton);
  EXPECT_EQ(global::Preferences().ComPort, "ttyUSB1");
  EXPECT_EQ(StoredComPort(), "ttyUSB1");
  // Reopening selects the saved port.
  Open();
  EXPECT_EQ(Page.ComPortComboBox->currentText().toStdString(), "ttyUSB1");

  // Back to automatic: stored as "auto" whatever the item shows.
  Page.ComPortComboBox->SetItemIndex(0);
  // The Auto item is stored as "auto", not as its text "Auto (ttyUSB0)".
  Click(Page.SwInfoSaveButton);
  EXPECT_EQ(StoredComPort(), "auto");
}

TEST_F(SettingsPage, RememberedPortThatIsGoneIsMarkedAndKept) {
  AddPort("ttyUSB0", "USB Serial");
  // A remembered port that the temporary sysfs tree lacks.
  global::Preferences().ComPort = "ttyUSB7";
  Open();
  // Unlike in the port choice test, the Auto item names no port: the only port here has the
  // product text "USB Serial".
  EXPECT_EQ(ComPortItems(), (std::vector<std::string>{"Auto", "ttyUSB0", "ttyUSB7"}));
  // The missing port is listed last, selected but disabled, and the warning panel is shown.
  EXPECT_EQ(Page.ComPortComboBox->ItemIndex(), 2);
  EXPECT_FALSE(ItemEnabled(Page.ComPortComboBox, 2));
  EXPECT_TRUE(IsShown(Page.UnavailableComPortPanel));
  EXPECT_EQ(Page.UnavailableComPortPanel->toolTip().toStdString(),
            "The previously selected COM port could not be located");

  // Saving without a change stores it again.
  Page.LanguageComboBox->SetItemIndex(Page.LanguageComboBox->ItemIndex());
  // Setting the current language index again is enough to enable Save; the port that is gone is
  // stored unchanged.
  Click(Page.SwInfoSaveButton);
  EXPECT_EQ(StoredComPort(), "ttyUSB7");

  Open();
  // Picking a present port hides the warning before anything is saved.
  Page.ComPortComboBox->SetItemIndex(1);
  EXPECT_FALSE(IsShown(Page.UnavailableComPortPanel));
}

TEST_F(SettingsPage, EachUpdaterStateShowsItsLabelIconsAndActions) {
  // State, RemoteResult and ExState are set on the updaters after a real cycle; Installer and
  // Notes decide which files that cycle finds; the rest are the expected rows and icons.
  struct TCase {
    int32_t State, RemoteResult, ExState;
    bool Installer, Notes;
    const char* Text; // nullptr: the row is hidden
    bool Turning, Ok, Ko, Install, WhatsNew, Firmware;
  };
  const TCase cases[] = {
      {0, 0, 0, false, false, nullptr, false, true, false, false, false, false},
      {0, 0, 2, false, false, nullptr, false, true, false, false, false, true},
      {2, 1, 0, false, false, "The current version is up to date", false, true, false, false, false, false},
      {2, 2, 1, false, false, "An error occurred while connecting to the update server", false, false, true, false,
       false, false},
      {3, 0, 0, false, false, "Checking...", true, false, false, false, false, false},
      {150, 0, 0, false, false, "Downloading... 50%", true, false, false, false, false, false},
      {4, 1, 0, true, true, "Version 2.04.00 is ready to be installed", false, true, false, true, true, false},
      {4, 2, 2, true, false,
       "An error occurred while connecting to the update server\n"
       "A pre-downloaded version 2.04.00 is ready to be installed",
       false, false, true, true, false, true},
      {1, 0, 0, false, false, "Unable to access local repository", false, false, false, false, false, false},
  };
  Open();
  // Positions as if every row were shown: each hidden row lifts the rows below it by 32 pixels, so
  // 32 is added back for each one hidden at opening.
  const int firmwareY = Page.FwUpdateLayout->y() + (IsShown(Page.SwUpdate2Layout) ? 0 : 32);
  const int bottomY = Page.SwInfoBottomLayout->y() + (IsShown(Page.SwUpdate2Layout) ? 0 : 32) +
                      (IsShown(Page.FwUpdateLayout) ? 0 : 32);
  // The repository is emptied for each case so an installer left by a previous case cannot be
  // found.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.State);
    fs::remove_all(Repo());
    fs::create_directories(Repo());
    // A ready installer, a cycle that ends in error, or a plain rescan of the empty folder.
    if (c.Installer)
      MakeReadyInstaller(c.Notes ? "<p>notes</p>" : "");
    else if (c.State == SwStateError)
      MakeErrorState();
    else
      Updater.RequestCycle(SwRequestRescan, 0), Updater.Run(); // no installer: the entry goes
    // Set after the cycle so the page draws the case's values whatever the cycle ended in.
    Updater.State = c.State;
    Updater.RemoteResult = c.RemoteResult;
    Thread.ExtraCompUpdater.State = c.ExState;

    // Forced redraws everything; OnChange would skip a change of the extra-component state alone.
    Page.DrawUpdateState(TSettingsForm::TRedrawMode::Forced);

    EXPECT_EQ(IsShown(Page.SwUpdate1Layout), c.Text != nullptr);
    EXPECT_EQ(IsShown(Page.SwUpdateIconCheckingPanel), c.Turning);
    if (c.Text) {
      EXPECT_EQ(StateText(), c.Text);
      EXPECT_EQ(IsShown(Page.SwUpdateIconResultOkPanel), c.Ok);
      EXPECT_EQ(IsShown(Page.SwUpdateIconResultKoPanel), c.Ko);
    }
    EXPECT_EQ(IsShown(Page.SwUpdate2Layout), c.Install);
    EXPECT_EQ(IsShown(Page.SwUpdateInstallButton), c.Install);
    EXPECT_EQ(IsShown(Page.SwUpdateNotesLabel), c.WhatsNew);
    EXPECT_EQ(IsShown(Page.FwUpdateLayout), c.Firmware);
    // The rows below move up over the hidden ones.
    EXPECT_EQ(Page.FwUpdateLayout->y(), firmwareY - (c.Install ? 0 : 32));
    EXPECT_EQ(Page.SwInfoBottomLayout->y(), bottomY - (c.Install ? 0 : 32) - (c.Firmware ? 0 : 32));
  }
}

TEST_F(SettingsPage, EntryRequestsACheckAndTheTimerDrawsOnlySoftwareStateChanges) {
  Open();
  // Entering the page asks for an immediate check, tells other programs, shows Checking... and
  // polls every 250 ms.
  EXPECT_EQ(Updater.RequestMode, SwRequestCheckNow);
  EXPECT_EQ(Updater.NotifyOptions, SwNotifyOtherPrograms);
  EXPECT_EQ(StateText(), "Checking...");
  EXPECT_TRUE(Page.UpdateTimer->IsActive());
  EXPECT_EQ(Page.UpdateTimer->Interval(), 250);

  Updater.State = SwStateCheckDone;
  Updater.RemoteResult = 1;
  Page.DrawUpdateState(TSettingsForm::TRedrawMode::OnChange);
  EXPECT_EQ(StateText(), "The current version is up to date");
  // The extra-component state alone waits for the next software change.
  Thread.ExtraCompUpdater.State = ExStateNewFirmware;
  // A change of the extra-component state alone is not drawn by OnChange, so the firmware row
  // stays hidden.
  Page.DrawUpdateState(TSettingsForm::TRedrawMode::OnChange);
  EXPECT_FALSE(IsShown(Page.FwUpdateLayout));

  // Leaving the page stops its polling.
  MainForm().ShowHomePage();
  EXPECT_FALSE(Page.UpdateTimer->IsActive());
}

TEST_F(SettingsPage, DisabledUpdaterWritesNoRequestAndHidesTheSoftwareRows) {
  TAppUpdaterThread off(false, true);
  MainForm().AppUpdaterThread = &off;
  // Set to None so that any request the page writes would show.
  off.SoftwareUpdater.RequestMode = SwRequestNone;
  Open();
  EXPECT_EQ(off.SoftwareUpdater.RequestMode, SwRequestNone);
  EXPECT_EQ(off.SoftwareUpdater.State, SwStateIdle);
  EXPECT_FALSE(IsShown(Page.SwUpdate1Layout));
  // The local thread is destroyed when the test body ends; the main form must not keep pointing at
  // it.
  MainForm().AppUpdaterThread = &Thread;
}

TEST_F(SettingsPage, WithoutAnUpdaterThreadTheStateIsShownAsUnavailable) {
  MainForm().AppUpdaterThread = nullptr;
  Open();
  EXPECT_TRUE(IsShown(Page.SwUpdate1Layout));
  EXPECT_EQ(StateText(), "The update state is not available");
  for (QWidget* hidden : {Page.SwUpdateIconCheckingPanel, Page.SwUpdateIconResultOkPanel,
                          Page.SwUpdateIconResultKoPanel, Page.SwUpdate2Layout, Page.FwUpdateLayout})
    EXPECT_FALSE(IsShown(hidden)) << hidden->objectName().toStdString();
  // Without a thread, the timer's redraw keeps the unavailable text.
  Page.DrawUpdateState(TSettingsForm::TRedrawMode::OnChange);
  EXPECT_EQ(StateText(), "The update state is not available");
}

TEST_F(SettingsPage, InstallHandsOverToTheReadyInstallerAndClosesTheProgram) {
  const fs::path installer = MakeReadyInstaller();
  // Where the test expects the started installer's arguments, one per line.
  const fs::path args = installer.string() + ".args";
  Open();
  Updater.State = SwStateInstallerReady;
  Page.DrawUpdateState(TSettingsForm::TRedrawMode::Forced);
  ASSERT_TRUE(IsShown(Page.SwUpdateInstallButton));
  // Shown so that closing the program can be seen, both in the Closed signal and in isVisible.
  MainForm().show();
  QSignalSpy closed(&MainForm(), &TMainForm::Closed);

  // No: nothing is started.
  TMessageBox::SetNextAnswer(mrNo);
  // Answering No: one Yes/No question naming the product and version 2.04.00, and the program
  // stays open.
  Click(Page.SwUpdateInstallButton);
  ASSERT_EQ(TMessageBox::Shown().size(), 1u);
  EXPECT_EQ(TMessageBox::Shown()[0].Buttons, uint32_t(mbYes | mbNo));
  EXPECT_EQ(TMessageBox::Shown()[0].Text, "Program will be closed and " + global::Config().ProductName +
                                              " 2.04.00 will be installed. Would you like to continue?");
  EXPECT_EQ(closed.count(), 0);

  // An installer changed since its check is not started, and the program goes on.
  const std::string bytes = ReadFileBytes(installer);
  // One byte appended, so the file no longer matches the MD5 recorded in the index, and Yes starts
  // nothing.
  WriteFileBytes(installer, bytes + "#");
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.SwUpdateInstallButton);
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(MainForm().isVisible());

  // The original bytes match the index again; Yes closes the program and the installer receives
  // /upgrade and /run.
  WriteFileBytes(installer, bytes);
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.SwUpdateInstallButton);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(testsupport::WaitFor([&] { return ReadFileBytes(args) == "/upgrade\n/run\n"; }, 10))
      << ReadFileBytes(args);
  // Handing over to the installer starts no new copy of the program.
  EXPECT_TRUE(ProgramsStarted.empty()); // no restart
}

TEST_F(SettingsPage, RestartClosesTheProgramThatTheShellStartsAgain) {
  // A new firmware state shows the firmware row with its Restart button.
  Thread.ExtraCompUpdater.State = ExStateNewFirmware;
  Open();
  ASSERT_TRUE(IsShown(Page.RestartButton));
  MainForm().show();
  QSignalSpy closed(&MainForm(), &TMainForm::Closed);
  Click(Page.RestartButton);
  // Restart sets the global flag, closes the program once and starts the program path again.
  EXPECT_TRUE(global::Data().Restart);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(ProgramsStarted, std::vector<std::string>{Environment().ProgramPath});
}

TEST_F(SettingsPage, RestartStartsTheProgramAgainWithoutTheCommandLineItWasStartedWith) {
  // Started on a project whose path has a blank, without the splash, on a page of the menu.
  const std::vector<std::string> commandLine = {"-nosplash", "-xml", (Temp.Path() / "my plant.xml").string(),
                                                "-start:view"};
  // The forms are created again with this command line, so the thread must be given to the main
  // form anew.
  Arguments = commandLine;
  CreateForms();
  MainForm().AppUpdaterThread = &Thread;
  Thread.ExtraCompUpdater.State = ExStateNewFirmware;
  Open();
  // Taken after CreateForms rather than through the fixture's Page.
  TSettingsForm& page = SettingsForm();
  ASSERT_TRUE(IsShown(page.RestartButton));
  MainForm().show();
  QSignalSpy closed(&MainForm(), &TMainForm::Closed);
  Click(page.RestartButton);
  EXPECT_EQ(closed.count(), 1);
  // The program is started again with an empty argument list: neither the project nor the start
  // page is passed on.
  EXPECT_EQ(ProgramsStarted, std::vector<std::string>{Environment().ProgramPath});
  // Not the project again nor the menu's button pressed again: no parameters at all.
  EXPECT_EQ(ProgramArgumentsStarted, std::vector<std::vector<std::string>>{{}});
}

TEST_F(SettingsPage, ReleaseNotesAreShownFromTheirFolderOnly) {
  // A file outside the repository folder, which the notes must not be able to load.
  WriteFileBytes(Temp.Path() / "outside.png", "not for the notes");
  WriteFileBytes(Repo() / "logo.png", "a picture");
  // The notes mix text the browser must show with a script and two images, one remote and one
  // beside the notes.
  MakeReadyInstaller("\xEF\xBB\xBF<html><head><title>n</title></head><body><h1>Nouveaut\xC3\xA9s</h1>"
                     "<p>Plus rapide \xE2\x9C\x93</p><script>document.write('ran')</script>"
                     "<img src=\"https://example.invalid/track.png\"><img src=\"logo.png\"></body></html>");
  Open();
  Updater.State = SwStateInstallerReady;
  Page.DrawUpdateState(TSettingsForm::TRedrawMode::Forced);
  ASSERT_TRUE(IsShown(Page.SwUpdateNotesLabel));
  // Cleared so that the check after Back shows whether returning asked for a new check.
  Updater.RequestMode = SwRequestNone;

  // A label, so QTest is used directly; the fixture's Click takes buttons only.
  QTest::mouseClick(Page.SwUpdateNotesLabel, Qt::LeftButton);

  // The notes tab replaces the software tab, the polling stops and the header names the product
  // and version.
  EXPECT_EQ(Page.TabControl->ItemIndex(), TSettingsForm::NotesTab);
  EXPECT_FALSE(Page.UpdateTimer->IsActive());
  EXPECT_EQ(Page.findChild<QLabel*>("HeaderTitleLabel")->text().toStdString(),
            global::Config().ProductName + " 2.04.00 - What's new");
  TNotesBrowser* browser = Page.SwUpdateNotesWebBrowser;
  const std::string text = browser->toPlainText().toStdString();
  EXPECT_NE(text.find("Nouveaut\xC3\xA9s"), std::string::npos) << text;
  EXPECT_NE(text.find("Plus rapide \xE2\x9C\x93"), std::string::npos) << text;
  // The script's output is absent, so the browser did not run it.
  EXPECT_EQ(text.find("ran"), std::string::npos) << text;
  EXPECT_NE(browser->document()->toHtml().indexOf("Verdana"), -1);
  // The browser fills the whole notes tab.
  EXPECT_EQ(browser->size(), Page.SwUpdateNotesTabItem->size());
  // Nothing remote and nothing outside the notes' folder.
  QTextDocument* document = browser->document();
  // Asks the notes document for an image; empty bytes when the browser refuses it.
  const auto resource = [&](const QUrl& url) {
    return document->resource(QTextDocument::ImageResource, url).toByteArray().toStdString();
  };
  EXPECT_EQ(resource(QUrl("https://example.invalid/track.png")), "");
  EXPECT_EQ(resource(QUrl::fromLocalFile(QString::fromStdString((Temp.Path() / "outside.png").string()))), "");
  // A link placed inside the notes folder but leading outside is refused as well.
  fs::create_symlink(Temp.Path() / "outside.png", Repo() / "link.png");
  EXPECT_EQ(resource(QUrl("link.png")), "");
  // An image given by a relative name inside the folder is served with its bytes.
  EXPECT_EQ(resource(QUrl("logo.png")), "a picture");

  // Back returns to the first tab without a new check.
  Click(Page.findChild<QPushButton*>("BackButton"));
  // Back first returns to the software tab, without a new request and without Checking....
  EXPECT_EQ(Page.TabControl->ItemIndex(), TSettingsForm::SoftwareTab);
  EXPECT_EQ(Updater.RequestMode, SwRequestNone);
  EXPECT_NE(StateText(), "Checking...");
  // A second Back leaves the page for the menu.
  Click(Page.findChild<QPushButton*>("BackButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &MenuForm());
}

TEST_F(SettingsPage, EveryTextIsWholeInItsPictureInEachLanguage) {
  // A present port, a missing remembered one, notes, a remote error and new firmware, so that
  // nearly every row and panel is shown in the picture.
  AddPort("ttyUSB0", "Ovra Interface");
  MakeReadyInstaller("<h2>OvraCfg 2.04</h2><p>Faster reading of the installation.</p><ul><li>New: firmware "
                     "check</li><li>Fixed: the link page's test</li></ul>");
  global::Preferences().ComPort = "ttyUSB3";
  Thread.ExtraCompUpdater.State = ExStateNewFirmware;
  Open();
  Updater.State = SwStateInstallerReady;
  // With an installer ready, a RemoteResult of 2 gives the two-line text of the state table.
  Updater.RemoteResult = 2;
  Page.DrawUpdateState(TSettingsForm::TRedrawMode::Forced);
  MainForm().show();
  ExpectEveryTextWhole(Page, "SettingsPage.png");
  // The longest texts of the sample languages.
  UiTextHandler().SetLanguage("it-IT", true);
  // Italian has the longest texts of the sample languages; the state is redrawn in it before the
  // picture.
  Page.DrawUpdateState(TSettingsForm::TRedrawMode::Forced);
  ExpectEveryTextWhole(Page, "SettingsPageItalian.png");
  // Back in English, the notes tab gets a picture of its own.
  UiTextHandler().SetLanguage("en-EN", true);
  QTest::mouseClick(Page.SwUpdateNotesLabel, Qt::LeftButton);
  ExpectEveryTextWhole(Page, "SettingsPageNotes.png");
}

} // namespace
