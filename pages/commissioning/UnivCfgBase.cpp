/*
 * Shared machinery of the universal-module configuration dialogs. The constructor makes a tab
 * control whose tab bar is hidden, so tabs change only through category panels, Back and
 * ExecuteWith. It also creates the exclusive "config" button group and the OK and Back buttons.
 * Subclasses hand their panels to SetUpCategoryPanel and SetUpConfigPanelParts, which store codes
 * and tabs as widget properties. ExecuteWith checks the radio of the requested code, shows its
 * tab, runs the dialog modally and returns ResultCode, which OkButtonClick sets. Any other close
 * returns -1. TabControlChange refreshes the caption, Back, the subclass hook and OK on every tab
 * switch.
 */
#include "pages/commissioning/UnivCfgBase.h"

#include "pages/commissioning/UnivAbt.h"
#include "shell/ExceptionGuard.h"
#include "shell/MessageBox.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

namespace univ {

namespace {

// An object without a "tag" property reads as 0.
int Tag(const QObject* object) { return object->property("tag").toInt(); }
// Stored as a double and rounded back, so a missing property gives tab 0, the main tab.
int FloatingTab(const QObject* object) { return static_cast<int>(std::lround(object->property("floatingTag").toDouble())); }

QPushButton* AddButton(QWidget* parent, const char* name, const QRect& geometry) {
  auto* button = AddControl<QPushButton>(parent, name, geometry);
  SetStyleLookup(button, "PathButtonUnivCfgStyle");
  return button;
}

} // namespace

TUnivConfigFormBase::TUnivConfigFormBase(const char* name, std::initializer_list<const char*> tabNames)
    : TUnivFormBase(name, FormSize) {
  TabControl = new TTabControl(Background);
  TabControl->setObjectName("TabControl");
  TabControl->setGeometry(TabArea);
  TabControl->tabBar()->hide();
  TabControl->setDocumentMode(true);
  // Tabs are added in the given order, so their indices are the tab numbers subclasses use.
  for (const char* tabName : tabNames) {
    auto* item = new QWidget;
    item->setObjectName(tabName);
    SetStyleLookup(item, "TabItemHiddenStyle");
    TabControl->addTab(item, {});
  }
  // Fires on user-driven tab switches. ExecuteWith switches silently and calls TabControlChange
  // itself.
  TabControl->OnChange = [this] { TabControlChange(); };
  ConfigGroup = new QButtonGroup(this);
  ConfigGroup->setExclusive(true);

  // TabArea.bottom() is 44 + 322 - 1 = 365, so the buttons span y 373 to 407, inside the 420 px
  // form.
  const int buttonTop = TabArea.bottom() + 8;
  BackButton = AddButton(Background, "BackButton", {Padding, buttonTop, 110, 34});
  OkButton = AddButton(Background, "OkButton", {FormSize.width() - Padding - 110, buttonTop, 110, 34});
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, Guarded([this] { OkButtonClick(); }));
  connect(BackButton, &QPushButton::clicked, this, Guarded([this] { BackButtonClick(); }));
}

QWidget* TUnivConfigFormBase::Tab(int index) const { return TabControl->widget(index); }

// findChildren searches the whole tree, hidden panels too. The name test is case-sensitive. A
// radio button whose parent is not named "…ConfigPanel" is not found here, even if it is in
// ConfigGroup.
std::vector<QRadioButton*> TUnivConfigFormBase::PanelRadioButtons() const {
  std::vector<QRadioButton*> buttons;
  for (QWidget* panel : findChildren<QWidget*>()) {
    if (!panel->objectName().endsWith(QLatin1String("ConfigPanel"), Qt::CaseSensitive))
      continue;
    if (auto* button = Part<QRadioButton>(panel, "configradiobutton"))
      buttons.push_back(button);
  }
  return buttons;
}

// The first checked button in tree order. Returns null when only a button outside the panels is
// checked.
QRadioButton* TUnivConfigFormBase::GetCheckedConfigRadioButton() const {
  for (QRadioButton* button : PanelRadioButtons())
    if (button->isChecked())
      return button;
  return nullptr;
}

void TUnivConfigFormBase::Choose(QRadioButton* button) {
  button->setChecked(true);
  OkButton->setEnabled(true);
}

void TUnivConfigFormBase::SetUpCategoryPanel(QWidget* panel, std::string_view colour, int tab,
                                             const TUnivPathObject* icon) {
  // The category background and the select button both switch to the category's tab; their "tag"
  // holds that tab.
  auto select = [this, tab] { TabControl->SetItemIndex(tab); };
  if (auto* background = Part<TClickFrame>(panel, "background")) {
    background->SetSolidColour(StyleColour(colour));
    background->setProperty("tag", tab);
    background->OnClick = select;
  }
  if (auto* iconPart = Part<TUnivIcon>(panel, "icon"))
    iconPart->SetResource(icon);
  if (auto* button = Part<QPushButton>(panel, "selectbutton")) {
    button->setProperty("tag", tab);
    connect(button, &QPushButton::clicked, this, Guarded(select));
  }
}

