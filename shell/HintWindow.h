#pragma once
// The application's hint window: hint texts with a small inline markup, laid out word by word
// and sized to the formatted text. Tags are the text between "<" and the next ">", names
// without regard to case: b, i, u, s switch bold, italic, underline, strike-out on and /b,
// /i, /u, /s off; c=NAME takes a named colour, /c the window-text colour. Any other tag is
// dropped; a "<" without a later ">" drops the rest of the text. Pages write the markup into
// their tool tips ("<c=red>Firmware files may be not updated</c>").
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;
class QTimer;

// What the tags have set at a point of the text.
struct THintStyle {
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  QColor Colour; // invalid: the hint's own text colour
  bool operator==(const THintStyle&) const = default;
};

// Text measures of the hint's font in each style.
class IHintMetrics {
public:
  virtual ~IHintMetrics() = default;
  virtual int TextWidth(const QString& text, const THintStyle& style) const = 0;
  // Both measured once, in the font the text starts with.
  virtual int LineHeight() const = 0;
  virtual int BlankWidth() const = 0;
};

// The measures of a font.
class TFontHintMetrics : public IHintMetrics {
public:
  explicit TFontHintMetrics(const QFont& font) : Font(font) {}
  static QFont StyledFont(const QFont& font, const THintStyle& style);
  int TextWidth(const QString& text, const THintStyle& style) const override;
  int LineHeight() const override;
  int BlankWidth() const override;

private:
  QFont Font;
};

// One word at its place, relative to the top left of the text.
struct THintWord {
  QString Text;
  int X = 0, Y = 0;
  THintStyle Style;
};

struct THintLayout {
  std::vector<THintWord> Words;
  int Width = 0;         // the widest line
  int Height = 0;        // all lines
  int LastLineTop = 0;   // the height of the lines above the last one
  int AvailableWidth = 0; // the width the lines were broken at (wider when a word is)
  int LineHeight = 0;
};

// Lays the marked-up text out in lines of the available width: words end at a blank, a line
// feed or a tag; blanks between words count once; a word that does not fit in the rest of a
// line starts the next one, and a word wider than the whole width widens it. windowText is
// the colour of "/c".
THintLayout LayoutFormattedText(const QString& text, int availableWidth, const IHintMetrics& metrics,
                                const QColor& windowText);

// The colour of a name of the hint markup (without regard to case), nothing for an unknown one.
std::optional<QColor> HintColourByName(const QString& name);

class TFormattedHintWindow : public QWidget {
public:
  static constexpr int HintPauseMs = 150;
  static constexpr int HintHidePauseMs = 60000;

  explicit TFormattedHintWindow(QWidget* parent = nullptr);

  // The size of the window for the text when lines may be at most maxWidth wide.
  QRect CalcHintRect(int maxWidth, const QString& text) const;
  // Draws the text into the rectangle, or, without a painter, only measures it and sets the
  // rectangle's size to the text's. Returns the height of the lines above the last one.
  int DrawFormattedText(QPainter* painter, const QString& text, QRect& rect) const;

  // Shows the text below the point (global coordinates), kept on the screen, for at most the
  // hide pause.
  void ActivateHint(const QPoint& position, const QString& text);
  void HideHint();
  const QString& Text() const { return HintText; }

  // Makes the window the application's tool tip: tool tips are shown in it after the hint
  // pause and hidden after the hide pause, when the mouse leaves their widget or a key or
  // button is pressed. The main window installs it at its construction and owns it: a new
  // installation replaces the one before.
  static void InstallAsApplicationHint(QWidget* owner);
  // The installed window (null before InstallAsApplicationHint).
  static TFormattedHintWindow* ApplicationHint();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString HintText;
  int LayoutWidth = 0; // the width the text was measured in, so painting breaks it alike
  QTimer* HideTimer;

  THintLayout Layout(const QString& text, int width) const;
};
