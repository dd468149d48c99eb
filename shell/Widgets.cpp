/*
 * Builds and styles the shell's Qt controls. A control's style is chosen by its "styleLookup"
 * property, which stylesheet selectors match, so changing it on a polished widget needs a
 * repolish. The controls' user callbacks run through RunUserHandler. TComboBox measures one text
 * field for painting, tooltips and width, so an elided text and its tooltip agree.
 */
#include "shell/Widgets.h"

#include "shell/ExceptionGuard.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

// An unset handler is skipped, so a control can be wired before its handler is assigned; a set one
// runs through GuardEntry.
void RunUserHandler(const std::function<void()>& handler) {
  if (handler)
    GuardEntry(handler);
}

void SetStyleLookup(QWidget* control, const char* styleName) {
  if (control->property("styleLookup").toString() == QLatin1String(styleName))
    return;
  control->setProperty("styleLookup", styleName);
  // Qt matches property selectors when it polishes a widget, not when a property changes. A
  // widget not polished yet (one being built) takes the property at its first polish.
  if (control->testAttribute(Qt::WA_WState_Polished)) {
    control->style()->unpolish(control);
    control->style()->polish(control);
  }
  control->update();
}

QString StyleLookup(const QWidget* control) { return control->property("styleLookup").toString(); }

void ApplyUiStyleSheet(const std::string& sheet) {
  const QString text = ToQString(sheet);
  // Setting a style sheet restyles every widget, so the same text is not set again.
  if (qApp->styleSheet() != text)
    qApp->setStyleSheet(text);
}

void CenterOnScreen(QWidget* window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
}

void SetDataText(QLabel* label, std::string_view text) {
  label->setTextFormat(Qt::PlainText);
  label->setText(ToQString(text));
}

bool SetElidedText(QLabel* label, const QString& text, int room) {
  // room is a width in pixels; the full text becomes the tooltip only when it was cut, and the
  // result tells whether that happened.
  const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, room);
  label->setText(shown);
  if (shown == text)
    return false;
  label->setToolTip(text);
  return true;
}

TDataLabel::TDataLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

QPushButton* AddPushButton(QWidget* parent, const QString& name, const QRect& geometry, const TButtonLook& look) {
  auto* button = AddControl<QPushButton>(parent, name, geometry);
  if (look.Style)
    SetStyleLookup(button, look.Style);
  if (!look.Text.isEmpty())
    button->setText(look.Text);
  if (!look.TakesFocus)
    button->setFocusPolicy(Qt::NoFocus);
  return button;
}

TDialogFrame AddDialogFrame(QWidget* parent, const QRect& geometry, const TDialogFrameLook& look) {
  TDialogFrame frame;
  frame.Background = AddControl<QFrame>(parent, "Background", geometry);
  SetStyleLookup(frame.Background, look.Style);
  const int width = geometry.width();
  // The default places on a 400-wide frame: the caption from x 16 with width 336, and the 28-pixel
  // close button at x 360, 12 pixels from the right edge.
  frame.Caption = AddLabel(frame.Background, "caption", look.CaptionPlace.value_or(QRect(16, 8, width - 64, 28)),
                           look.Caption);
  QFont captionFont = frame.Caption->font();
  captionFont.setBold(true);
  frame.Caption->setFont(captionFont);
  TButtonLook closeLook = TButtonLook().Showing(look.CloseText);
  closeLook.TakesFocus = look.CloseTakesFocus;
  frame.CloseButton = AddPushButton(frame.Background, "closebutton",
                                    look.ClosePlace.value_or(QRect(width - 40, 8, 28, 28)), closeLook);
  return frame;
}

std::tuple<QPushButton*, QMenu*, QAction*, QAction*> AddListAddButton(QWidget* parent, const QRect& geometry) {
  QPushButton* button = AddPushButton(parent, "AddButton", geometry, TButtonLook().Showing(QStringLiteral("+")));
  auto* popup = new QMenu(button);
  popup->setObjectName("AddPopup");
  QAction* addItem = popup->addAction(QString());
  addItem->setObjectName("AddListBoxItem");
  QAction* duplicateItem = popup->addAction(QString());
  duplicateItem->setObjectName("DuplicateListBoxItem");
  // The menu opens below the button's lower-left corner; both actions are left without text here
  // for the caller to fill.
  QObject::connect(button, &QPushButton::clicked, popup,
                   [button, popup] { popup->popup(button->mapToGlobal(QPoint(0, button->height()))); });
  return {button, popup, addItem, duplicateItem};
}

QFont PixelFont(const QWidget* control, int pixels, bool bold) {
  QFont font = control->font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
  connect(this, &QCheckBox::clicked, this, [this] { RunUserHandler(OnClick); });
}

// With AutoToggle false a click leaves the state unchanged, but clicked is still emitted, so
// OnClick can set the state itself.
void TCheckBox::nextCheckState() {
  if (AutoToggle)
    QCheckBox::nextCheckState();
}

QRect TComboBox::TextField() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

bool TComboBox::IsTextCut() const {
  // An editable box shows its text in its line edit, so only a non-editable one counts as cut.
  return !isEditable() && fontMetrics().horizontalAdvance(currentText()) > TextField().width();
}

int TComboBox::WidthToShowEveryItem() const {
  int longest = 0;
  for (int i = 0; i < count(); ++i)
    longest = std::max(longest, fontMetrics().horizontalAdvance(itemText(i)));
  // The box's width minus its text field is the room taken by the frame and arrow; a 120-wide box
  // with a 90-pixel field and a 140-pixel widest item gives 170.
  return width() - TextField().width() + longest;
}

void TComboBox::paintEvent(QPaintEvent* event) {
  if (!IsTextCut()) {
    QComboBox::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // Draws the frame and arrow, then the label with an elided copy of the text; the item's own text
  // is unchanged.
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, TextField().width());
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool TComboBox::event(QEvent* event) {
  // Only a cut text gets the full text as a tooltip; every other tooltip event goes on to the
  // normal handling.
  if (event->type() == QEvent::ToolTip && IsTextCut()) {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), currentText(), this);
    return true;
  }
  return QComboBox::event(event);
}
