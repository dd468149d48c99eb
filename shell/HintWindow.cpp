/*
 * Shows tool tips in a frameless window of its own that understands inline tags for bold, italic,
 * underline, strike-out and named colours. LayoutFormattedText breaks the text into styled words
 * placed on lines through an IHintMetrics, so a layout can be measured without a widget.
 * TFormattedHintWindow lays out with its own font, sizes itself to the result and paints the
 * words. InstallAsApplicationHint sets a style for the tool-tip wake-up pause and an
 * application-wide event filter. The filter turns each ToolTip event into ActivateHint and hides
 * the window on leaving, clicks, keys, wheel or deactivation; the hide timer closes it otherwise.
 */
#include "shell/HintWindow.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOption>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace {

struct TNamedColour {
  const char* Name;
  QRgb Colour;
};

// "ltgray" and "dkgray" have the light and dark grey of the system's colour constants.
constexpr TNamedColour NamedColours[] = {
    {"black", 0x000000},   {"maroon", 0x800000},     {"green", 0x008000},    {"olive", 0x808000},
    {"navy", 0x000080},    {"purple", 0x800080},     {"teal", 0x008080},     {"gray", 0x808080},
    {"silver", 0xC0C0C0},  {"red", 0xFF0000},        {"lime", 0x00FF00},     {"yellow", 0xFFFF00},
    {"blue", 0x0000FF},    {"fuchsia", 0xFF00FF},    {"aqua", 0x00FFFF},     {"ltgray", 0xC0C0C0},
    {"dkgray", 0x808080},  {"white", 0xFFFFFF},      {"moneygreen", 0xC0DCC0}, {"skyblue", 0xA6CAF0},
    {"cream", 0xFFFBF0},   {"medgray", 0xA0A0A4},
};

// Applies one tag (the text between "<" and ">") to the style; unknown tags change nothing.
void ApplyTag(const QString& tag, THintStyle& style, const QColor& windowText) {
  // Tags match without regard to case: "b", "i", "u" and "s" switch a flag on, and the same with a
  // leading "/" switches it off, so "<B>" and "</b>" pair.
  const QString name = tag.toLower();
  static const std::pair<const char*, bool THintStyle::*> switches[] = {
      {"b", &THintStyle::Bold}, {"i", &THintStyle::Italic}, {"u", &THintStyle::Underline}, {"s", &THintStyle::StrikeOut}};
  for (const auto& [key, field] : switches) {
    if (name == QLatin1String(key))
      style.*field = true;
    else if (name == QLatin1Char('/') + QLatin1String(key))
      style.*field = false;
  }
  // After "/c" the words take the window-text colour passed in; a "c=" tag with a name
  // HintColourByName doesn't know leaves the colour as it was.
  if (name == QLatin1String("/c"))
    style.Colour = windowText;
  else if (name.startsWith(QLatin1String("c=")))
    if (std::optional<QColor> colour = HintColourByName(name.mid(2)))
      style.Colour = *colour;
}

// Only a blank or a line break ends a word; tabs and other characters stay inside it.
bool IsWordEnd(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\n'); }

// Tool tips wake up after the hint pause.
class THintPauseStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Answered for every widget, so each tool tip wakes after HintPauseMs instead of the base
    // style's delay.
    if (hint == SH_ToolTip_WakeUpDelay)
      return TFormattedHintWindow::HintPauseMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Shows the widgets' tool tips in the hint window instead of Qt's tool-tip label.
class THintEventFilter : public QObject {
public:
  // Parented to the hint window, so the filter is destroyed with it.
  explicit THintEventFilter(TFormattedHintWindow* hint) : QObject(hint), Hint(hint) {}

  // Installed on the application, it sees events of every object; it returns false everywhere but
  // a handled ToolTip, so each event goes on as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
    case QEvent::ToolTip:
      // Returning true consumes the event, so Qt's own tool-tip label is not shown as well.
      return ShowToolTip(watched, static_cast<QHelpEvent*>(event));
    case QEvent::Leave:
    case QEvent::Hide:
      // Only leaving or hiding the widget the hint was shown for closes it; other widgets' Leave
      // events pass by.
      if (watched == HintedWidget)
        Hint->HideHint();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
      // A press, key, wheel turn or window deactivation anywhere closes a visible hint.
      if (Hint->isVisible())
        Hint->HideHint();
      break;
    default:
      break;
    }
    return false;
  }

private:
  TFormattedHintWindow* Hint;
  // A QPointer reads null once the hinted widget is destroyed, so no later event matches it.
  QPointer<QWidget> HintedWidget;

  // A widget without a tool tip leaves the event to its parent, as Qt does.
  bool ShowToolTip(QObject* watched, QHelpEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // The hint window itself and a widget with an empty tool tip are not handled here.
    if (!widget || widget == Hint || widget->toolTip().isEmpty())
      return false;
    HintedWidget = widget;
    Hint->ActivateHint(event->globalPos(), widget->toolTip());
    return true;
  }
};

// Null before installation, and again once the hint window is destroyed.
QPointer<TFormattedHintWindow>& InstalledHint() {
  static QPointer<TFormattedHintWindow> hint;
  return hint;
}