void TUnivConfigFormBase::SetUpConfigPanelParts(QWidget* panel, const QColor& colour, const TUnivPathObject* icon,
                                                int code, int tab, int aboutCategory, uint32_t aboutLedCode) {
  auto* background = Part<TClickFrame>(panel, "background");
  if (background)
    background->SetSolidColour(colour);
  if (auto* iconPart = Part<TUnivIcon>(panel, "icon"))
    iconPart->SetResource(icon);
  if (auto* about = Part<QPushButton>(panel, "aboutbutton")) {
    about->setProperty("tag", code);
    // The about button captures category, code and LED code by value and opens the single
    // process-wide description form.
    connect(about, &QPushButton::clicked, this, Guarded([aboutCategory, code, aboutLedCode] {
              UnivModuleAboutForm().Execute(aboutCategory, code, aboutLedCode);
            }));
  }
  if (auto* radio = Part<QRadioButton>(panel, "configradiobutton")) {
    radio->setProperty("tag", code);
    radio->setProperty("floatingTag", static_cast<double>(tab));
    // Joining the exclusive group unchecks the previous choice. Clicking the radio enables OK at
    // once, without the tab test of UpdateOkButton.
    ConfigGroup->addButton(radio);
    connect(radio, &QRadioButton::clicked, this, Guarded([this] { OkButton->setEnabled(true); }));
    if (background)
      background->OnClick = [this, radio] { Choose(radio); };
  }
}

void TUnivConfigFormBase::SetConfigPanelCaption(QWidget* panel, const QString& text) {
  const QStringList parts = text.split(QLatin1Char('|'));
  auto* text0 = Part<QLabel>(panel, "text0");
  auto* text1 = Part<QLabel>(panel, "text1");
  // Both labels are needed; without them the caption is left as it is.
  if (!text0 || !text1)
    return;
  text0->setText(parts.value(0));
  text1->setText(parts.value(1));
  // Each part takes the height of its lines; "textowner" the height of what it shows.
  text0->adjustSize();
  // After adjustSize, text0 is widened to the parent's width, and text1 takes the same width 2 px
  // below it.
  text0->resize(text0->parentWidget()->width(), text0->height());
  text1->adjustSize();
  text1->setGeometry(0, text0->height() + 2, text0->width(), text1->height());
  int height = text0->height();
  // A caption without "|" (such as "Hold\nindipendent") leaves text1 empty and out of the height.
  if (parts.size() > 1)
    height += 2 + text1->height();
  text0->parentWidget()->resize(text0->parentWidget()->width(), height);
}

// A label of that name wins over a button; with neither, nothing changes.
void TUnivConfigFormBase::SetPanelText(QWidget* panel, const char* part, const QString& text) {
  if (auto* label = Part<QLabel>(panel, part))
    label->setText(text);
  else if (auto* button = Part<QPushButton>(panel, part))
    button->setText(text);
}

int TUnivConfigFormBase::ExecuteWith(int code, QRadioButton* provisional, int provisionalTab) {
  QRadioButton* choice = provisional;
  int tab = provisionalTab;
  // An exclusive group never lets its last checked button go.
  ConfigGroup->setExclusive(false);
  for (QRadioButton* button : PanelRadioButtons()) {
    button->setChecked(false);
    // If several buttons carry the code, the last one found wins. A code on no panel keeps the
    // provisional choice and tab.
    if (Tag(button) == code) {
      choice = button;
      tab = FloatingTab(button);
    }
  }
  // The provisional button is outside PanelRadioButtons, so it is cleared separately. It is
  // rechecked only when it stayed the choice.
  if (provisional)
    provisional->setChecked(false);
  ConfigGroup->setExclusive(true);
  if (choice)
    choice->setChecked(true);
  // Reset so a previous run's result cannot leak into this one.
  ResultCode = -1;
  TabControl->SetItemIndexSilently(tab);
  // Called directly because the silent switch does not fire OnChange, and the caption and OK must
  // refresh even if the index did not change.
  TabControlChange();
  return ShowModal() == mrOk ? ResultCode : -1;
}

void TUnivConfigFormBase::TabControlChange() {
  const int tab = TabControl->ItemIndex();
  CaptionLabel->setText(TabTitle(tab));
  setWindowTitle(CaptionLabel->text());
  BackButton->setVisible(tab != 0);
  TabShown(tab);
  UpdateOkButton();
}

void TUnivConfigFormBase::UpdateOkButton() {
  const QRadioButton* checked = GetCheckedConfigRadioButton();
  // A choice left checked on another tab does not enable OK here.
  OkButton->setEnabled(checked && FloatingTab(checked) == TabControl->ItemIndex());
}

void TUnivConfigFormBase::OkButtonClick() {
  const QRadioButton* checked = GetCheckedConfigRadioButton();
  // With nothing checked the dialog still closes with mrOk, but ExecuteWith then returns -1.
  ResultCode = checked ? Tag(checked) : -1;
  done(mrOk);
}

// SetItemIndex fires OnChange, so the caption and buttons refresh through TabControlChange.
void TUnivConfigFormBase::BackButtonClick() { TabControl->SetItemIndex(0); }

void TUnivConfigFormBase::ApplyUiTexts() {
  OkButton->setText(UnivText("OkButton", "OK"));
  BackButton->setText(UnivText("BackButton", "Back"));
  // The caption follows the language too.
  CaptionLabel->setText(TabTitle(TabControl->ItemIndex()));
  setWindowTitle(CaptionLabel->text());
}

} // namespace univ
