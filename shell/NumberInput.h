#pragma once
// Numbers the user types and reads. Every number box shows its value in the form of the
// language in use (its decimal separator, no group separators) and reads only that form: in a
// language that writes "3,5" a "." is no decimal point, and in English a "," is none. The
// project files keep their "." and are read elsewhere. Nothing the user types becomes another
// number without a word:
// - a box takes every key (up to its length, see below); the end of the edit reads the text as
//   a whole, and a text that is not a number keeps the box's last good value, is marked invalid
//   and says how the language writes a number, until the user corrects it. Digits on both sides
//   of a slip never join into another number;
// - a key past the box's length is refused, and the box is marked invalid until the user has
//   changed its text since: the text it keeps is not taken as the number typed;
// - a number past the box's range is limited to the range's end, and the box says so;
// - a number with more decimals than the box keeps, or than its setting keeps, is rounded to
//   them (half away from zero), and the box says so.
// A value a module holds that a list, choice or count cannot show is marked and said in the same
// way (SayHeldOutsideList), and kept as the module holds it until the user chooses.
// The reason is the box's tool tip; a page with a hint line shows it there too (OnNotice) and
// keeps Save disabled while one of its boxes is marked invalid (FirstInvalidNumberBox). A reason
// is kept as its writer, so that it follows a change of language (RewriteNumberBoxes).
#include "field/VariableCodec.h"
#include "shell/UiTextWriter.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QString>

#include <functional>
#include <optional>
#include <string>

// The number format of the language in use (its decimal separator), without group separators.
QLocale UiLocale();
QChar UiDecimalSeparator();
// The value with that many decimals and the separator of the language in use.
QString FormatUiNumber(double value, int decimals);
// The whole text as a number in the language's form: an optional "-", digits, and (unless
// `whole`) at most one decimal separator of the language; blanks at either end allowed.
// Nothing for any other text.
std::optional<double> ParseUiNumber(const QString& text, bool whole = false);

// How a number box stands after the user's last edit; shown by its "numberState" property
// ("invalid" or "limited"), which the box's style marks.
enum class TNumberState { Good, Invalid, Limited };

// Marks the box with the state and the reason, as its tool tip.
void SetNumberState(QWidget* box, TNumberState state, TUiTextWriter reason);
TNumberState NumberState(const QWidget* box);
// The reason a marked box gives (empty for a box that is not marked).
TUiTextWriter NumberReason(const QWidget* box);
// Writes the boxes under `root` again in the language now in use: their values (a text box
// that shows a text that is not a number keeps it) and the reasons of the marked ones.
void RewriteNumberBoxes(QWidget* root);
// The first box under `root` marked as not a number among those the page shows: a box hidden by
// its own flag or by a parent's does not count, a box on a tab page behind another does.
const QWidget* FirstInvalidNumberBox(const QWidget* root);
// Takes the marks off the number boxes under `root`, for a page that loads other values; a text
// box that shows a text that is not a number shows its last good value again.
void ClearNumberStates(QWidget* root);
using TNumberNotice = std::function<void(const TUiTextWriter&)>;

