// Import, export and the close handler with scripted dialogs and a fake project file access.
#include "tests/support/ShellFixture.h"

#include "common/FmtException.h"
#include "field/ModuleSets.h"
#include "shell/FileDialog.h"
#include "shell/top/Main.h"
#include "shell/MessageBox.h"

#include <QSignalSpy>

#include <filesystem>

namespace {
using platform::TRegistryPart;

// Reads and writes nothing; changes the project container's flags as reading and writing a
// project file does, and fails with the given message.
class TFakeProjectFiles : public IProjectFileAccess {
public:
  // Every path passed in is recorded in call order, so a test can check which files the main
  // window tried to read or write.
  std::vector<std::string> Loaded, Saved;
  // An empty message means the call succeeds. Any other text makes the matching call throw that
  // text as an FmtException.
  std::string LoadError, SaveError;

  // The path is recorded before the failure check, so a failed load still appears in Loaded. On
  // failure the container's flags stay as they were.
  void LoadProject(const std::string& path) override {
    Loaded.push_back(path);
    if (!LoadError.empty())
      throw FmtException("%s", LoadError);
    // A successful load marks the project unmodified and loaded from a file. The close handler
    // later uses this state to choose which question it asks.
    ModuleSets().Modified = false;
    ModuleSets().LoadedFromFile = true;
  }

  // As with loading, the path is recorded first, even when the save then fails.
  void SaveProject(const std::string& path) override {
    Saved.push_back(path);
    // The project is written into the document, which clears the flag, before the file is.
    ModuleSets().Modified = false;
    // Modified is already false when this throws, so the tests that expect it true after a failed
    // export rely on the main window setting it back.
    if (!SaveError.empty())
      throw FmtException("%s", SaveError);
  }
};

// Each test gets the main window with this access installed and a known data folder, so the first
// open dialog starts in a fixed place.
class ProjectFilesTest : public testsupport::TShellFixture {
protected:
  // Non-owning pointer into the object handed to the main window. It stays valid only while the
  // main window keeps that object.
  TFakeProjectFiles* Files;
  global::TData& Data = global::Data();

  // The raw pointer is taken before the unique_ptr is moved away, because after the move files
  // holds nothing.
  ProjectFilesTest() {
    auto files = std::make_unique<TFakeProjectFiles>();
    Files = files.get();
    MainForm().SetProjectFileAccess(std::move(files));
    global::Preferences().DataDir = "/home/u/projects";
  }

