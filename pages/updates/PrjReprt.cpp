/*
 * Builds and runs the project report dialog: a frameless window with a plant-name field and two
 * tabs of five text rows, one for the recipient and one for the editor. The recipient tab also
 * holds a logo picker, and a Generate button sits at the bottom. ShowModal loads the editor fields
 * from preferences before the modal loop and writes them back after it, even when the loop throws.
 * Generate asks for a file, opens a template workbook (from beside the resource library or from
 * the library's embedded data), fills it through FillReportWorkbook and saves it, closing with
 * mrOk. The chosen logo path is kept as a string property on the logo panel.
 */
#include "pages/updates/PrjReprt.h"

#include "common/FmtException.h"
#include "common/ResourceLibrary.h"
#include "platform/ExcelFile.h"
#include "shell/ExceptionGuard.h"
#include "shell/FileDialog.h"
#include "shellcore/GlobalRecords.h"
#include "shell/Navigator.h"
#include "shell/MessageBox.h"
#include "updates/ReportWorkbook.h"

#include <QFrame>
#include <QImageReader>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRegion>
#include <QTabBar>

#include <algorithm>
#include <filesystem>

namespace {
namespace fs = std::filesystem;

// Names the group under which every UI text and error message of this dialog is looked up.
constexpr std::string_view Section = "Project report";
constexpr int FormWidth = 534, FormHeight = 588, Margin = 15;
// Rows on a tab start 16 pixels down and repeat every RowPitch. The label and text box share
// RowHeight, with an 8-pixel gap between them.
constexpr int RowHeight = 30, RowPitch = 52, LabelWidth = 178, TextBoxWidth = 245;

// The logo panel reports a click on itself (its delete button is a control of its own).
class TClickPanel : public QFrame {
public:
  using QFrame::QFrame;
  std::function<void()> OnClick;

protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Runs on a left-button release inside the panel; a press that moves out before release does
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      RunUserHandler(OnClick);
  }
};

QFont ArialFont(int pixels) {
  QFont font("Arial");
  // A pixel size, not a point size, so the text height matches the fixed pixel layout.
  font.setPixelSize(pixels);
  return font;
}

// How the dialog's labels look.
TLabelLook TextLook() { return TLabelLook().Aligned(Qt::AlignLeft | Qt::AlignVCenter).WithFont(ArialFont(14)); }

QLineEdit* AddTextBox(QWidget* parent, const char* name, const QRect& geometry) {
  auto* textBox = AddControl<QLineEdit>(parent, name, geometry);
  // The text the user types is larger than the labels beside it (Arial 14).
  textBox->setFont(ArialFont(16));
  return textBox;
}

QWidget* AddContainer(QWidget* parent, const char* name, const QRect& geometry) {
  return AddControl<QWidget>(parent, name, geometry);
}

// The label and text box of row `index` on a tab.
void AddRow(QWidget* layout, int index, const char* labelName, const char* textBoxName, QLabel*& label,
            QLineEdit*& textBox) {
  // Row 4, for example, lands at y 224, with its text box starting at x 198.
  const int y = 16 + index * RowPitch;
  label = AddLabel(layout, labelName, {12, y, LabelWidth, RowHeight}, TextLook());
  textBox = AddTextBox(layout, textBoxName, {12 + LabelWidth + 8, y, TextBoxWidth, RowHeight});
}

