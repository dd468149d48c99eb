#include "shell/MessageBox.h"

#include "shell/BlockingJob.h"
#include "shell/ModalBackdrop.h"
#include "shell/Widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <iterator>

namespace {

struct TButtonKind {
  uint32_t Bit;
  const char* Key; // section "Common"; also the button's object name
  const char* English;
  int Result;
};

constexpr TButtonKind ButtonKinds[] = {
    {mbYes, "buttonYes", "Yes", mrYes},
    {mbNo, "buttonNo", "No", mrNo},
    {mbOK, "buttonOk", "OK", mrOk},
    {mbCancel, "buttonCancel", "Cancel", mrCancel},
    {mbAbort, "buttonAbort", "Abort", mrAbort},
    {mbRetry, "buttonRetry", "Retry", mrRetry},
    {mbIgnore, "buttonIgnore", "Ignore", mrIgnore},
    {mbAll, "buttonAll", "All", mrAll},
    {mbNoToAll, "buttonNoToAll", "No to all", mrNoToAll},
    {mbYesToAll, "buttonYesToAll", "Yes to all", mrYesToAll},
    {mbHelp, "buttonHelp", "Help", mrNone},
};

int ResultOf(uint32_t kind) {
  for (const TButtonKind& button : ButtonKinds)
    if (button.Bit == kind)
      return button.Result;
  return mrNone;
}

constexpr int BoxWidth = 500;
constexpr int BoxHeight = 150;
constexpr int IconLeft = 30, IconTop = 10, IconSize = 64;
constexpr int TextLeft = IconLeft + IconSize + 10;
constexpr int SideMargin = 30;
constexpr int TextWidth = BoxWidth - TextLeft - SideMargin;
// The message's area grows with its text from 50 to this height; a longer text scrolls.
constexpr int MinTextHeight = 50, MaxTextHeight = 400;
constexpr int FrameWidth = 2;

struct TIcon {
  const char* Style;
  QStyle::StandardPixmap Pixmap;
};

// The icon of a box type; nothing for a type outside the four.
const TIcon* IconOf(int type) {
  static constexpr TIcon icons[] = {
      {"iconwarning", QStyle::SP_MessageBoxWarning},
      {"iconerror", QStyle::SP_MessageBoxCritical},
      {"iconinformation", QStyle::SP_MessageBoxInformation},
      {"iconconfirmation", QStyle::SP_MessageBoxQuestion},
  };
  return type >= 0 && type < static_cast<int>(std::size(icons)) ? &icons[type] : nullptr;
}

struct TScript {
  std::deque<int> Answers;
  std::vector<TShownMessage> Shown;
  std::function<void(const TShownMessage&)> Unattended;
};

TScript& Script() {
  static TScript script;
  return script;
}

} // namespace

uint32_t DefaultButtonKind(uint32_t buttons) {
  for (uint32_t kind : {mbOK, mbYes, mbRetry})
    if (buttons & kind)
      return kind;
  return 0;
}

uint32_t CancelButtonKind(uint32_t buttons) {
  for (uint32_t kind : {mbCancel, mbNo, mbOK})
    if (buttons & kind)
      return kind;
  return 0;
}

TMessageBoxForm::TMessageBoxForm(QWidget* parent, int type, uint32_t buttons, const std::string& title,
                                 const std::string& text)
    : QDialog(parent) {
  setObjectName("MessageBoxForm");
  setWindowTitle(ToQString(title));
  setFixedWidth(BoxWidth);
  setMinimumHeight(BoxHeight);
  CancelResultValue = ResultOf(CancelButtonKind(buttons));

  auto* icon = new QLabel(this);
  icon->setObjectName("IconImage");
  icon->setGeometry(IconLeft, IconTop, IconSize, IconSize);
  if (const TIcon* kind = IconOf(type)) {
    icon->setProperty("styleLookup", kind->Style);
    icon->setPixmap(style()->standardIcon(kind->Pixmap).pixmap(IconSize, IconSize));
  }

  auto* titleLabel = new TDataLabel(this);
  titleLabel->setObjectName("TitleLabel");
  titleLabel->setText(ToQString(title));
  titleLabel->setFixedHeight(30);
  QFont font = titleLabel->font();
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() * 1.4);
  titleLabel->setFont(font);

  auto* textColumn = new QVBoxLayout;
  textColumn->setContentsMargins(TextLeft, 0, SideMargin, 0);
  textColumn->setSpacing(0);
  textColumn->addWidget(titleLabel);
  textColumn->addWidget(MessageArea(text), 1);

  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(SideMargin, 0, SideMargin, 0);
  buttonRow->setSpacing(7);
  buttonRow->addStretch(1);
  for (const TButtonKind& kind : ButtonKinds)
    if (buttons & kind.Bit)
      buttonRow->addWidget(AddButton(kind.Bit, buttons));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, IconTop, 0, SideMargin);
  outer->setSpacing(0);
  outer->addLayout(textColumn, 1);
  outer->addSpacing(10);
  outer->addLayout(buttonRow);
  adjustSize();
}