  // The file dialog and the message box record every request. These return the records in the
  // order the requests were made.
  const std::vector<TFileDialogSetup>& Dialogs() const { return TFileDialog::Requests(); }
  const std::vector<TShownMessage>& Boxes() const { return TMessageBox::Shown(); }
};

// With no earlier project, the first dialog starts in DataDir with no name. After the load, the
// second dialog starts in the loaded file's folder with its name: "/media/p/plant.xml" splits into
// "/media/p" and "plant.xml". The cancelled second import returns false and loads nothing more.
TEST_F(ProjectFilesTest, ImportOpensInTheDataFolderFirstAndThenInTheFilesFolder) {
  TFileDialog::SetNextFileName("/media/p/plant.xml");
  TFileDialog::SetNextCancel();

  // Scripted answers are used in order: the first dialog takes the file name and the second takes
  // the cancel.
  EXPECT_TRUE(MainForm().ImportProject());
  EXPECT_FALSE(MainForm().ImportProject());

  ASSERT_EQ(Dialogs().size(), 2u);
  EXPECT_EQ(Dialogs()[0].Kind, TFileDialogSetup::fdOpen);
  EXPECT_EQ(Dialogs()[0].InitialDir, "/home/u/projects");
  EXPECT_EQ(Dialogs()[0].FileName, "");
  EXPECT_EQ(Dialogs()[0].DefaultExt, "xml");
  EXPECT_EQ(Dialogs()[0].Filter, "XML files (*.xml)|*.xml|Any file (*.*)|*.*");
  EXPECT_EQ(Dialogs()[1].InitialDir, "/media/p");
  EXPECT_EQ(Dialogs()[1].FileName, "plant.xml");
  EXPECT_EQ(Files->Loaded, std::vector<std::string>{"/media/p/plant.xml"});
  EXPECT_EQ(Data.ProjectFile, "/media/p/plant.xml");
  EXPECT_TRUE(ModuleSets().LoadedFromFile);
  EXPECT_TRUE(Boxes().empty());
}

// After the language change message, the open dialog and the save dialog both use the translated
// filter. Its pattern after the first bar differs from the untranslated "*.xml".
TEST_F(ProjectFilesTest, LanguageChangeSetsTheTranslatedFilterOfBothDialogs) {
  MainForm().Dispatch(WM_LANGUAGE_CHANGED, 0, 0);
  TFileDialog::SetNextCancel();
  TFileDialog::SetNextCancel();

  MainForm().ImportProject();
  MainForm().ExportProject();

  EXPECT_EQ(Dialogs()[0].Filter, "XML files (*.xml)|*.XML|Any file (*.*)|*.*");
  EXPECT_EQ(Dialogs()[1].Filter, "XML files (*.xml)|*.XML|Any file (*.*)|*.*");
}

// A failed load shows an error box that joins the fixed heading and the thrown text with a
// newline. ProjectFile keeps the earlier file, because it is set only after a successful load.
TEST_F(ProjectFilesTest, FailedImportIsReportedAndKeepsTheCurrentFile) {
  Data.ProjectFile = "/media/p/plant.xml";
  Files->LoadError = "Invalid module set address 0";
  TFileDialog::SetNextFileName("/media/p/broken.xml");
  TMessageBox::SetNextAnswer(mrOk);

  EXPECT_TRUE(MainForm().ImportProject());

  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Type, mtError);
  EXPECT_EQ(Boxes()[0].Text, "An error occurred importing XML file.\nInvalid module set address 0");
  EXPECT_EQ(Data.ProjectFile, "/media/p/plant.xml");
  // Called directly, LoadProjectFile passes the exception on instead of showing a box, and it
  // still leaves ProjectFile alone.
  EXPECT_THROW(MainForm().LoadProjectFile("/media/p/other.xml"), FmtException);
  EXPECT_EQ(Data.ProjectFile, "/media/p/plant.xml");
}

// "/media/p/plant" has no extension, so it is written as "/media/p/plant.xml". That path becomes
// ProjectFile and seeds the next dialog. "plant.backup" already has an extension and is written
// unchanged.
TEST_F(ProjectFilesTest, ExportAppendsXmlToANameWithoutExtensionAndRemembersIt) {
  ModuleSets().Modified = true;
  TFileDialog::SetNextFileName("/media/p/plant");
  TFileDialog::SetNextFileName("/media/p/plant.backup");

  EXPECT_EQ(MainForm().ExportProject(), TExportResult::Saved);
  EXPECT_EQ(Data.ProjectFile, "/media/p/plant.xml");
  EXPECT_EQ(MainForm().ExportProject(), TExportResult::Saved);

  EXPECT_EQ(Files->Saved, (std::vector<std::string>{"/media/p/plant.xml", "/media/p/plant.backup"}));
  EXPECT_EQ(Dialogs()[0].Kind, TFileDialogSetup::fdSave);
  EXPECT_EQ(Dialogs()[1].InitialDir, "/media/p");
  EXPECT_EQ(Dialogs()[1].FileName, "plant.xml");
  EXPECT_FALSE(ModuleSets().Modified);
}

// A cancel returns Cancelled without any save call, so the modified flag set beforehand stays set.
TEST_F(ProjectFilesTest, CancelledExportWritesNothing) {
  ModuleSets().Modified = true;
  TFileDialog::SetNextCancel();

  EXPECT_EQ(MainForm().ExportProject(), TExportResult::Cancelled);

  EXPECT_TRUE(Files->Saved.empty());
  EXPECT_TRUE(ModuleSets().Modified);
}

