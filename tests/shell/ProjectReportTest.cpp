// The project report dialog on its own, with a project of two sets: the report written from
// the resource library's template or the one beside the program, the folders and names the
// save dialog starts with, the editor's data in the preferences, the logo, the errors shown,
// and pictures of both tabs.
#include "tests/support/ShellFixture.h"

#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "shell/FileDialog.h"
#include "shellcore/GlobalRecords.h"
#include "shell/top/Main.h"
#include "shell/MessageBox.h"
#include "shellcore/UiTextHandler.h"
#include "tests/support/XlsxProbe.h"
#include "pages/updates/PrjReprt.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace {
namespace fs = std::filesystem;

// Each test starts with the sample resource library, the machine settings and the user preferences
// read. It adds a set at address 7 named "Feeder" holding one module of model 3, which the report
// lists.
class ProjectReportTest : public testsupport::TShellFixture {
protected:
  // References to the shared dialog and the global records, so the changes the dialog makes can be
  // checked directly.
  TProjectReportForm& Dialog = ProjectReportForm();
  global::TPreferences& Preferences = global::Preferences();
  global::TData& Data = global::Data();
  // A folder inside the fixture's temporary folder. The constructor creates it so that saves into
  // it can succeed.
  const fs::path Reports = Temp.Path() / "reports";

  ProjectReportTest() {
    InstallSampleResources();
    MainForm().LoadResourceLibrary();
    MainForm().ReadMachineSettings();
    MainForm().ReadUserPreferences();
    fs::create_directories(Reports);
    auto set = std::make_unique<TModuleSet>();
    set->SetAddress(7);
    set->SetName("Feeder");
    auto module = std::make_unique<TModule>();
    module->SetModel(ModuleModels().GetModel(3), false);
    set->AddModule(std::move(module));
    ModuleSets().AddSet(std::move(set));
  }

  // Generate with the next save dialog answered by the name (or cancelled without one).
  void Generate(const std::optional<std::string>& name) {
    // The answer is queued before the click, because the click opens the save dialog at once and
    // that dialog takes the next queued answer.
    if (name)
      TFileDialog::SetNextFileName(*name);
    else
      TFileDialog::SetNextCancel();
    QTest::mouseClick(Dialog.GenerateButton, Qt::LeftButton);
  }

  // The most recent recorded request, which is the dialog opened by the last action.
  const TFileDialogSetup& LastDialog() const { return TFileDialog::Requests().back(); }
  const std::vector<TShownMessage>& Boxes() const { return TMessageBox::Shown(); }
};

// A successful run closes with mrOk and shows no box or exception. It stores the written path in
// ReportFile and its folder, with a trailing slash, as DestinationDir. The first dialog starts in
// the documents folder, the default read from the preferences.
TEST_F(ProjectReportTest, GenerateWritesTheReportFromTheLibrarysTemplateAndClosesWithOk) {
  Dialog.FormShow();
  Dialog.PlantNameTextBox->setText("North plant");
  Dialog.RecipientCompanyTextBox->setText("Client Ltd");
  Dialog.EditorNameTextBox->setText("Ann Editor");
  // The result is reset so that the mrOk checked afterwards can only come from Generate.
  Dialog.setResult(mrNone);
  Generate((Reports / "north").string());

  EXPECT_EQ(Dialog.result(), mrOk);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(ExceptionsShown.empty());
  // A name without an extension gets ".xlsx".
  const fs::path written = Reports / "north.xlsx";
  EXPECT_EQ(Data.ReportFile, written.string());
  EXPECT_EQ(Preferences.ProjectReport.DestinationDir, Reports.string() + "/");
  EXPECT_EQ(LastDialog().Kind, TFileDialogSetup::fdSave);
  EXPECT_EQ(LastDialog().DefaultExt, "xlsx");
  EXPECT_EQ(LastDialog().InitialDir, DocumentsDir.string());
  EXPECT_EQ(LastDialog().Filter.find(".xls|"), std::string::npos) << "only .xlsx is offered";

  // The workbook is read back as JSON, and a null result means it could not be read. The cells
  // show where the template puts the plant, the recipient, the editor and the set's name and
  // address.
  nlohmann::json sheet = testsupport::ProbeWorkbook(written.string());
  ASSERT_FALSE(sheet.is_null());
  EXPECT_EQ(sheet["cells"]["D2"]["value"], "North plant");
  EXPECT_EQ(sheet["cells"]["E7"]["value"], "Client Ltd");
  EXPECT_EQ(sheet["cells"]["B8"]["value"], "Ann Editor");
  EXPECT_EQ(sheet["cells"]["A27"]["value"], "Feeder");
  EXPECT_EQ(sheet["cells"]["C27"]["value"], "7");

  // The next report starts where the last one went, with its name; a name with an extension
  // is kept as it is.
  Generate((Reports / "north.report").string());
  EXPECT_EQ(TFileDialog::Requests().size(), 2u);
  // The second dialog starts in the stored DestinationDir with the last report's stored name,
  // "north.xlsx", not the name without an extension that was typed.
  EXPECT_EQ(TFileDialog::Requests()[1].InitialDir, Reports.string() + "/");
  EXPECT_EQ(TFileDialog::Requests()[1].FileName, "north.xlsx");
  EXPECT_TRUE(fs::exists(Reports / "north.report"));
  EXPECT_EQ(Data.ReportFile, (Reports / "north.report").string());
}

