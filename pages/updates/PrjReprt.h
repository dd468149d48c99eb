#pragma once
// The project report dialog: the user types the plant name, the recipient's and the editor's
// data, may choose a logo, and Generate writes a report of the current project into a
// workbook (.xlsx) made from the report template. The modal result is OK after a report was
// written and Cancel when the dialog was closed without one.
//
// The plant name, the recipient's data and the logo live for the program's run; the editor's
// data and the folder of the last report are user preferences.
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

#include <string>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform {
class TExcelFile;
}

class TProjectReportForm : public TDialogForm {
public:
  // The name of the template beside the program, used before the resource library's.
  static constexpr const char* TemplateFileName = "ReprtTpl.xlsx";

  TProjectReportForm();

  // Runs the dialog: the editor's data and the logo are taken up first, the editor's data
  // given back to the preferences last, however the dialog was closed.
  int ShowModal();

  // Fills the workbook opened from the template with the dialog's texts and logo and the
  // project's module sets; never throws.
  static void FillWorkbook(const TProjectReportForm& dialog, platform::TExcelFile& workbook);

  QWidget* RootObject;
  QFrame* Background;
  QLabel* CaptionLabel;
  QPushButton* CloseButton;
  QWidget* PlantNameLayout;
  QLabel* PlantNameLabel;
  QLineEdit* PlantNameTextBox;
  TTabControl* TabControl;
  QWidget* EditorTabItem;
  QWidget* EditorLayout;
  QWidget* EditorInnerLayout;
  QLabel *EditorCompanyLabel, *EditorNameLabel, *EditorContactLabel, *EditorAddressLabel, *EditorCountryLabel;
  QLineEdit *EditorCompanyTextBox, *EditorNameTextBox, *EditorContactTextBox, *EditorAddressTextBox,
      *EditorCountryTextBox;
  QWidget* RecipientTabItem;
  QWidget* RecipientLayout;
  QWidget* RecipientInnerLayout;
  QLabel *RecipientCompanyLabel, *RecipientNameLabel, *RecipientContactLabel, *RecipientAddressLabel,
      *RecipientCountryLabel;
  QLineEdit *RecipientCompanyTextBox, *RecipientNameTextBox, *RecipientContactTextBox, *RecipientAddressTextBox,
      *RecipientCountryTextBox;
  QLabel* RecipientLogoLabel;
  QFrame* RecipientLogoPanel;
  QLabel* LogoImage;         // the panel's "image"
  QPushButton* LogoDeleteButton; // the panel's "deletebutton"
  QLabel* LogoHintText;      // the panel's "text"
  QPushButton* GenerateButton;

  // The full path of the chosen logo; empty when none is chosen.
  std::string LogoPath() const;

  void FormShow();
  void FormHide();
  void CloseButtonClick();
  void RecipientLogoPanelClick();
  void RecipientLogoDeleteButtonClick();
  void GenerateButtonClick();

protected:
  void ApplyUiTexts() override;
  // Tab and Shift+Tab walk the fields in reading order: the plant name, the Recipient tab's,
  // the Editor tab's (the tab opens as its field is reached), Generate and the close button.
  // The tab bar takes no focus, so that no key typed after a Tab is lost on it.
  bool focusNextPrevChild(bool next) override;

private:
  std::vector<QWidget*> FocusOrder() const;
  void SetLogoPath(const std::string& path);
  // Loads the picture into the preview; false (preview hidden) when it cannot be read.
  bool LoadLogoPreview(const std::string& path);
  // The delete button shows exactly with the preview, the hint exactly without it.
  void ShowLogoState();
  void WriteReport(const std::string& chosenFile);
};

inline TProjectReportForm& ProjectReportForm() { return TProcessWide<TProjectReportForm>::Get(); }