// The save error is shown under the export heading. The project stays modified, and ProjectFile
// keeps the old name rather than the chosen "/media/usb/copy".
TEST_F(ProjectFilesTest, FailedExportKeepsTheProjectModifiedUnderItsFileName) {
  Data.ProjectFile = "/media/p/plant.xml";
  ModuleSets().Modified = true;
  Files->SaveError = "No space left on device";
  TFileDialog::SetNextFileName("/media/usb/copy");
  TMessageBox::SetNextAnswer(mrOk);

  EXPECT_EQ(MainForm().ExportProject(), TExportResult::Failed);

  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "An error occurred exporting XML file.\nNo space left on device");
  EXPECT_TRUE(ModuleSets().Modified);
  EXPECT_EQ(Data.ProjectFile, "/media/p/plant.xml");
}

// The close handler, after the start-up read the preferences.
class CloseTest : public ProjectFilesTest {
protected:
  // The resource library and the user preferences are read first, as start-up does. The tests that
  // expect PreferencesWritten to be false show that the close handler does not always write them.
  CloseTest() {
    InstallResourceLibrary(OVRA_SAMPLE_RESOURCE_LIBRARY);
    EXPECT_TRUE(MainForm().LoadResourceLibrary());
    MainForm().ReadUserPreferences();
  }

  // The action starts at caNone, so a handler that leaves it unchanged shows up as the program
  // staying open.
  TCloseAction Close() {
    TCloseAction action = caNone;
    MainForm().FormClose(action);
    return action;
  }

  // The preferences count as written once the user settings file exists. This shows whether the
  // handler reached its save step.
  bool PreferencesWritten() const { return std::filesystem::exists(SettingsPath(TRegistryPart::User)); }
};

TEST_F(CloseTest, UnmodifiedProjectClosesWithoutQuestionAndWritesThePreferences) {
  EXPECT_EQ(Close(), caFree);

  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(PreferencesWritten());
  EXPECT_TRUE(ProgramsStarted.empty());
}

// The NoExitQuestion switch skips the question even when there are unsaved changes.
TEST_F(CloseTest, NoExitQuestionClosesAModifiedProjectWithoutQuestion) {
  ModuleSets().Modified = true;
  global::CmdLineSwitches().NoExitQuestion = true;

  EXPECT_EQ(Close(), caFree);

  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(PreferencesWritten());
}

// A project loaded from a file is asked about by its path, with Yes, No and Cancel buttons.
// Answering No closes the program without saving.
TEST_F(CloseTest, QuestionNamesTheFileOfAProjectLoadedFromOne) {
  ModuleSets().Modified = true;
  ModuleSets().LoadedFromFile = true;
  Data.ProjectFile = "/media/p/plant.xml";
  TMessageBox::SetNextAnswer(mrNo);
  ModuleSets().Modified = true;

  EXPECT_EQ(Close(), caFree);

  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Type, mtConfirmation);
  EXPECT_EQ(Boxes()[0].Buttons, uint32_t(mbYes | mbNo | mbCancel));
  EXPECT_EQ(Boxes()[0].Text, "Do you want to save project to\n/media/p/plant.xml?");
  EXPECT_TRUE(Files->Saved.empty());
}

// For a project without a file, the question offers an export. Yes opens the save dialog, and the
// chosen path is saved before the close goes ahead.
TEST_F(CloseTest, ProjectNotFromAFileIsOfferedForExport) {
  ModuleSets().Modified = true;
  TMessageBox::SetNextAnswer(mrYes);
  TFileDialog::SetNextFileName("/media/p/plant.xml");

  EXPECT_EQ(Close(), caFree);

  EXPECT_EQ(Boxes()[0].Text, "Do you want to export project to a file?");
  EXPECT_EQ(Files->Saved, std::vector<std::string>{"/media/p/plant.xml"});
  EXPECT_TRUE(PreferencesWritten());
}