// A cancelled save dialog leaves the result, DestinationDir and ReportFile as they were, and the
// dialog had started in the stored folder.
TEST_F(ProjectReportTest, CancellingTheSaveDialogChangesNothing) {
  Preferences.ProjectReport.DestinationDir = "/home/u/reports/";
  Data.ReportFile.clear();
  Dialog.setResult(mrNone);
  Generate(std::nullopt);
  EXPECT_EQ(Dialog.result(), mrNone);
  EXPECT_EQ(Preferences.ProjectReport.DestinationDir, "/home/u/reports/");
  EXPECT_EQ(Data.ReportFile, "");
  EXPECT_EQ(LastDialog().InitialDir, "/home/u/reports/");
}

// Each case fails at a different step. ReachesSave says whether ReportFile was updated before the
// failure.
TEST_F(ProjectReportTest, FailuresAreShownTheDialogStaysOpenAndThePathsAreKept) {
  struct TCase {
    const char* Title;
    std::function<void()> Arrange;
    std::string FileName;
    std::string Message;
    bool ReachesSave; // the report's name is taken only once the workbook is filled
  };
  // An .xls name is refused, and a file inside a folder that does not exist cannot be written.
  const std::string xls = (Reports / "old.xls").string();
  const std::string gone = (Temp.Path() / "gone" / "r.xlsx").string();
  // The cases run in order on the same fixture. The last one fails before the name is taken, so
  // ReportFile still holds the "gone" path that the case before it stored.
  const TCase cases[] = {
      {"xls", [] {}, xls, "Excel 97-2003 workbooks (.xls) cannot be written", true},
      {"folder gone", [] {}, gone, "the folder does not exist", true},
      {"no resource library",
       [&] { fs::remove(global::Config().ResourceLibraryPath); },
       (Reports / "r.xlsx").string(), "An error occured reading resource DLL.\nPlease retry or reinstall the software", false},
  };
  // The message box script is reset for each case, so Boxes() holds only that case's box.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    TMessageBox::ResetScript();
    c.Arrange();
    TMessageBox::SetNextAnswer(mrOk);
    Dialog.setResult(mrNone);
    Generate(c.FileName);
    EXPECT_EQ(Dialog.result(), mrNone);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].Type, mtError);
    // rfind from position 0 checks that the text starts with the heading.
    EXPECT_EQ(Boxes()[0].Text.rfind("An error occured creating Excel file.\n", 0), 0u) << Boxes()[0].Text;
    EXPECT_NE(Boxes()[0].Text.find(c.Message), std::string::npos) << Boxes()[0].Text;
    const std::string reportFile = Data.ReportFile;
    if (c.ReachesSave)
      EXPECT_EQ(reportFile, c.FileName);
    else
      EXPECT_EQ(reportFile, gone);
    // In every case DestinationDir follows the chosen file's folder, even though the report
    // failed.
    EXPECT_EQ(Preferences.ProjectReport.DestinationDir, fs::path(c.FileName).parent_path().string() + "/");
    // A failure leaves no file at the chosen path.
    EXPECT_FALSE(fs::exists(c.FileName));
  }
  EXPECT_TRUE(ExceptionsShown.empty());
}