// Below the mouse pointer, like a tool tip.
constexpr int CursorHeight = 20;

} // namespace

// Case-insensitive search of the fixed table: the first entry with the name wins, and an unknown
// name gives nothing.
std::optional<QColor> HintColourByName(const QString& name) {
  for (const TNamedColour& entry : NamedColours)
    if (name.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0)
      return QColor(entry.Colour);
  return std::nullopt;
}

// Each of the four flags is set from the style, also to false, so a bold base font comes out plain
// unless the style says bold.
QFont TFontHintMetrics::StyledFont(const QFont& font, const THintStyle& style) {
  QFont styled = font;
  styled.setBold(style.Bold);
  styled.setItalic(style.Italic);
  styled.setUnderline(style.Underline);
  styled.setStrikeOut(style.StrikeOut);
  return styled;
}

int TFontHintMetrics::TextWidth(const QString& text, const THintStyle& style) const {
  return QFontMetrics(StyledFont(Font, style)).horizontalAdvance(text);
}

// The height of "Åy": the font's full height, from its highest accent to its lowest descender.
int TFontHintMetrics::LineHeight() const { return QFontMetrics(Font).height(); }

int TFontHintMetrics::BlankWidth() const { return QFontMetrics(Font).horizontalAdvance(QLatin1Char(' ')); }

// Walks the text chunk by chunk, each chunk ending at the next "<", and splits every chunk at
// blanks and line breaks into words in the style then in force. A word goes on the current line
// when it fits; otherwise it starts the next line. Example with width 100, a blank of 5 and words
// "alpha" 60 and "beta" 50: alpha sits at x 0, then 60+5+50 = 115 > 100, so beta goes to x 0 one
// line down, giving Width 60 and Height two lines.
THintLayout LayoutFormattedText(const QString& text, int availableWidth, const IHintMetrics& metrics,
                                const QColor& windowText) {
  THintLayout layout;
  const int lineHeight = metrics.LineHeight();
  const int blankWidth = metrics.BlankWidth();
  int width = availableWidth;
  int x = 0, y = 0, widest = 0;
  bool blankPending = false;
  THintStyle style;

  qsizetype position = 0;
  while (position < text.size()) {
    const qsizetype tagStart = text.indexOf(QLatin1Char('<'), position);
    const qsizetype chunkEnd = tagStart < 0 ? text.size() : tagStart;
    for (qsizetype wordStart = position;;) {
      qsizetype wordEnd = wordStart;
      while (wordEnd < chunkEnd && !IsWordEnd(text[wordEnd]))
        ++wordEnd;
      // Empty words (between two separators) take no room, so that many blanks count once.
      if (wordEnd > wordStart) {
        const QString word = text.mid(wordStart, wordEnd - wordStart);
        const int wordWidth = metrics.TextWidth(word, style);
        // A word wider than the width widens it instead of being cut, so it fits a line by itself,
        // and AvailableWidth reports the grown width.
        width = std::max(width, wordWidth);
        // A tag inside a word leaves blankPending false, so the two pieces join without a gap,
        // each in its own style.
        int gap = x > 0 && blankPending ? blankWidth : 0;
        if (x > 0 && x + gap + wordWidth > width) {
          y += lineHeight;
          x = 0;
          gap = 0;
        }
        // A blank before the first word of a line adds no space.
        x += gap;
        blankPending = false;
        layout.Words.push_back({word, x, y, style});
        x += wordWidth;
        widest = std::max(widest, x);
      }
      if (wordEnd >= chunkEnd)
        break;
      // A blank only marks that the next word on the line gets one blank before it; a line break
      // moves down one line at once, so two breaks leave an empty line.
      if (text[wordEnd] == QLatin1Char(' ')) {
        blankPending = true;
      } else {
        y += lineHeight;
        x = 0;
        blankPending = false;
      }
      wordStart = wordEnd + 1;
    }
    if (tagStart < 0)
      break;
    const qsizetype tagEnd = text.indexOf(QLatin1Char('>'), tagStart + 1);
    // A "<" without a closing ">" ends the layout: the text from it on is not laid out.
    if (tagEnd < 0)
      break;
    ApplyTag(text.mid(tagStart + 1, tagEnd - tagStart - 1), style, windowText);
    position = tagEnd + 1;
  }

  layout.Width = widest;
  // Height counts the last line too, even when the text ends in a line break; empty text gives one
  // line of height and width 0.
  layout.Height = y + lineHeight;
  layout.LastLineTop = y;
  layout.AvailableWidth = width;
  layout.LineHeight = lineHeight;
  return layout;
}

// A tool-tip window that takes no focus when shown, lets mouse events through to what is under it,
// and takes its colours from the tool-tip palette.
TFormattedHintWindow::TFormattedHintWindow(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget) {
  setObjectName("FormattedHintWindow");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setForegroundRole(QPalette::ToolTipText);
  setBackgroundRole(QPalette::ToolTipBase);
  setPalette(QToolTip::palette());
  // The single-shot timer closes the hint HintHidePauseMs after ActivateHint starts it, however
  // long the mouse stays.
  HideTimer = new QTimer(this);
  HideTimer->setSingleShot(true);
  HideTimer->setInterval(HintHidePauseMs);
  connect(HideTimer, &QTimer::timeout, this, [this] { HideHint(); });
}