class THintLine;
// A page's save check as far as its number boxes go: false while a box under `root` is marked
// as not a number, whose reason the hint line then shows until it is mended (the message is
// marked as `owner`'s; a message of `owner` that no longer holds is cleared). An address that
// was limited and not yet confirmed allows the save (see LimitedNumbersConfirmed), and its
// reason stays in the hint line while the box is marked.
bool NumberBoxesAllowSave(const QWidget* root, THintLine& hint, int owner);
// What the save check says in the hint line, without the check: the reason of the first box
// under `root` marked as not a number, else of the first holding a limit not confirmed. Values
// the module holds are said only while the line shows no message of the page's own (owner 0):
// one after its setting's name (NamedReason), several each by its setting's name and the value
// held (HeldValue), or, where the line cannot hold that whole, by the names of their settings
// (each control's tool tip then gives its value). A message of `owner` that no longer holds is
// cleared.
void SayNumberMarks(const QWidget* root, THintLine& hint, int owner);
// A press of Save (Continue, OK) as far as the boxes under `root` go: a value that was limited
// to the range (a typed address, a value held past the box, SayHeldBeyondRange) is taken only
// once the user has seen why and pressed again. A press takes the limits asked for at the press
// before, as they stand, unmarked; then, while a box still waits, it runs `ask` with that box's
// reason and gives false, else it gives true. Changing the box's text asks anew.
bool LimitedNumbersConfirmed(const QWidget* root, const TNumberNotice& ask);
// Whether the box holds a value limited to its range that the user has not confirmed yet.
bool HoldsUnconfirmedLimit(const QWidget* box);
// Marks the box as holding such a value, with the reason, as the end of the edit did: for a page
// that shows the value again in a box of its own.
void MarkUnconfirmedLimit(QWidget* box, TUiTextWriter reason);
// A value that a setting holds (read from its module, or kept by the project) which the box
// showing it cannot show: past the range, the box (a TNumberEdit or a real spin box, already
// showing the value limited to its range) is marked as holding a limit the user has not
// confirmed, its reason naming the value held and the limit. A save leaves such a setting as the
// module holds it (the pages ask HoldsUnconfirmedLimit) until the user changes the box, which
// makes the value the user's own. Inside the range, a mark of such a limit comes off. Returns
// whether the box is marked.
bool SayHeldBeyondRange(QWidget* box, double held);
// A value past the box's range that the page gives the box as its own (a copy of the value
// another box stands for): shown at the range's end, the box marked, its reason naming the value
// and the limit. A save takes the value itself (ValueBeyondRange), not the limit, until the user
// changes the box. Inside the range a mark of a value past it comes off. Returns whether the box
// is marked.
bool SayGivenBeyondRange(QWidget* box, double value);
// A value that a setting holds which the box cannot show exactly: past its range, as
// SayHeldBeyondRange says it; inside it, with more decimals than the box shows, the box (already
// showing the value rounded to its decimals) is marked in the same way, its reason naming the
// value held and the one shown. A save leaves such a setting as the module holds it until the
// user types into the box. A value the box shows exactly takes such a mark off. Returns whether
// the box is marked.
bool SayHeldNumber(QWidget* box, double held);
// The value past the box's range that it stands for, held (SayHeldBeyondRange) or given
// (SayGivenBeyondRange); none while the box shows its own value.
std::optional<double> ValueBeyondRange(const QWidget* box);
// A value that a setting holds (read from its module) which the list, choice or count showing it
// does not offer: the control, showing what the page puts in its place (an item, or none), is
// marked as SayHeldBeyondRange marks a box, its reason naming the value held (`held`, as the page
// writes it) and what is shown (`shown`; none: a choice box's chosen item). A save leaves such a
// setting as the module holds it (the pages ask HoldsUnconfirmedLimit) until the user chooses an
// item, even the one shown (WatchNumberBoxes), or changes the count (the page then takes the mark
// off). Without a held value (the value is one the control offers) a mark of such a value comes
// off. Returns whether the control is marked.
bool SayHeldOutsideList(QWidget* control, TUiTextWriter held, TUiTextWriter shown = {});
// A value that a setting holds which the page shows as it stands and keeps as the module holds
// it until the user's choice in another control makes it the user's (a meter event's threshold
// while the event watches a measure the page does not offer; the event's options): the control
// is marked as SayHeldOutsideList marks one, its reason the one given, `held` the value it
// quotes (none: a number box's value as it shows it; a control of no number, none). Without a
// reason a mark of such a value comes off. Returns whether the control is marked.
bool SayHeld(QWidget* control, TUiTextWriter reason, TUiTextWriter held = {});
// What lets the user change a held value that the control keeps locked, waiting for a choice
// elsewhere (a meter event's threshold until a measure is chosen), for a control marked by
// SayHeld: where the hint line names several held values (SayNumberMarks), it says this after
// them, once for all the controls that give the same. The mark's next change drops it.
void SayHeldUnlock(QWidget* control, TUiTextWriter unlock);
// The value the module holds that a control's held mark quotes, written as the mark writes it
// (in the language in use, with the box's decimals or more); none for a control not so marked
// or a mark that quotes no value.
TUiTextWriter HeldValue(const QWidget* control);
// Shows the item of a held value: item `index` when the list has it, else `instead` (-1: none),
// said as above with `held` (empty: the index). The change handler does not run.
void ShowHeldItem(QComboBox* box, int index, int instead = -1, const QString& held = {});
// The setting a control shows, as its row names it: the text of the label whose buddy the
// control is, without its closing colon, or the name given to a control without such a label
// (SetSettingName), and the tab it is on where a tab bar shows its tabs ("Delay [s] (Output 2)");
// empty without either.
QString SettingName(const QWidget* control);
// Names the setting of a control that no row label names (a section's switch), in the language
// in use: the page sets it again when the language changes.
void SetSettingName(QWidget* control, const QString& name);
// The reason the control's mark gives, after the setting's name when it has one
// ("Delay [s] (Output 2): The module holds ..."), as the hint line says it: one line among
// several marked settings.
TUiTextWriter NamedReason(const QWidget* control);
// Runs `edited` on every keystroke into a number box under `root`, and `notice` with the reason
// whenever one of them refuses or changes what the user typed. A choice the user makes in a
// choice box under `root` takes the mark of a held value off, and is an edit.
void WatchNumberBoxes(QWidget* root, const std::function<void()>& edited, const TNumberNotice& notice);