// A template beside the program is used before the library's template. The fixture workbook's
// sheet name shows which template was used.
TEST_F(ProjectReportTest, ATemplateBesideTheProgramIsUsedFirst) {
  testsupport::MakeFixtureWorkbook((ProgramDir / TProjectReportForm::TemplateFileName).string());
  Generate((Reports / "r.xlsx").string());
  EXPECT_EQ(testsupport::ProbeWorkbook((Reports / "r.xlsx").string())["sheet"], "It's data");

  // One that is not a workbook is passed over without a message.
  testsupport::WriteFileBytes(ProgramDir / TProjectReportForm::TemplateFileName, "not a workbook");
  // The template that is not a workbook is skipped, and the library's template, whose sheet is
  // "Project report", is used instead.
  Generate((Reports / "r2.xlsx").string());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(testsupport::ProbeWorkbook((Reports / "r2.xlsx").string())["sheet"], "Project report");
}

// The editor fields are filled from the preferences when the dialog shows. They are written back
// even when Close ends the dialog with mrCancel. Other fields, such as the plant name, keep their
// text on the dialog.
TEST_F(ProjectReportTest, EditorDataComesFromThePreferencesAndGoesBackHoweverTheDialogCloses) {
  Preferences.ProjectReport.Editor = {"Co", "Name", "Contact", "Address", "Country"};
  // This runs once the modal dialog is up, so the checks see the loaded fields and the click ends
  // ShowModal.
  testsupport::OnNextModal([&](QWidget*) {
    EXPECT_EQ(Dialog.EditorCountryTextBox->text(), "Country");
    Dialog.EditorCompanyTextBox->setText("New Co");
    Dialog.PlantNameTextBox->setText("kept for the run");
    QTest::mouseClick(Dialog.CloseButton, Qt::LeftButton);
  });
  EXPECT_EQ(Dialog.ShowModal(), mrCancel);
  EXPECT_EQ(Preferences.ProjectReport.Editor.Company, "New Co");
  EXPECT_EQ(Preferences.ProjectReport.Editor.Country, "Country");
  EXPECT_EQ(Dialog.PlantNameTextBox->text(), "kept for the run");
}

// The logo path drives three widgets. With a loadable picture, the image and the delete button
// show and the hint is hidden; without one, the reverse.
TEST_F(ProjectReportTest, ALogoIsChosenShownDeletedAndForgottenWhenItsFileIsGone) {
  const fs::path logo = Temp.Path() / "logo.png";
  QImage picture(400, 100, QImage::Format_RGB32);
  picture.fill(QColor("#1f5c99"));
  // The picture is written to disk because the dialog loads it from there to show the preview.
  ASSERT_TRUE(picture.save(QString::fromStdString(logo.string())));

  Dialog.FormShow();
  EXPECT_FALSE(IsShown(Dialog.LogoImage));
  EXPECT_TRUE(IsShown(Dialog.LogoHintText));
  EXPECT_FALSE(IsShown(Dialog.LogoDeleteButton));
  TFileDialog::SetNextFileName(logo.string());
  QTest::mouseClick(Dialog.RecipientLogoPanel, Qt::LeftButton);
  EXPECT_EQ(LastDialog().Kind, TFileDialogSetup::fdOpen);
  EXPECT_EQ(Dialog.LogoPath(), logo.string());
  EXPECT_TRUE(IsShown(Dialog.LogoImage));
  EXPECT_FALSE(IsShown(Dialog.LogoHintText));
  EXPECT_TRUE(IsShown(Dialog.LogoDeleteButton));

  Generate((Reports / "with-logo.xlsx").string());
  // The chosen logo goes into the report as its single image.
  EXPECT_EQ(testsupport::ProbeWorkbook((Reports / "with-logo.xlsx").string())["images"].size(), 1u);

  // The next choice starts at the logo.
  TFileDialog::SetNextCancel();
  QTest::mouseClick(Dialog.RecipientLogoPanel, Qt::LeftButton);
  // The open dialog starts with the current logo's name, and cancelling it keeps the logo.
  EXPECT_EQ(LastDialog().FileName, "logo.png");
  EXPECT_EQ(Dialog.LogoPath(), logo.string());

  // A file that went away: no preview at the next opening, the path stays, no picture.
  fs::rename(logo, Temp.Path() / "moved.png");
  // FormShow reloads the preview from the path. A missing file therefore hides the preview while
  // the path is kept, and the report then carries no image.
  Dialog.FormShow();
  EXPECT_FALSE(IsShown(Dialog.LogoImage));
  EXPECT_EQ(Dialog.LogoPath(), logo.string());
  Generate((Reports / "moved.xlsx").string());
  EXPECT_EQ(testsupport::ProbeWorkbook((Reports / "moved.xlsx").string())["images"].size(), 0u);

  fs::rename(Temp.Path() / "moved.png", logo);
  Dialog.FormShow();
  EXPECT_TRUE(IsShown(Dialog.LogoImage));
  // Deleting clears the path and brings back the hint.
  QTest::mouseClick(Dialog.LogoDeleteButton, Qt::LeftButton);
  EXPECT_EQ(Dialog.LogoPath(), "");
  EXPECT_FALSE(IsShown(Dialog.LogoImage));
  EXPECT_TRUE(IsShown(Dialog.LogoHintText));
  Generate((Reports / "deleted.xlsx").string());
  EXPECT_EQ(testsupport::ProbeWorkbook((Reports / "deleted.xlsx").string())["images"].size(), 0u);

  // A file that is no picture is reported and shows no preview.
  testsupport::WriteFileBytes(Temp.Path() / "bad.png", "no picture");
  // Ok answers the error box that the unreadable file brings up. Its text names the file, and no
  // exception reaches the exception handler.
  TMessageBox::SetNextAnswer(mrOk);
  TFileDialog::SetNextFileName((Temp.Path() / "bad.png").string());
  QTest::mouseClick(Dialog.RecipientLogoPanel, Qt::LeftButton);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].Text.find("bad.png"), std::string::npos);
  EXPECT_FALSE(IsShown(Dialog.LogoImage));
  EXPECT_TRUE(ExceptionsShown.empty());
}

