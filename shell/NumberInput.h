#pragma once
// Numbers the user types and reads. Every number box shows its value with the decimal
// separator of the language in use and takes that separator or "." (the one of the project
// files); nothing the user types is ever dropped or changed without a word:
// - a keystroke that cannot be part of a number is refused and the box says why;
// - a text that is not a number keeps the box's last good value, is marked invalid and says
//   why until it is a number again;
// - a number past the box's range is limited to the range's end, and the box says so.
// The reason is the box's tool tip; a page with a hint line shows it there too (OnNotice). A
// reason is kept as its writer, so that it follows a change of language (RewriteNumberReasons).
#include "shell/UiTextWriter.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

// The number format of the language in use (its decimal separator), without group separators.
QLocale UiLocale();
QChar UiDecimalSeparator();
// The value with that many decimals and the separator of the language in use.
QString FormatUiNumber(double value, int decimals);
// The whole text as a number: an optional "-", digits, and at most one decimal separator (the
// language's or "."), blanks at either end allowed. Nothing for any other text.
std::optional<double> ParseUiNumber(const QString& text);

// How a number box stands after the user's last edit; shown by its "numberState" property
// ("invalid" or "limited"), which the box's style marks.
enum class TNumberState { Good, Invalid, Limited };

// Marks the box with the state and the reason, as its tool tip.
void SetNumberState(QWidget* box, TNumberState state, TUiTextWriter reason);
TNumberState NumberState(const QWidget* box);
// Writes the reasons of the marked boxes under `root` again, in the language now in use.
void RewriteNumberReasons(const QWidget* root);

// A text box for a real number between Minimum and Maximum (negative numbers only when Minimum
// is below 0). Value is the last good value; it changes when an edit ends (Commit) or from code.
// Decimals 0 takes whole numbers only.
class TNumberEdit : public QLineEdit {
  Q_OBJECT // so that findChildren and qobject_cast tell it from a plain text box

public:
  explicit TNumberEdit(QWidget* parent = nullptr);

  double Minimum = -1e10;
  double Maximum = 1e10;
  int Decimals = 2;
  // Runs with the reason when the box refuses or changes what the user typed.
  std::function<void(const TUiTextWriter&)> OnNotice;

  double Value() const { return Good; }
  // Shows the value (limited to the range) and takes it as the last good one.
  void SetValue(double value);
  // Whether the text is a number now.
  bool HoldsNumber() const { return ParseUiNumber(text()).has_value(); }
  // Takes the text as the value: limited to the range and rewritten with the box's decimals;
  // a text that is not a number keeps the last good value and marks the box invalid. Returns
  // whether the text was a number.
  bool Commit();
  // Commit for a save that goes on whatever the text: a text that is not a number gives way to
  // the last good value, which the box shows (still marked, saying why). Returns the value.
  double Settle();
  // Rewrites the value as the value that is really kept (a register's precision): the box
  // shows it and says so when it differs from what was shown.
  void KeepAs(double kept);

private:
  double Good = 0;
  void Notice(TNumberState state, const TUiTextWriter& reason);
};

// A real spin box that takes the language's separator and ".", keeps every digit typed, and
// limits a number past its range to the range's end when the edit ends, saying so.
class TRealSpinBox : public QDoubleSpinBox {
  Q_OBJECT // so that findChildren and qobject_cast tell it from a plain spin box

public:
  explicit TRealSpinBox(QWidget* parent = nullptr);

  std::function<void(const TUiTextWriter&)> OnNotice;

  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  double valueFromText(const QString& text) const override;
  QString textFromValue(double value) const override;

private:
  void Notice(TNumberState state, const TUiTextWriter& reason) const;
};

// The texts the number boxes say (also for pages that check numbers themselves).
TUiTextWriter RefusedKeyText();
TUiTextWriter NotANumberText(const QString& typed, double kept, int decimals);
TUiTextWriter LimitedText(const QString& typed, double limit, int decimals);