// The message, word-wrapped at the text's width: its area is as high as the text needs, up to
// a bound, and scrolls beyond it so that no line of a long text is lost. The height is taken at
// the width left beside a scroll bar: a text whose last line just fits the whole width would
// otherwise make the area show the bar, and that line, wrapped again, would be cut.
QWidget* TMessageBoxForm::MessageArea(const std::string& text) {
  auto* messageLabel = new TDataLabel(this);
  messageLabel->setObjectName("MessageLabel");
  messageLabel->setText(ToQString(text));
  messageLabel->setWordWrap(true);
  messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  messageLabel->ensurePolished();

  auto* area = new QScrollArea(this);
  const int needed = messageLabel->heightForWidth(TextWidth - area->verticalScrollBar()->sizeHint().width());

  area->setObjectName("MessageScrollBox");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->viewport()->setAutoFillBackground(false);
  area->setWidget(messageLabel);
  area->setFixedHeight(std::clamp(needed, MinTextHeight, MaxTextHeight));
  return area;
}

void TMessageBoxForm::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // A frame of its own, so that the box stands out from a page of the same colour below it.
  QPainter painter(this);
  QPen pen(palette().color(QPalette::Highlight), FrameWidth);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.drawRect(QRectF(rect()).adjusted(FrameWidth / 2.0, FrameWidth / 2.0, -FrameWidth / 2.0, -FrameWidth / 2.0));
}

QPushButton* TMessageBoxForm::AddButton(uint32_t kind, uint32_t buttons) {
  const TButtonKind& info = *std::find_if(std::begin(ButtonKinds), std::end(ButtonKinds),
                                          [kind](const TButtonKind& k) { return k.Bit == kind; });
  // Not AddPushButton: the button row's layout places it.
  auto* button = new QPushButton(UiQString({"Common", info.Key, info.English}), this);
  button->setObjectName(info.Key);
  // Enter presses only the default button, never the one that has the focus.
  button->setAutoDefault(false);
  button->setDefault(kind == DefaultButtonKind(buttons));
  if (info.Result != mrNone)
    connect(button, &QPushButton::clicked, this, [this, result = info.Result] { done(result); });
  return button;
}

void TMessageBoxForm::reject() { done(CancelResultValue); }

int TMessageBox::Show(QWidget* parent, int type, uint32_t buttons, const std::string& title, const std::string& text) {
  TScript& script = Script();
  if (!script.Answers.empty()) {
    int answer = script.Answers.front();
    script.Answers.pop_front();
    script.Shown.push_back({type, buttons, text});
    return answer;
  }
  if (script.Unattended) {
    script.Unattended({type, buttons, text});
    return ResultOf(CancelButtonKind(buttons));
  }
  TMessageBoxForm box(parent, type, buttons, title, text);
  const TModalBackdrop backdrop(&box);
  const TModalCursor cursor;
  return box.exec();
}

void TMessageBox::SetNextAnswer(int result) { Script().Answers.push_back(result); }

bool TMessageBox::HasScriptedAnswers() { return !Script().Answers.empty(); }

const std::vector<TShownMessage>& TMessageBox::Shown() { return Script().Shown; }

void TMessageBox::SetUnattendedRecorder(std::function<void(const TShownMessage&)> recorder) {
  Script().Unattended = std::move(recorder);
}

void TMessageBox::ResetScript() { Script() = {}; }