// Setting the language with true as the second argument refreshes the dialog's texts at once. The
// report cells and the save filter come from the same language.
TEST_F(ProjectReportTest, TextsFollowTheLanguageIntoTheDialogAndTheReport) {
  UiTextHandler().SetLanguage("fr-FR", true);
  EXPECT_EQ(Dialog.GenerateButton->text(), "Générer");
  EXPECT_EQ(Dialog.TabControl->tabText(0), "Destinataire");
  EXPECT_EQ(Dialog.CaptionLabel->text(), "Rapport de projet");
  Generate((Reports / "fr.xlsx").string());
  nlohmann::json sheet = testsupport::ProbeWorkbook((Reports / "fr.xlsx").string());
  EXPECT_EQ(sheet["cells"]["D1"]["value"], "Aperçu du projet");
  EXPECT_EQ(sheet["cells"]["F26"]["value"], "Rapport TC");
  EXPECT_EQ(LastDialog().Filter, "Classeur Excel (*.xlsx)|*.xlsx|Tous les fichiers (*.*)|*.*");
}

// The user types from the plant name on, Tab after each field: every key lands in a field, the
// fields come in reading order, the Editor tab opening as its first field is reached; after
// the last field come Generate, the close button and the plant name again; Shift+Tab goes
// back, the Recipient tab opening again. The fields' text is Arial 16, the labels' Arial 14.
TEST_F(ProjectReportTest, TabWalksTheFieldsInReadingOrderAndNoTypedKeyIsLost) {
  // The main window is shown so that the dialog can take keyboard focus.
  MainForm().show();
  const std::vector<QLineEdit*> fields = {
      Dialog.PlantNameTextBox,        Dialog.RecipientCompanyTextBox, Dialog.RecipientNameTextBox,
      Dialog.RecipientContactTextBox, Dialog.RecipientAddressTextBox, Dialog.RecipientCountryTextBox,
      Dialog.EditorCompanyTextBox,    Dialog.EditorNameTextBox,       Dialog.EditorContactTextBox,
      Dialog.EditorAddressTextBox,    Dialog.EditorCountryTextBox};
  // The fields and the editor preferences are emptied, so each field ends up with exactly the text
  // typed into it.
  for (QLineEdit* field : fields)
    field->clear();
  Preferences.ProjectReport.Editor = {};
  // Types into whatever widget has focus, then presses Tab. Whether each key landed in a field is
  // judged from the text found afterwards.
  auto typeInto = [&](const char* text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = Dialog.focusWidget();
    QTest::keyClicks(focused, text);
    QTest::keyClick(focused, Qt::Key_Tab, modifiers);
  };
  bool walked = false;
  // The walk runs from the event loop once ShowModal has started, because focus moves only while
  // the dialog is up. reject ends the modal loop.
  QTimer::singleShot(0, &Dialog, [&] {
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(Dialog.focusWidget(), fields[i]) << "field " << i;
      // Fields 0 to 5 are on the Recipient tab (index 0) and fields 6 to 10 on the Editor tab
      // (index 1).
      EXPECT_EQ(Dialog.TabControl->currentIndex(), i < 6 ? 0 : 1) << "field " << i;
      typeInto(("f" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(Dialog.focusWidget(), Dialog.GenerateButton);
    typeInto("");
    EXPECT_EQ(Dialog.focusWidget(), Dialog.CloseButton);
    typeInto("");
    EXPECT_EQ(Dialog.focusWidget(), Dialog.PlantNameTextBox);
    // Shift+Tab from the plant name goes back to Close, then Generate, then the last editor field.
    for (QWidget* expected : std::initializer_list<QWidget*>{Dialog.CloseButton, Dialog.GenerateButton,
                                                             Dialog.EditorCountryTextBox}) {
      typeInto("", Qt::ShiftModifier);
      EXPECT_EQ(Dialog.focusWidget(), expected);
    }
    // Five more steps from EditorCountry (field 10) pass fields 9, 8, 7 and 6 and reach
    // RecipientCountry (field 5), which switches back to tab 0.
    for (int back = 0; back < 5; ++back)
      typeInto("", Qt::ShiftModifier);
    EXPECT_EQ(Dialog.focusWidget(), Dialog.RecipientCountryTextBox);
    EXPECT_EQ(Dialog.TabControl->currentIndex(), 0);
    walked = true;
    Dialog.reject();
  });
  Dialog.ShowModal();
  EXPECT_TRUE(walked);
  // After the dialog closes, field i holds "f" followed by i. The last one, field 10, holds "f10",
  // which also went into the editor's country preference.
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i]->text().toStdString(), "f" + std::to_string(i));
    EXPECT_EQ(fields[i]->font().family(), "Arial");
    EXPECT_EQ(QFontInfo(fields[i]->font()).pixelSize(), 16);
  }
  EXPECT_EQ(QFontInfo(Dialog.PlantNameLabel->font()).pixelSize(), 14);
  EXPECT_EQ(Preferences.ProjectReport.Editor.Country, "f10");
}