THintLayout TFormattedHintWindow::Layout(const QString& text, int width) const {
  // The colour that "/c" restores is the application palette's window text, while an uncoloured
  // word is drawn in the tool-tip text colour.
  return LayoutFormattedText(text, width, TFontHintMetrics(font()), QApplication::palette().color(QPalette::WindowText));
}

int TFormattedHintWindow::DrawFormattedText(QPainter* painter, const QString& text, QRect& rect) const {
  const THintLayout layout = Layout(text, rect.width());
  // Without a painter it only measures: rect takes the layout's width and height, and nothing is
  // drawn.
  if (!painter) {
    rect.setWidth(layout.Width);
    rect.setHeight(layout.Height);
    return layout.LastLineTop;
  }
  painter->save();
  const QColor textColour = palette().color(QPalette::ToolTipText);
  for (const THintWord& word : layout.Words) {
    painter->setFont(TFontHintMetrics::StyledFont(font(), word.Style));
    painter->setPen(word.Style.Colour.isValid() ? word.Style.Colour : textColour);
    // Each word is drawn on one line in a cell reaching from its own place to the laid-out width,
    // one line tall, so drawText never wraps it again.
    const QRect cell(rect.left() + word.X, rect.top() + word.Y, layout.AvailableWidth - word.X, layout.LineHeight);
    painter->drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, word.Text);
  }
  painter->restore();
  return layout.LastLineTop;
}

QRect TFormattedHintWindow::CalcHintRect(int maxWidth, const QString& text) const {
  QRect rect(0, 0, maxWidth, 0);
  DrawFormattedText(nullptr, text, rect);
  // Adds 6 pixels across and 2 down to the measured text; paintEvent starts the text 2 pixels in
  // from the left and top.
  return rect.adjusted(0, 0, 6, 2);
}

void TFormattedHintWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect rect = contentsRect();
  // The styled background without its frame: drawn larger and clipped to the window.
  QStyleOptionFrame option;
  option.initFrom(this);
  // The panel is drawn 4 pixels larger on each side and clipped to the window, so its frame falls
  // outside and only its fill shows over the tool-tip base colour.
  option.rect = rect.adjusted(-4, -4, 4, 4);
  painter.fillRect(rect, palette().color(QPalette::ToolTipBase));
  painter.setClipRect(rect);
  style()->drawPrimitive(QStyle::PE_PanelTipLabel, &option, &painter, this);
  painter.setClipping(false);
  rect.adjust(2, 2, 0, 0);
  // Lays out at the width ActivateHint measured with, so painting breaks lines where the size was
  // computed; with no positive LayoutWidth the contents width is used.
  if (LayoutWidth > 0)
    rect.setWidth(LayoutWidth);
  DrawFormattedText(&painter, HintText, rect);
}

void TFormattedHintWindow::ActivateHint(const QPoint& position, const QString& text) {
  // The screen that holds the window the hint belongs to; the point's screen, or the first,
  // for a hint without one.
  QScreen* screen = parentWidget() ? parentWidget()->window()->screen() : QGuiApplication::screenAt(position);
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  HintText = text;
  // Lines break only at the screen's available width, so a hint is as wide as its longest line, up
  // to that width.
  LayoutWidth = available.width();
  const QSize size = CalcHintRect(LayoutWidth, text).size();
  // Below the cursor, or above it when there is no room below; whole on that screen.
  QRect hint(QPoint(position.x(), position.y() + CursorHeight), size);
  // Moved so its bottom sits one pixel above the pointer.
  if (hint.bottom() > available.bottom())
    hint.moveBottom(position.y() - 1);
  // The clamps keep the hint whole on the screen; std::max makes a hint wider or taller than the
  // screen start at its left or top edge, and keeps clamp's lower bound from passing its upper
  // one.
  hint.moveLeft(std::clamp(hint.left(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
  hint.moveTop(std::clamp(hint.top(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
  setGeometry(hint);
  show();
  raise();
  update();
  // Restarted on each activation, so a new hint gets the full hide pause.
  HideTimer->start();
}

void TFormattedHintWindow::HideHint() {
  HideTimer->stop();
  hide();
}

void TFormattedHintWindow::InstallAsApplicationHint(QWidget* owner) {
  // The pause style is set once per process, and QApplication takes ownership of it.
  static bool styleInstalled = false;
  if (!styleInstalled) {
    QApplication::setStyle(new THintPauseStyle);
    styleInstalled = true;
  }
  // Deleting the earlier hint also destroys its event filter, a child of it, so only one filter
  // answers tool tips.
  delete InstalledHint();
  // The new hint is a child of owner and goes with it, after which ApplicationHint returns null.
  auto* hint = new TFormattedHintWindow(owner);
  qApp->installEventFilter(new THintEventFilter(hint));
  InstalledHint() = hint;
}

TFormattedHintWindow* TFormattedHintWindow::ApplicationHint() { return InstalledHint(); }
