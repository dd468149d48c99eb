#pragma once
// A page's line of passing messages ("Module saved", what a number box refused): a message
// stays until it is replaced, or goes by itself after the timer's time. The message is kept as
// its writer, so that a change of language writes it again in the new language.
#include "shell/UiTextWriter.h"

#include <QRect>

class QLabel;
class TPageTimer;

class THintLine {
public:
  // The line's label and the timer whose tick clears it (the page calls Clear on it). Before
  // it is attached, or without a timer, a message is kept and never goes by itself. A label
  // given a tallest height above its own grows upwards, its bottom kept, to hold a message
  // whole up to that height (a wrapping label over free room), and is back to its own height
  // for a message that its own height holds.
  void Attach(QLabel* label, TPageTimer* timer, int tallest = 0);
  // Shows the message of a success; autoHide starts the timer. `owner` marks who showed it
  // (see Shows).
  void Show(TUiTextWriter text, bool autoHide, int owner = 0) { Put(std::move(text), autoHide, owner, false); }
  // The same for a refusal, a limit or a change of what the user typed: drawn in the page's
  // warning colour (the label's "hintKind" property, which the style marks).
  void Warn(TUiTextWriter text, bool autoHide, int owner = 0) { Put(std::move(text), autoHide, owner, true); }
  void Clear() { Show({}, false); }
  // Whether the message shown is one that `owner` showed.
  bool Shows(int owner) const { return Text && Owner == owner; }
  // Writes the message shown again, in the language now in use.
  void Rewrite();
  // Whether the line shows the text whole at its size (wrapped, when it wraps), grown to its
  // tallest where it grows; true before it is attached.
  bool Holds(const QString& text) const;

private:
  void Put(TUiTextWriter text, bool autoHide, int owner, bool warning);
  // The height the label needs to show the text whole at its width.
  int HeightFor(const QString& text) const;

  QLabel* Label = nullptr;
  TPageTimer* Timer = nullptr;
  // The label's own place, and the height it may grow to.
  QRect Own;
  int Tallest = 0;
  TUiTextWriter Text;
  int Owner = 0;
};