// Cancel leaves the action at caNone, so neither the restart nor the preferences save takes place.
TEST_F(CloseTest, CancelKeepsTheProgramRunningWithoutRestartOrPreferences) {
  ModuleSets().Modified = true;
  Data.Restart = true;
  TMessageBox::SetNextAnswer(mrCancel);

  EXPECT_EQ(Close(), caNone);

  EXPECT_TRUE(ProgramsStarted.empty());
  EXPECT_FALSE(PreferencesWritten());
}

// A cancelled save dialog after Yes still closes the program, unlike a failed save.
TEST_F(CloseTest, YesWithACancelledSaveDialogClosesWithoutWriting) {
  ModuleSets().Modified = true;
  TMessageBox::SetNextAnswer(mrYes);
  TFileDialog::SetNextCancel();

  EXPECT_EQ(Close(), caFree);

  EXPECT_TRUE(Files->Saved.empty());
}

// Two answers are queued: Yes for the question, then Ok for the error box that the failed export
// shows. The close is then refused, so the unsaved changes stay open.
TEST_F(CloseTest, YesWithAFailedExportKeepsTheProgramOpen) {
  ModuleSets().Modified = true;
  Files->SaveError = "Permission denied";
  TMessageBox::SetNextAnswer(mrYes);
  TFileDialog::SetNextFileName("/media/p/plant.xml");
  TMessageBox::SetNextAnswer(mrOk);

  EXPECT_EQ(Close(), caNone);

  EXPECT_EQ(Boxes().back().Text, "An error occurred exporting XML file.\nPermission denied");
  EXPECT_TRUE(ModuleSets().Modified);
  EXPECT_FALSE(PreferencesWritten());
}

TEST_F(CloseTest, RestartStartsTheProgramAgainWithoutParametersAfterTheClose) {
  // Started with a project and a page button to press: the new instance gets neither.
  Arguments = {"-xml", "/media/p/plant.xml", "-start:View", "-nosplash"};
  // The forms are rebuilt so that they see the new arguments.
  CreateForms();
  Data.Restart = true;

  EXPECT_EQ(Close(), caFree);

  // The program path is started once with an empty argument list, so neither "-xml" nor
  // "-start:View" is passed on.
  EXPECT_EQ(ProgramsStarted, std::vector<std::string>{Environment().ProgramPath});
  EXPECT_EQ(ProgramArgumentsStarted, std::vector<std::vector<std::string>>{{}});
}

// This goes through the widget's own close. The handler's caNone makes close() return false and
// keeps the window visible. Only the accepted close hides the window and emits Closed, once.
TEST_F(CloseTest, ClosingTheWindowRunsTheHandlerAndTellsTheProgramEntry) {
  MainForm().show();
  QSignalSpy closed(&MainForm(), &TMainForm::Closed);
  ModuleSets().Modified = true;
  // Queued answers: Cancel for the first close and No for the second.
  TMessageBox::SetNextAnswer(mrCancel);
  TMessageBox::SetNextAnswer(mrNo);

  EXPECT_FALSE(MainForm().close());
  EXPECT_TRUE(MainForm().isVisible());
  EXPECT_EQ(closed.count(), 0);

  EXPECT_TRUE(MainForm().close());
  EXPECT_FALSE(MainForm().isVisible());
  EXPECT_EQ(closed.count(), 1);
}

// Each "name|pattern" pair becomes a Qt "name (patterns)" entry, and the entries are joined by
// ";;". Patterns split by ";" are joined with spaces and "*.*" becomes "*". A trailing name
// without a pattern is dropped, and an empty filter stays empty.
TEST(FileFilterTest, ProgramFilterBecomesQtFilter) {
  EXPECT_EQ(ToQtFileFilter("XML files (*.xml)|*.XML|Any file (*.*)|*.*").toStdString(),
            "XML files (*.xml) (*.XML);;Any file (*.*) (*)");
  EXPECT_EQ(ToQtFileFilter("Projects|*.xml;*.prj|Dangling").toStdString(), "Projects (*.xml *.prj)");
  EXPECT_EQ(ToQtFileFilter("").toStdString(), "");
}

} // namespace