// A text box for a real number between Minimum and Maximum. Value is the last good value; it
// changes when an edit ends (Commit) or from code. Decimals 0 takes whole numbers only.
class TNumberEdit : public QLineEdit {
  Q_OBJECT // so that findChildren and qobject_cast tell it from a plain text box

public:
  explicit TNumberEdit(QWidget* parent = nullptr);

  double Minimum = -1e10;
  double Maximum = 1e10;
  int Decimals = 2;
  // Runs with the reason when the box refuses or changes what the user typed.
  TNumberNotice OnNotice;
  // What the setting keeps of a value (a register's precision and range); none: the value as
  // shown. The end of an edit shows the kept value and says so when it differs.
  std::function<varcodec::TKept(double)> Kept;

  double Value() const { return Good; }
  // Shows the value (limited to the range) and takes it as the last good one.
  void SetValue(double value);
  // Whether the text is a number now, and no key was refused since the user last changed it.
  bool HoldsNumber() const;
  // Takes the text as the value: limited to the range, rewritten with the box's decimals and
  // kept as the setting keeps it (Kept), saying so whenever the value kept is not the number the
  // user typed; a text that is not a number keeps the last good value and marks the box
  // invalid. Returns whether the text was taken. A value held past the range
  // (SayHeldBeyondRange) that the user has not changed stays as it is, marked.
  bool Commit();
  // Commit for a save that goes on whatever the text: a text that is not a number gives way to
  // the last good value, which the box shows (still marked, saying why). Returns the value.
  double Settle();
  // Rewrites the value as the value that is really kept (a register's precision, or the
  // nearest value the register holds when the box allows more): the box shows it and says so,
  // quoting what the user typed, when it differs from what was shown.
  void KeepAs(varcodec::TKept kept);

private:
  double Good = 0;
  bool KeyRefused = false;
  // The user has changed the text since the box last wrote it.
  bool Edited = false;
  // The text the user typed that the last Commit took; empty when the value is the box's own.
  QString Taken;
  // Shows the value as the box's own text and takes it as the last good one.
  void Show(double value);
  void Notice(TNumberState state, const TUiTextWriter& reason);
};

// A real spin box that reads the language's form of a number, keeps every key typed, and takes
// the text only when the edit ends: limited to the range and said, or, when it is not a number,
// refused (the box keeps its value, marked, saying why). It shows its value in the language's
// form before and after an edit.
class TRealSpinBox : public QDoubleSpinBox {
  Q_OBJECT // so that findChildren and qobject_cast tell it from a plain spin box

public:
  explicit TRealSpinBox(QWidget* parent = nullptr);

  TNumberNotice OnNotice;
  // What the setting keeps of a value (a register's precision and range); none: the value as
  // shown. The end of an edit shows the kept value and says so when it differs from what was
  // typed.
  std::function<varcodec::TKept(double)> Kept;

  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  double valueFromText(const QString& text) const override;
  QString textFromValue(double value) const override;
  // A step that changes the value is the user's own value: a limit held for the setting
  // (SayHeldBeyondRange) no longer waits for confirmation, a value given past the range
  // (SayGivenBeyondRange) is no longer the box's.
  void stepBy(int steps) override;
};

// The same for whole numbers: addresses. A value limited to the range stays marked until the
// user confirms it (LimitedNumbersConfirmed) or changes it.
class TIntSpinBox : public QSpinBox {
  Q_OBJECT

public:
  explicit TIntSpinBox(QWidget* parent = nullptr);

  TNumberNotice OnNotice;

  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  int valueFromText(const QString& text) const override;
  QString textFromValue(int value) const override;
};

class TModule;
// The box (a TNumberEdit or a TRealSpinBox) keeps what the variable `name` holds of the module
// that `module` gives when an edit ends (TVariable::KeepAsWritten): a value past the register's
// range becomes the nearest it holds, and the box says so. Without that module or variable the
// value stays as typed.
void KeepAsVariable(QWidget* box, std::function<const TModule*()> module, std::string name);

// The fewest decimals, `atLeast` or more (up to 9), that write the value as it is.
int ExactDecimals(double value, int atLeast);

// The texts the number boxes say (also for pages that check numbers themselves).
TUiTextWriter NotANumberText(const QString& typed, double kept, int decimals);
TUiTextWriter LimitedText(const QString& typed, double limit, int decimals);