// Both tabs are grabbed with a logo and a plant name set, and saved as image files. The recipient
// tab must have a fixed size, and the two pictures must differ.
TEST_F(ProjectReportTest, PicturesOfBothTabs) {
  const fs::path logo = Temp.Path() / "logo.png";
  QImage picture(390, 250, QImage::Format_RGB32);
  picture.fill(QColor("#2f6fa7"));
  ASSERT_TRUE(picture.save(QString::fromStdString(logo.string())));
  MainForm().show();
  // The dialog is given the shown main window as parent, with its own window flags passed back so
  // it stays a separate window.
  Dialog.setParent(&MainForm(), Dialog.windowFlags());
  Dialog.FormShow();
  TFileDialog::SetNextFileName(logo.string());
  QTest::mouseClick(Dialog.RecipientLogoPanel, Qt::LeftButton);
  Dialog.PlantNameTextBox->setText("North plant");
  Dialog.show();
  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  const fs::path artefacts = OVRA_TEST_ARTEFACT_DIR;
  fs::create_directories(artefacts);
  const QImage recipient = Dialog.grab().toImage();
  Dialog.TabControl->SetItemIndex(1);
  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  const QImage editor = Dialog.grab().toImage();
  Dialog.hide();
  ASSERT_TRUE(recipient.save(QString::fromStdString((artefacts / "project-report-recipient.png").string())));
  ASSERT_TRUE(editor.save(QString::fromStdString((artefacts / "project-report-editor.png").string())));
  EXPECT_EQ(recipient.size(), QSize(534, 588));
  EXPECT_NE(recipient, editor);
}

} // namespace