// The folder part of a path, with its last separator.
std::string FolderOf(const std::string& path) {
  // Only '/' counts as a separator. "C:/a/b.png" gives "C:/a/"; a path without one gives an empty
  // folder.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // With no separator the whole path is the file name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LowerExtension(const std::string& path) {
  // Keeps the leading dot and lowercases it, so "Report.XLS" gives ".xls"; a path without an
  // extension gives an empty string.
  std::string extension = fs::path(path).extension().string();
  for (char& c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path return false instead of throwing;
  // an empty path never reaches the check.
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::optional<TPictureSize> ReadPictureSize(const std::string& path) {
  QImageReader reader(ToQString(path));
  QSize size = reader.size();
  // Some formats report no size from the header alone, so the image is decoded in full to learn
  // it.
  if (!size.isValid())
    size = reader.read().size();
  // A zero or invalid size, including an unreadable file, means no size at all.
  if (size.width() <= 0 || size.height() <= 0)
    return std::nullopt;
  return TPictureSize{size.width(), size.height()};
}

// The template beside the program, else resource 401 of the resource library.
void OpenTemplate(platform::TExcelFile& workbook) {
  // The template is looked for in the folder of the resource library path, under TemplateFileName.
  const std::string library = global::Config().ResourceLibraryPath;
  try {
    workbook.Open((fs::path(library).parent_path() / TProjectReportForm::TemplateFileName).string());
    return;
  } catch (const std::exception&) {
    // Missing, unreadable or not a workbook: the library's template serves.
  }
  TResourceLibrary resources;
  try {
    // Only reached when the file next to the library failed to open; a library that fails to open
    // becomes a user-facing FmtException.
    resources.Open(library);
  } catch (const std::exception&) {
    throw FmtException("An error occured reading resource DLL.\nPlease retry or reinstall the software");
  }
  std::optional<std::vector<uint8_t>> bytes = resources.FindRcData(IDR_REPORT_TEMPLATE);
  if (!bytes)
    throw FmtException("The resource library has no report template (resource %u)", unsigned{IDR_REPORT_TEMPLATE});
  // The embedded bytes are handed to the workbook as a view of the vector, which lives until the
  // end of this function.
  workbook.OpenBytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

} // namespace

TProjectReportForm::TProjectReportForm() : TDialogForm("ProjectReportForm") {
  setWindowFlag(Qt::FramelessWindowHint);
  setFixedSize(FormWidth, FormHeight);
  // Root fills the window; the dialog frame is inset by Margin inside it, giving an inner width of
  // 504 and a height of 558.
  RootObject = AddContainer(Scene(), "Root", {0, 0, FormWidth, FormHeight});

  const int innerWidth = FormWidth - 2 * Margin;
  TDialogFrameLook look;
  look.Style = "RootHudWindowStyle";
  look.Caption = TextLook().WithFont(ArialFont(18));
  // The caption is 438 wide, ending before the 30-pixel close button at x 459.
  look.CaptionPlace = QRect(Margin, 8, innerWidth - 2 * Margin - 36, 32);
  look.ClosePlace = QRect(innerWidth - Margin - 30, 9, 30, 30);
  look.CloseText = QStringLiteral("\u2715");
  look.CloseTakesFocus = true;
  const TDialogFrame frame = AddDialogFrame(RootObject, {Margin, Margin, innerWidth, FormHeight - 2 * Margin}, look);
  Background = frame.Background;
  CaptionLabel = frame.Caption;
  CloseButton = frame.CloseButton;
  // The window is the panel: the margin around it is no part of what the user sees.
  setMask(QRegion(Background->geometry()));
  connect(CloseButton, &QPushButton::clicked, this, Guarded([this] { CloseButtonClick(); }));

  // The 464-wide content block is centred in the 504-wide frame, so contentLeft is 20.
  const int contentLeft = (innerWidth - 464) / 2;
  PlantNameLayout = AddContainer(Background, "PlantNameLayout", {contentLeft, 48, 464, 52});
  PlantNameLabel = AddLabel(PlantNameLayout, "PlantNameLabel", {0, 11, 198, RowHeight}, TextLook());
  // The text box is right-aligned in the 464-wide row, starting at x 199.
  PlantNameTextBox = AddTextBox(PlantNameLayout, "PlantNameTextBox", {464 - 265, 11, 265, RowHeight});

  TabControl = new TTabControl(Background);
  TabControl->setObjectName("TabControl");
  TabControl->setGeometry(contentLeft, 104, 464, 388);
  SetStyleLookup(TabControl, "TabControlBorderStyle");
  TabControl->tabBar()->setFont(ArialFont(14));
  TabControl->tabBar()->setExpanding(false);
  // Fixed 94-pixel tabs, so the tab bar width does not follow the translated titles.
  TabControl->tabBar()->setStyleSheet("QTabBar::tab { min-width: 94px; max-width: 94px; height: 28px; padding: 0; }");
  TabControl->tabBar()->setFocusPolicy(Qt::NoFocus);

  // Tab pages are created without a parent and handed to the tab control by addTab.
  RecipientTabItem = AddContainer(nullptr, "RecipientTabItem", {});
  TabControl->addTab(RecipientTabItem, QString());
  RecipientLayout = AddContainer(RecipientTabItem, "RecipientLayout", {0, 0, 462, 358});
  RecipientInnerLayout = AddContainer(RecipientLayout, "RecipientInnerLayout", {0, 0, 462, 358});
  AddRow(RecipientInnerLayout, 0, "RecipientCompanyLabel", "RecipientCompanyTextBox", RecipientCompanyLabel,
         RecipientCompanyTextBox);
  AddRow(RecipientInnerLayout, 1, "RecipientNameLabel", "RecipientNameTextBox", RecipientNameLabel,
         RecipientNameTextBox);
  AddRow(RecipientInnerLayout, 2, "RecipientContactLabel", "RecipientContactTextBox", RecipientContactLabel,
         RecipientContactTextBox);
  AddRow(RecipientInnerLayout, 3, "RecipientAddressLabel", "RecipientAddressTextBox", RecipientAddressLabel,
         RecipientAddressTextBox);
  AddRow(RecipientInnerLayout, 4, "RecipientCountryLabel", "RecipientCountryTextBox", RecipientCountryLabel,
         RecipientCountryTextBox);
  // The logo row is row 5, at y 276; its 59-pixel panel ends at 335, inside the 358-high page.
  const int logoY = 16 + 5 * RowPitch;
  RecipientLogoLabel =
      AddLabel(RecipientInnerLayout, "RecipientLogoLabel", {12, logoY, LabelWidth, RowHeight}, TextLook());
  auto* panel = new TClickPanel(RecipientInnerLayout);
  panel->OnClick = [this] { RecipientLogoPanelClick(); };
  RecipientLogoPanel = panel;
  RecipientLogoPanel->setObjectName("RecipientLogoPanel");
  RecipientLogoPanel->setGeometry(12 + LabelWidth + 8, logoY, TextBoxWidth, 59);
  RecipientLogoPanel->setCursor(Qt::PointingHandCursor);
  SetStyleLookup(RecipientLogoPanel, "PanelProjectReportLogoStyle");
  LogoImage = new QLabel(RecipientLogoPanel);
  LogoImage->setObjectName("image");
  LogoImage->setGeometry(2, 2, TextBoxWidth - 4, 55);
  LogoImage->setAlignment(Qt::AlignCenter);
  // The preview image and the hint text share one rectangle; ShowLogoState shows only one of them.
  LogoHintText = AddLabel(RecipientLogoPanel, "text", {2, 2, TextBoxWidth - 4, 55}, TextLook());
  LogoHintText->setAlignment(Qt::AlignCenter);
  LogoHintText->setWordWrap(true);
  // The delete button sits in the panel's top-right corner, at x 219, as a child control, so its
  // clicks do not reach the panel's OnClick.
  LogoDeleteButton = AddPushButton(RecipientLogoPanel, "deletebutton", {TextBoxWidth - 26, 4, 22, 22},
                                   TButtonLook().Showing(QStringLiteral("\u2715")));
  connect(LogoDeleteButton, &QPushButton::clicked, this, Guarded([this] { RecipientLogoDeleteButtonClick(); }));

  EditorTabItem = AddContainer(nullptr, "EditorTabItem", {});
  TabControl->addTab(EditorTabItem, QString());
  EditorLayout = AddContainer(EditorTabItem, "EditorLayout", {0, 0, 462, 358});
  EditorInnerLayout = AddContainer(EditorLayout, "EditorInnerLayout", {0, 0, 462, 358});
  AddRow(EditorInnerLayout, 0, "EditorCompanyLabel", "EditorCompanyTextBox", EditorCompanyLabel, EditorCompanyTextBox);
  AddRow(EditorInnerLayout, 1, "EditorNameLabel", "EditorNameTextBox", EditorNameLabel, EditorNameTextBox);
  AddRow(EditorInnerLayout, 2, "EditorContactLabel", "EditorContactTextBox", EditorContactLabel, EditorContactTextBox);
  AddRow(EditorInnerLayout, 3, "EditorAddressLabel", "EditorAddressTextBox", EditorAddressLabel, EditorAddressTextBox);
  AddRow(EditorInnerLayout, 4, "EditorCountryLabel", "EditorCountryTextBox", EditorCountryLabel, EditorCountryTextBox);
  TabControl->SetItemIndexSilently(0);

  // Anchored to the bottom-right of the background: x 384, and 45 pixels above its bottom edge.
  GenerateButton =
      AddPushButton(Background, "GenerateButton", {innerWidth - Margin - 105, Background->height() - Margin - 30, 105, 30});
  GenerateButton->setFont(ArialFont(14));
  GenerateButton->setDefault(true);
  connect(GenerateButton, &QPushButton::clicked, this, Guarded([this] { GenerateButtonClick(); }));

  // Starts with no logo, so the hint shows and the delete button is hidden. Texts come last
  // because ApplyUiTexts writes into the widgets created above.
  SetLogoPath("");
  LogoImage->hide();
  ShowLogoState();
  ApplyUiTexts();
}

void TProjectReportForm::ApplyUiTexts() {
  // Each text is looked up by key in Section, with the English text as the fallback.
  auto text = [](std::string_view key, std::string_view english) { return UiQString({Section, key, english}); };
  CaptionLabel->setText(text("Title", "Project report"));
  // The window title copies the caption, since the frameless window shows only the caption drawn
  // in the scene.
  setWindowTitle(CaptionLabel->text());
  PlantNameLabel->setText(text("PlantName", "Plant name :"));
  TabControl->setTabText(0, text("RecipientTab", "Recipient"));
  RecipientCompanyLabel->setText(text("RecipientCompany", "Company name :"));
  RecipientNameLabel->setText(text("RecipientName", "Recipient name :"));
  RecipientContactLabel->setText(text("RecipientContact", "Contact info :"));
  RecipientAddressLabel->setText(text("RecipientAddress", "Address :"));
  RecipientCountryLabel->setText(text("RecipientCountry", "Country :"));
  RecipientLogoLabel->setText(text("RecipientLogo", "Logo :"));
  LogoHintText->setText(text("RecipientLogoHint", "Click to choose an image"));
  TabControl->setTabText(1, text("EditorTab", "Editor"));
  EditorCompanyLabel->setText(text("EditorCompany", "Company name :"));
  EditorNameLabel->setText(text("EditorName", "Editor name :"));
  EditorContactLabel->setText(text("EditorContact", "Contact info :"));
  EditorAddressLabel->setText(text("EditorAddress", "Address :"));
  EditorCountryLabel->setText(text("EditorCountry", "Country :"));
  GenerateButton->setText(text("GenerateButton", "Generate"));
}

int TProjectReportForm::ShowModal() {
  FormShow();
  int result = mrCancel;
  try {
    result = TDialogForm::ShowModal();
  } catch (...) {
    // The editor fields are still written back when the modal loop throws, and then the exception
    // is rethrown.
    FormHide();
    throw;
  }
  FormHide();
  return result;
}

// Lists the Tab order of the text boxes, then Generate and Close; the logo panel is not in the
// list.
std::vector<QWidget*> TProjectReportForm::FocusOrder() const {
  return {PlantNameTextBox,    RecipientCompanyTextBox, RecipientNameTextBox, RecipientContactTextBox,
          RecipientAddressTextBox, RecipientCountryTextBox, EditorCompanyTextBox, EditorNameTextBox,
          EditorContactTextBox, EditorAddressTextBox,    EditorCountryTextBox, GenerateButton,
          CloseButton};
}

bool TProjectReportForm::focusNextPrevChild(bool next) {
  const std::vector<QWidget*> order = FocusOrder();
  const auto at = std::find(order.begin(), order.end(), focusWidget());
  // Focus on a widget outside the list falls back to Qt's own order.
  if (at == order.end())
    return TDialogForm::focusNextPrevChild(next);
  const size_t count = order.size();
  const auto from = static_cast<size_t>(at - order.begin());
  for (size_t step = 1; step < count; ++step) {
    // Walks the list circularly and uses count - step going backwards to avoid unsigned underflow.
    // With 13 entries and focus on the first, Shift+Tab lands on index 12, the close button.
    QWidget* field = order[(from + (next ? step : count - step)) % count];
    if (!field->isEnabled())
      continue;
    for (QWidget* tab : {RecipientTabItem, EditorTabItem})
      if (tab->isAncestorOf(field) && TabControl->currentWidget() != tab)
        TabControl->SetItemIndex(TabControl->indexOf(tab));
    if (!field->isVisibleTo(this))
      continue;
    field->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  // False when no other entry is enabled and visible.
  return false;
}

void TProjectReportForm::FormShow() {
  const global::TPreferences::TEditor& editor = global::Preferences().ProjectReport.Editor;
  EditorCompanyTextBox->setText(ToQString(editor.Company));
  EditorNameTextBox->setText(ToQString(editor.Name));
  EditorContactTextBox->setText(ToQString(editor.Contact));
  EditorAddressTextBox->setText(ToQString(editor.Address));
  EditorCountryTextBox->setText(ToQString(editor.Country));
  // The stored path is kept even when the file no longer exists; only the preview is hidden.
  if (FileExists(LogoPath()))
    LoadLogoPreview(LogoPath());
  else
    LogoImage->hide();
  // Focus is set last, after the fields are filled and the logo state shown.
  ShowLogoState();
  // The dialog opens on its first field, ready for typing.
  PlantNameTextBox->setFocus(Qt::OtherFocusReason);
}

void TProjectReportForm::FormHide() {
  global::TPreferences::TEditor& editor = global::Preferences().ProjectReport.Editor;
  // Only the editor fields go back to preferences; the plant name and recipient fields stay only
  // in the widgets.
  editor.Company = ToStdString(EditorCompanyTextBox->text());
  editor.Name = ToStdString(EditorNameTextBox->text());
  editor.Contact = ToStdString(EditorContactTextBox->text());
  editor.Address = ToStdString(EditorAddressTextBox->text());
  editor.Country = ToStdString(EditorCountryTextBox->text());
}

void TProjectReportForm::CloseButtonClick() { done(mrCancel); }

std::string TProjectReportForm::LogoPath() const {
  // The logo path lives in the panel's "TagString" property; with the property unset it reads as
  // an empty string.
  return ToStdString(RecipientLogoPanel->property("TagString").toString());
}

void TProjectReportForm::SetLogoPath(const std::string& path) {
  RecipientLogoPanel->setProperty("TagString", ToQString(path));
}

bool TProjectReportForm::LoadLogoPreview(const std::string& path) {
  QPixmap picture;
  // A failed load clears and hides the preview and shows an error naming the path, then returns
  // false.
  if (!picture.load(ToQString(path))) {
    LogoImage->clear();
    LogoImage->hide();
    Navigator().ErrorBox({Section, "LogoReadError", "The picture %s cannot be read."}, path);
    return false;
  }
  // Scaled to the label size, keeping the aspect ratio, so wide logos leave bands above and below.
  LogoImage->setPixmap(picture.scaled(LogoImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  LogoImage->show();
  return true;
}

void TProjectReportForm::ShowLogoState() {
  // The delete button shows only together with a preview, and the hint only without one.
  LogoDeleteButton->setVisible(IsShown(LogoImage));
  LogoHintText->setVisible(!IsShown(LogoImage));
}

void TProjectReportForm::RecipientLogoPanelClick() {
  TFileDialogSetup setup;
  setup.Kind = TFileDialogSetup::fdOpen;
  setup.Filter = GetUiText(
      {Section, "OpenLogoDialogFilter",
       "All (*.png;*.gif;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;)|*.png;*.gif;*.jpg;*.jpeg;*.png;*.bmp;*.tif;*.tiff|"
       "Portable Network Graphics (*.png)|*.png|GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|"
       "JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|TIFF Images (*.tif)|*.tif|TIFF Images (*.tiff)|*.tiff"});
  const std::string current = LogoPath();
  // Without a logo the dialog opens in the report destination folder; otherwise it opens in the
  // current logo's folder, with its name preselected.
  setup.InitialDir = current.empty() ? global::Preferences().ProjectReport.DestinationDir : FolderOf(current);
  setup.FileName = current.empty() ? std::string() : FileNameOf(current);
  std::optional<std::string> chosen = TFileDialog::Execute(this, setup);
  if (!chosen)
    return;
  // The path is stored before the preview loads, so a file that cannot be read stays as the path
  // while the hint shows again.
  SetLogoPath(*chosen);
  LoadLogoPreview(*chosen);
  ShowLogoState();
}

void TProjectReportForm::RecipientLogoDeleteButtonClick() {
  SetLogoPath("");
  // The preview is overwritten with a filled pixmap of the same size before being hidden.
  QPixmap cleared(LogoImage->size());
  cleared.fill(QColor::fromRgba(0x1FFFFFFFu));
  LogoImage->setPixmap(cleared);
  LogoImage->hide();
  ShowLogoState();
}

void TProjectReportForm::GenerateButtonClick() {
  TFileDialogSetup setup;
  setup.Kind = TFileDialogSetup::fdSave;
  // Workbooks are written as .xlsx only.
  setup.Filter = GetUiText({Section, "SaveDialogFilter", "Excel Workbook (*.xlsx)|*.xlsx|Any file (*.*)|*.*"});
  setup.DefaultExt = "xlsx";
  const std::string& lastReport = global::Data().ReportFile;
  // Starts from the last report written, if any, else from the remembered destination folder.
  setup.InitialDir = lastReport.empty() ? global::Preferences().ProjectReport.DestinationDir : FolderOf(lastReport);
  setup.FileName = lastReport.empty() ? std::string() : FileNameOf(lastReport);
  std::optional<std::string> chosen = TFileDialog::Execute(this, setup);
  if (!chosen)
    return;
  // The folder is remembered before writing, so it is kept even when writing fails.
  global::Preferences().ProjectReport.DestinationDir = FolderOf(*chosen);
  try {
    WriteReport(*chosen);
  } catch (const std::exception& error) {
    // Any failure keeps the dialog open; an exception other than std::exception is reported with
    // an empty detail.
    Navigator().ErrorBox({Section, "CreationError", "An error occured creating Excel file.\n%s"}, error.what());
    return;
  } catch (...) {
    Navigator().ErrorBox({Section, "CreationError", "An error occured creating Excel file.\n%s"}, "");
    return;
  }
  // Closes with mrOk only after the workbook has been saved.
  done(mrOk);
}

void TProjectReportForm::WriteReport(const std::string& chosenFile) {
  platform::TExcelFile workbook;
  // The template is opened and filled before the file name is checked, so a .xls name fails only
  // after the filling work.
  OpenTemplate(workbook);
  FillWorkbook(*this, workbook);
  std::string& reportFile = global::Data().ReportFile;
  // ReportFile is set before the check and the save, so it holds the chosen name even when either
  // one fails.
  reportFile = chosenFile;
  if (fs::path(chosenFile).extension().empty())
    reportFile += ".xlsx";
  // "plant" becomes "plant.xlsx" and "plant.XLS" throws; a name like "plant.txt" is passed to Save
  // unchanged.
  if (LowerExtension(reportFile) == ".xls")
    throw FmtException("%s", GetUiText({Section, "XlsNotSupported",
                                        "Excel 97-2003 workbooks (.xls) cannot be written: "
                                        "choose a name ending in .xlsx."}));
  workbook.Save(reportFile);
}

void TProjectReportForm::FillWorkbook(const TProjectReportForm& dialog, platform::TExcelFile& workbook) {
  auto text = [](const QLineEdit* box) { return ToStdString(box->text()); };
  TReportContent content;
  content.PlantName = text(dialog.PlantNameTextBox);
  // Both parties are given in the same order: company, name, contact, address, country.
  content.Editor = {text(dialog.EditorCompanyTextBox), text(dialog.EditorNameTextBox),
                    text(dialog.EditorContactTextBox), text(dialog.EditorAddressTextBox),
                    text(dialog.EditorCountryTextBox)};
  content.Recipient = {text(dialog.RecipientCompanyTextBox), text(dialog.RecipientNameTextBox),
                       text(dialog.RecipientContactTextBox), text(dialog.RecipientAddressTextBox),
                       text(dialog.RecipientCountryTextBox)};
  content.LogoPath = dialog.LogoPath();
  // ReadPictureSize is passed as the means to measure the logo; it yields no size for a picture it
  // cannot read.
  FillReportWorkbook(content, workbook, ReadPictureSize);
}
