#pragma once
// What the command and state configuration dialogs of universal modules share: a main tab of
// category panels and one tab per category holding its configuration panels, a radio button
// ("configradiobutton", group "config") on every configuration panel, OK and Back, and an
// about button per configuration that opens the description box.
//
// A configuration radio button carries the code as its "tag" and its tab as its
// "floatingTag"; a category panel's background and select button carry the tab.
#include "pages/commissioning/UnivTables.h"
#include "pages/commissioning/UnivWidgets.h"

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace univ {

constexpr std::string_view Section = "Univ. config";
inline QString UnivText(std::string_view key, std::string_view english) { return UiQString({Section, key, english}); }

// A configuration panel of a dialog: its object name, its colour, its icon (none: no icon), the
// configuration code it selects, the tab it stands on, its LEDs (the dialog's own code for
// them), and the text key and English text of its caption (no key: no caption).
struct TConfigPanel {
  const char* Panel;
  const char* Colour;
  const char* Icon;
  int Code;
  int Tab;
  uint32_t Leds;
  const char* TextKey;
  const char* Text;
};

class TUnivConfigFormBase : public TUnivFormBase {
public:
  TTabControl* TabControl;
  QPushButton* OkButton;
  QPushButton* BackButton;

  // The checked "configradiobutton" of a component whose name ends with "ConfigPanel" (with
  // regard to case), or null.
  QRadioButton* GetCheckedConfigRadioButton() const;

protected:
  static constexpr QSize FormSize{844, 420};
  static constexpr QRect TabArea{15, 44, 814, 322};

  // tabNames: the object names of the tabs, the main tab first.
  TUnivConfigFormBase(const char* name, std::initializer_list<const char*> tabNames);

  QWidget* Tab(int index) const;
  // The radio buttons of the "config" group, the invisible ones too.
  QButtonGroup* ConfigGroup;
  int32_t ResultCode = -1;

  // The title of the tab, looked up now.
  virtual QString TabTitle(int tab) const = 0;
  // What a dialog shows besides the common parts when a tab is shown.
  virtual void TabShown(int /*tab*/) {}
  // OK on a tab: enabled when a configuration of the current tab is chosen.
  virtual void UpdateOkButton();
  virtual void OkButtonClick();

  // Selects the code as Execute does and shows the dialog; provisional: the choice when no
  // panel has the code (null for none), with its tab.
  int ExecuteWith(int code, QRadioButton* provisional, int provisionalTab);
  void TabControlChange();
  void BackButtonClick();

  void SetUpCategoryPanel(QWidget* panel, std::string_view colour, int tab, const TUnivPathObject* icon);
  // The parts every configuration panel sets alike: the background's colour, the icon, the
  // about button (opening the description box for category, code and LED code) and the radio
  // button with its tags, which the background's click checks.
  void SetUpConfigPanelParts(QWidget* panel, const QColor& colour, const TUnivPathObject* icon, int code, int tab,
                             int aboutCategory, uint32_t aboutLedCode);
  // "text0" shows the text before the first "|", "text1" the text between it and the second.
  static void SetConfigPanelCaption(QWidget* panel, const QString& text);
  // The category panel's "text" and "selectbutton", a simple panel's "text", an about button.
  static void SetPanelText(QWidget* panel, const char* part, const QString& text);

  // OK, Back and the caption of the current tab; each dialog adds its panels' texts.
  void ApplyUiTexts() override;

private:
  std::vector<QRadioButton*> PanelRadioButtons() const;
  void Choose(QRadioButton* button);
};

} // namespace univ
