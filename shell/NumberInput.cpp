#include "shell/NumberInput.h"

#include "field/Module.h"
#include "field/Variable.h"
#include "field/VariableCodec.h"
#include "shell/HintLine.h"
#include "shell/Widgets.h"

#include <QPointer>
#include <QStringList>
#include <QRegularExpression>
#include <QLabel>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* StateProperty = "numberState";
constexpr const char* OwnToolTipProperty = "ownToolTip";
// A limited address: true until the user has been asked to confirm it, then "asked".
constexpr const char* UnconfirmedProperty = "limitUnconfirmed";
constexpr const char* AskedProperty = "limitAsked";
// The limit is of a value the module holds (SayHeldBeyondRange, SayHeldOutsideList), not typed.
constexpr const char* HeldProperty = "limitHeld";
// The value past the range that a box shows the limit of (SayHeldBeyondRange, SayGivenBeyondRange).
constexpr const char* BeyondProperty = "limitBeyond";
// The name of a control's setting that no row label gives (SetSettingName).
constexpr const char* SettingNameProperty = "settingName";

// The marks of the states; the style of the box otherwise stays as it was.
// A tab control (a count of tabs) marks its pane.
const QString StateStyle = QStringLiteral("*[numberState=\"invalid\"] { border: 2px solid #D02020; background: #FFE4E4; }"
                                          "*[numberState=\"limited\"] { border: 2px solid #E08000; }"
                                          "QTabWidget[numberState=\"limited\"]::pane { border: 2px solid #E08000; }");

// The value with that many decimals, by the one rule every kept value follows.
double RoundTo(double value, int decimals) {
  if (!std::isfinite(value))
    return value;
  const double unit = std::pow(10.0, std::max(decimals, 0));
  return varcodec::RoundHalfAwayFromZero(value * unit) / unit;
}

} // namespace

QLocale UiLocale() {
  QLocale locale;
  const std::string& id = UiTextHandler().GetLanguageId();
  if (!id.empty()) {
    const QLocale language(ToQString(id).replace(QChar('-'), QChar('_')));
    if (language.language() != QLocale::C)
      locale = language;
  }
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

QChar UiDecimalSeparator() {
  const QString point = UiLocale().decimalPoint();
  return point.size() == 1 ? point[0] : QChar('.');
}

QString FormatUiNumber(double value, int decimals) {
  QString text = QString::number(value, 'f', std::max(decimals, 0));
  if (text.startsWith(QChar('-')) && text.indexOf(QRegularExpression("[1-9]")) < 0)
    text.remove(0, 1); // no "-0.00"
  text.replace(QChar('.'), UiDecimalSeparator());
  return text;
}

std::optional<double> ParseUiNumber(const QString& text, bool whole) {
  // Only the language's separator: a "." where "," separates decimals groups thousands, and
  // taking it for a decimal point would read 12.500 as twelve and a half.
  const QChar point = UiDecimalSeparator();
  const QString number = text.trimmed();
  bool digits = false;
  bool separator = false;
  for (qsizetype i = 0; i < number.size(); ++i) {
    const QChar c = number[i];
    if (c >= QChar('0') && c <= QChar('9'))
      digits = true;
    else if (c == point && !whole && !separator)
      separator = true;
    else if (!(c == QChar('-') && i == 0))
      return std::nullopt;
  }
  if (!digits)
    return std::nullopt;
  QString plain = number;
  plain.replace(point, QChar('.'));
  if (plain.endsWith(QChar('.')))
    plain += QChar('0'); // "3," is 3
  if (const qsizetype at = plain.indexOf(QChar('.')); at == 0 || (at == 1 && plain[0] == QChar('-')))
    plain.insert(at, QChar('0')); // ",5" is 0,5
  bool ok = false;
  const double value = QLocale::c().toDouble(plain, &ok);
  return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

namespace {
// The writer of a marked box's reason, kept as a child of the box (found by its name: a class
// without a meta-object cannot be told from other children by its type).
constexpr const char* ReasonName = "numberReason";

class TNumberReason : public QObject {
public:
  TNumberReason(QWidget* box, TUiTextWriter text) : QObject(box), Text(std::move(text)) {
    setObjectName(QLatin1String(ReasonName));
  }
  void Rewrite() const { static_cast<QWidget*>(parent())->setToolTip(Text()); }
  const TUiTextWriter& Writer() const { return Text; }

  // The value a module holds that the reason quotes (a held mark's), as the reason writes it.
  TUiTextWriter Held;
  // What lets the user change a held value the control keeps locked (SayHeldUnlock).
  TUiTextWriter Unlock;

private:
  TUiTextWriter Text;
};

TNumberReason* ReasonOf(const QWidget* box) {
  return static_cast<TNumberReason*>(box->findChild<QObject*>(QLatin1String(ReasonName), Qt::FindDirectChildrenOnly));
}

// The number boxes under root: the text boxes and both kinds of spin boxes.
QList<QWidget*> NumberBoxes(const QWidget* root) {
  QList<QWidget*> boxes;
  for (QWidget* widget : root->findChildren<QWidget*>())
    if (qobject_cast<TNumberEdit*>(widget) || qobject_cast<TRealSpinBox*>(widget) || qobject_cast<TIntSpinBox*>(widget))
      boxes.append(widget);
  return boxes;
}

// The text part of a box: the box itself or a spin box's line.
QLineEdit* Line(QWidget* box) {
  auto* edit = qobject_cast<QLineEdit*>(box);
  return edit ? edit : box->findChild<QLineEdit*>();
}

// The controls under root that are marked: number boxes, and lists or counts holding a value
// they do not offer.
QList<QWidget*> MarkedControls(const QWidget* root) {
  QList<QWidget*> marked;
  for (QWidget* widget : root->findChildren<QWidget*>())
    if (!widget->property(StateProperty).toString().isEmpty())
      marked.append(widget);
  return marked;
}

// Shown by the page: every parent up to root is shown, except that a tab page behind another
// counts as shown (the user brings it to the front).
bool ShownOnItsPage(const QWidget* box, const QWidget* root) {
  for (const QWidget* widget = box; widget && widget != root; widget = widget->parentWidget())
    if (widget->isHidden() && !qobject_cast<const QStackedWidget*>(widget->parentWidget()))
      return false;
  return true;
}
} // namespace

void RewriteNumberBoxes(QWidget* root) {
  for (QWidget* box : NumberBoxes(root)) {
    if (auto* edit = qobject_cast<TNumberEdit*>(box)) {
      if (edit->HoldsNumber() && !edit->hasFocus()) {
        const QSignalBlocker quiet(edit); // the same value: no edit
        edit->setText(FormatUiNumber(edit->Value(), edit->Decimals));
      }
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(box); spin && !spin->hasFocus()) {
      // Setting the special text again is the spin box's one public way to write its value anew.
      spin->setSpecialValueText(spin->specialValueText());
    }
  }
  for (const QObject* reason : root->findChildren<QObject*>(QLatin1String(ReasonName)))
    static_cast<const TNumberReason*>(reason)->Rewrite();
}

void SetNumberState(QWidget* box, TNumberState state, TUiTextWriter reason) {
  // The box itself is marked, a spin box too: its frameless text part paints no background.
  if (!box->property(OwnToolTipProperty).isValid()) {
    box->setProperty(OwnToolTipProperty, box->toolTip());
    if (!box->styleSheet().contains(QLatin1String(StateProperty)))
      box->setStyleSheet(box->styleSheet() + StateStyle);
  }
  const char* name = state == TNumberState::Invalid ? "invalid" : state == TNumberState::Limited ? "limited" : "";
  // Whatever the box says now, it says it anew: a limit confirmed before no longer counts.
  box->setProperty(UnconfirmedProperty, QVariant());
  box->setProperty(AskedProperty, QVariant());
  box->setProperty(HeldProperty, QVariant());
  box->setProperty(BeyondProperty, QVariant());
  delete ReasonOf(box);
  if (state == TNumberState::Good || !reason)
    box->setToolTip(box->property(OwnToolTipProperty).toString());
  else
    (new TNumberReason(box, std::move(reason)))->Rewrite();
  if (box->property(StateProperty).toString() == QLatin1String(name))
    return;
  box->setProperty(StateProperty, QString::fromLatin1(name));
  box->style()->unpolish(box);
  box->style()->polish(box);
  box->update();
}

TNumberState NumberState(const QWidget* box) {
  const QString state = box->property(StateProperty).toString();
  return state == "invalid" ? TNumberState::Invalid : state == "limited" ? TNumberState::Limited : TNumberState::Good;
}

TUiTextWriter NumberReason(const QWidget* box) {
  const TNumberReason* reason = ReasonOf(box);
  return reason ? reason->Writer() : TUiTextWriter();
}

TUiTextWriter HeldValue(const QWidget* control) {
  const TNumberReason* reason = ReasonOf(control);
  return reason && control->property(HeldProperty).toBool() ? reason->Held : TUiTextWriter();
}

const QWidget* FirstInvalidNumberBox(const QWidget* root) {
  for (const QWidget* box : MarkedControls(root))
    if (NumberState(box) == TNumberState::Invalid && ShownOnItsPage(box, root))
      return box;
  return nullptr;
}

void ClearNumberStates(QWidget* root) {
  for (QWidget* box : MarkedControls(root)) {
    if (NumberState(box) == TNumberState::Good)
      continue;
    if (auto* edit = qobject_cast<TNumberEdit*>(box))
      edit->SetValue(edit->Value());
    else
      SetNumberState(box, TNumberState::Good, {});
  }
}

namespace {
// The first box under root, shown on its page, whose limited value the user has not confirmed.
QWidget* FirstUnconfirmedNumberBox(const QWidget* root) {
  for (QWidget* box : MarkedControls(root))
    if (box->property(UnconfirmedProperty).toBool() && ShownOnItsPage(box, root))
      return box;
  return nullptr;
}
} // namespace

namespace {
// The controls under root in the order the page has them: a tab's before the next tab's, and
// within a container in the order they were made. (A tab shown is raised, which moves it last
// among its parent's children: the order of the children alone would follow the tab last shown.)
QList<QWidget*> InPageOrder(QList<QWidget*> controls, const QWidget* root) {
  auto place = [root](const QWidget* control) {
    std::vector<qsizetype> path;
    for (const QWidget* widget = control; widget && widget != root; widget = widget->parentWidget()) {
      const QWidget* parent = widget->parentWidget();
      const auto* stack = qobject_cast<const QStackedWidget*>(parent);
      path.insert(path.begin(), stack ? stack->indexOf(widget) : parent ? parent->children().indexOf(widget) : 0);
    }
    return path;
  };
  std::stable_sort(controls.begin(), controls.end(),
                   [&place](const QWidget* a, const QWidget* b) { return place(a) < place(b); });
  return controls;
}

// What the hint line says of the values the module holds that the controls under root, shown on
// their page, cannot show. One is said by its reason after its setting's name. Several are
// named together, each setting with the value held, kept on one line with it ("Delay [s]
// (Output 2) 6550.0, ..."): the line alone then gives every number the boxes do not show, on the
// tab shown and on the others, where a tool tip is seen only by pointing at a box and the boxes
// of one module may sit on two tabs. When the line cannot hold that text whole (many values, long
// names in a language), it names the settings only rather than cut the text, and each marked
// control's own tool tip gives its value (its reason quotes it). A mark that quotes no value (a
// switch's state, what a section shares with a link) gives its own reason after the values, and
// what unlocks a value a control keeps locked (SayHeldUnlock) comes last, once.
// Controls whose setting has no name are said as the first of them alone.
TUiTextWriter HeldReason(const QWidget* root, const THintLine& hint) {
  QList<QPointer<const QWidget>> held;
  for (const QWidget* control : InPageOrder(MarkedControls(root), root))
    if (control->property(UnconfirmedProperty).toBool() && control->property(HeldProperty).toBool() &&
        ShownOnItsPage(control, root))
      held.append(control);
  if (held.size() < 2 || std::any_of(held.begin(), held.end(), [](const auto& c) { return SettingName(c).isEmpty(); }))
    return NamedReason(held.value(0));
  return [held, line = &hint] {
    QStringList names, valuedNames, values, reasons, unlocks;
    for (const QPointer<const QWidget>& control : held) {
      if (!control)
        continue;
      // What unlocks a held value, said once after all the rest.
      if (const TNumberReason* reason = ReasonOf(control); reason && reason->Unlock && !unlocks.contains(reason->Unlock()))
        unlocks.append(reason->Unlock());
      const QString name = SettingName(control);
      const TUiTextWriter value = HeldValue(control);
      const QString said = value ? value() : QString();
      names.append(name);
      // A mark that quotes no value says its own reason after the values (a switch's state, what
      // a section shares with a link).
      if (said.isEmpty()) {
        reasons.append(NamedReason(control)());
        continue;
      }
      valuedNames.append(name);
      QString setting = ToQString(FormatUiText({"Common", "SettingValue", "%s %s"}, ToStdString(name), ToStdString(said)));
      // Each setting stays on one line with its value: a line ends only between settings.
      values.append(setting.replace(QChar(' '), QChar(QChar::Nbsp)));
    }
    auto text = [](const QStringList& settings) {
      return ToQString(FormatUiText({"Common", "SettingsHeld", "%s: the module's values, kept unless you change them."},
                                    ToStdString(settings.join(QStringLiteral(", ")))));
    };
    // The values with the reasons; else the reasons with the settings of the values named; else
    // every setting named. Each time what unlocks a value follows.
    auto withReasons = [&](const QStringList& settings) {
      QStringList said = reasons;
      if (!settings.isEmpty())
        said.prepend(text(settings));
      return (said + unlocks).join(QChar(' '));
    };
    for (const QString& said : {withReasons(values), withReasons(valuedNames)})
      if (line->Holds(said))
        return said;
    return (QStringList(text(names)) + unlocks).join(QChar(' '));
  };
}
} // namespace

void SayNumberMarks(const QWidget* root, THintLine& hint, int owner) {
  const QWidget* box = FirstInvalidNumberBox(root);
  if (!box)
    box = FirstUnconfirmedNumberBox(root);
  // A value the module holds waits while the line says what was just said (what an edit
  // refused or changed, a save); the page says it again later.
  const bool held = box && box->property(HeldProperty).toBool();
  if (held && hint.Shows(0))
    return;
  if (box)
    hint.Warn(held ? HeldReason(root, hint) : NumberReason(box), false, owner);
  else if (hint.Shows(owner))
    hint.Clear();
}

bool NumberBoxesAllowSave(const QWidget* root, THintLine& hint, int owner) {
  SayNumberMarks(root, hint, owner);
  return !FirstInvalidNumberBox(root);
}

bool LimitedNumbersConfirmed(const QWidget* root, const TNumberNotice& ask) {
  // Pressed again: every limit asked for is taken as it stands.
  for (QWidget* each : MarkedControls(root))
    if (each->property(UnconfirmedProperty).toBool() && each->property(AskedProperty).toBool() &&
        ShownOnItsPage(each, root))
      SetNumberState(each, TNumberState::Good, {});
  // One not asked for yet is asked now, so that each press says why it takes nothing.
  QWidget* box = FirstUnconfirmedNumberBox(root);
  if (!box)
    return true;
  box->setProperty(AskedProperty, true);
  if (ask)
    ask([reason = NumberReason(box)] {
      return reason() + QChar(' ') + UiQString({"Common", "NumberConfirmLimit", "Press again to keep it."});
    });
  return false;
}

bool HoldsUnconfirmedLimit(const QWidget* box) { return box->property(UnconfirmedProperty).toBool(); }

void MarkUnconfirmedLimit(QWidget* box, TUiTextWriter reason) {
  SetNumberState(box, TNumberState::Limited, std::move(reason));
  box->setProperty(UnconfirmedProperty, true);
}

namespace {
// Marks the control as holding the module's value `held` (as its reason quotes it) for the
// reason given.
void MarkHeld(QWidget* box, TUiTextWriter reason, TUiTextWriter held) {
  MarkUnconfirmedLimit(box, std::move(reason));
  box->setProperty(HeldProperty, true);
  if (TNumberReason* said = ReasonOf(box))
    said->Held = std::move(held);
}

// A number as the texts quote it, written in the language in use when the text is.
TUiTextWriter NumberText(double value, int decimals) {
  return [value, decimals] { return FormatUiNumber(value, decimals); };
}

// A text of a value past the range: the value and the limit shown in its place.
TUiTextWriter BeyondRangeText(TUiText text, TUiTextWriter value, double limit, int decimals) {
  return [text, value = std::move(value), limit, decimals] {
    return ToQString(FormatUiText(text, ToStdString(value()), ToStdString(FormatUiNumber(limit, decimals))));
  };
}

// The limit a number box shows in place of the value, and its decimals; no limit for a value
// that rounds into the range (shown whole) or a control that is no number box.
struct TBeyondRange {
  std::optional<double> Limit;
  int Decimals = 0;
};

TBeyondRange LimitOf(const QWidget* box, double value) {
  double minimum = 0, maximum = 0;
  int decimals = 0;
  if (const auto* edit = qobject_cast<const TNumberEdit*>(box)) {
    minimum = edit->Minimum;
    maximum = edit->Maximum;
    decimals = edit->Decimals;
  } else if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(box)) {
    minimum = spin->minimum();
    maximum = spin->maximum();
    decimals = spin->decimals();
  } else {
    return {};
  }
  // The value as the box would write it.
  const double shown = RoundTo(value, decimals);
  if (std::isnan(shown) || (shown >= minimum && shown <= maximum))
    return {std::nullopt, decimals};
  return {shown < minimum ? minimum : maximum, decimals};
}

// A box that shows a value of its range: a mark of a value past it comes off.
void ShowsItsOwn(QWidget* box) {
  if (HoldsUnconfirmedLimit(box) || ValueBeyondRange(box))
    SetNumberState(box, TNumberState::Good, {});
}
} // namespace

bool SayHeldBeyondRange(QWidget* box, double held) {
  const TBeyondRange beyond = LimitOf(box, held);
  if (!beyond.Limit) {
    ShowsItsOwn(box);
    return false;
  }
  TUiTextWriter value = NumberText(held, beyond.Decimals);
  MarkHeld(box,
           BeyondRangeText({"Common", "NumberHeldLimited",
                            "The module holds %s, past the range: shown as %s, kept unless you change it."},
                           value, *beyond.Limit, beyond.Decimals),
           value);
  box->setProperty(BeyondProperty, held);
  return true;
}

bool SayGivenBeyondRange(QWidget* box, double value) {
  const TBeyondRange beyond = LimitOf(box, value);
  if (!beyond.Limit) {
    ShowsItsOwn(box);
    return false;
  }
  SetNumberState(box, TNumberState::Limited,
                 BeyondRangeText({"Common", "NumberGivenLimited",
                                  "Set to %s, past the range: shown as %s, saved unless you change it."},
                                 NumberText(value, beyond.Decimals), *beyond.Limit, beyond.Decimals));
  box->setProperty(BeyondProperty, value);
  return true;
}

namespace {
// The decimals a number box shows; none for a control that is no number box.
std::optional<int> DecimalsOf(const QWidget* box) {
  if (const auto* edit = qobject_cast<const TNumberEdit*>(box))
    return edit->Decimals;
  if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(box))
    return spin->decimals();
  return std::nullopt;
}

// The value a number box shows, written as the texts quote a number; empty for a control that is
// no number box.
QString ShownNumber(const QWidget* box) {
  if (const auto* edit = qobject_cast<const TNumberEdit*>(box))
    return FormatUiNumber(edit->Value(), edit->Decimals);
  if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(box))
    return FormatUiNumber(spin->value(), spin->decimals());
  return {};
}

// Whether two values are one but for the last bits of a double (a register's value divided by
// its factor).
bool SameNumber(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a)); }

} // namespace

int ExactDecimals(double value, int atLeast) {
  int decimals = std::max(atLeast, 0);
  while (decimals < 9 && std::isfinite(value) && !SameNumber(RoundTo(value, decimals), value))
    ++decimals;
  return decimals;
}

bool SayHeldNumber(QWidget* box, double held) {
  if (SayHeldBeyondRange(box, held))
    return true;
  const std::optional<int> decimals = DecimalsOf(box);
  if (!decimals || !std::isfinite(held))
    return false;
  const double shown = RoundTo(held, *decimals);
  if (SameNumber(shown, held))
    return false;
  TUiTextWriter value = NumberText(held, ExactDecimals(held, *decimals + 1));
  MarkHeld(
      box,
      [value, shown, decimals = *decimals] {
        return ToQString(FormatUiText({"Common", "NumberHeldFiner",
                                       "The module holds %s, more precise than the box: shown as %s, kept unless you change it."},
                                      ToStdString(value()), ToStdString(FormatUiNumber(shown, decimals))));
      },
      value);
  return true;
}

std::optional<double> ValueBeyondRange(const QWidget* box) {
  const QVariant value = box->property(BeyondProperty);
  return value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

namespace {
TUiTextWriter HeldOutsideListText(TUiTextWriter held, QPointer<QWidget> control, TUiTextWriter shown) {
  return [held = std::move(held), control, shown = std::move(shown)] {
    QString instead;
    if (shown)
      instead = shown();
    else if (auto* combo = qobject_cast<QComboBox*>(control.data()); combo && combo->currentIndex() >= 0)
      instead = combo->currentText();
    if (instead.isEmpty())
      return ToQString(FormatUiText({"Common", "ListHeldNone", "The module holds %s, not offered here: kept unless you change it."},
                                    ToStdString(held())));
    return ToQString(FormatUiText(
        {"Common", "ListHeldShown", "The module holds %s, not offered here: shown as %s, kept unless you change it."},
        ToStdString(held()), ToStdString(instead)));
  };
}
} // namespace

bool SayHeld(QWidget* control, TUiTextWriter reason, TUiTextWriter held) {
  if (!reason) {
    if (HoldsUnconfirmedLimit(control))
      SetNumberState(control, TNumberState::Good, {});
    return false;
  }
  // A number box shows the value held as it stands.
  if (!held && DecimalsOf(control))
    held = [box = QPointer<const QWidget>(control)] { return box ? ShownNumber(box) : QString(); };
  MarkHeld(control, std::move(reason), std::move(held));
  return true;
}

void SayHeldUnlock(QWidget* control, TUiTextWriter unlock) {
  if (TNumberReason* reason = ReasonOf(control); reason && control->property(HeldProperty).toBool())
    reason->Unlock = std::move(unlock);
}

bool SayHeldOutsideList(QWidget* control, TUiTextWriter held, TUiTextWriter shown) {
  if (!held)
    return SayHeld(control, {});
  TUiTextWriter reason = HeldOutsideListText(held, control, std::move(shown));
  return SayHeld(control, std::move(reason), std::move(held));
}

void ShowHeldItem(QComboBox* box, int index, int instead, const QString& held) {
  const bool offered = index >= 0 && index < box->count();
  {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(offered ? index : instead);
  }
  TUiTextWriter said;
  if (!offered)
    said = [text = held.isEmpty() ? QString::number(index) : held] { return text; };
  SayHeldOutsideList(box, std::move(said));
}

QString SettingName(const QWidget* control) {
  const QWidget* parent = control->parentWidget();
  if (!parent)
    return {};
  QString name;
  for (const QLabel* label : parent->findChildren<const QLabel*>(Qt::FindDirectChildrenOnly))
    if (label->buddy() == control)
      name = label->text();
  // The label's closing colon, with the space before it that some languages write.
  while (!name.isEmpty() && (name.back() == QChar(':') || name.back().isSpace()))
    name.chop(1);
  if (name.isEmpty())
    name = control->property(SettingNameProperty).toString();
  if (name.isEmpty())
    return {};
  // The innermost tab the control is on, where its tab bar shows.
  for (const QWidget* page = control; page && page->parentWidget(); page = page->parentWidget()) {
    const auto* tabs = qobject_cast<const QTabWidget*>(page->parentWidget()->parentWidget());
    if (!tabs || !qobject_cast<const QStackedWidget*>(page->parentWidget()) || tabs->tabBar()->isHidden())
      continue;
    const QString tab = tabs->tabText(tabs->indexOf(page));
    if (!tab.isEmpty())
      return ToQString(FormatUiText({"Common", "SettingOnTab", "%s (%s)"}, ToStdString(name), ToStdString(tab)));
  }
  return name;
}

void SetSettingName(QWidget* control, const QString& name) { control->setProperty(SettingNameProperty, name); }

TUiTextWriter NamedReason(const QWidget* control) {
  return [control = QPointer<const QWidget>(control), reason = NumberReason(control)] {
    const QString said = reason ? reason() : QString();
    const QString name = control ? SettingName(control) : QString();
    if (name.isEmpty() || said.isEmpty())
      return said;
    return ToQString(FormatUiText({"Common", "SettingReason", "%s: %s"}, ToStdString(name), ToStdString(said)));
  };
}

void WatchNumberBoxes(QWidget* root, const std::function<void()>& edited, const TNumberNotice& notice) {
  // A choice, even of the item shown in place of a held value, is the user's.
  for (QComboBox* combo : root->findChildren<QComboBox*>())
    QObject::connect(combo, &QComboBox::activated, root, [combo, edited] {
      if (!HoldsUnconfirmedLimit(combo))
        return;
      SetNumberState(combo, TNumberState::Good, {});
      if (edited)
        edited();
    });
  for (QWidget* box : NumberBoxes(root)) {
    if (auto* edit = qobject_cast<TNumberEdit*>(box))
      edit->OnNotice = notice;
    else if (auto* real = qobject_cast<TRealSpinBox*>(box))
      real->OnNotice = notice;
    else if (auto* whole = qobject_cast<TIntSpinBox*>(box))
      whole->OnNotice = notice;
    if (edited)
      QObject::connect(Line(box), &QLineEdit::textEdited, root, [edited] { edited(); });
  }
}

// ---- Texts ----

namespace {
// How the language writes a number: a decimal one with its separator, a whole one in digits.
QString HowToWrite(int decimals) {
  if (decimals <= 0)
    return UiQString({"Common", "NumberWholeHowTo", "Write digits only."});
  return ToQString(FormatUiText({"Common", "NumberHowTo", "In %s, write %s."},
                                GetUiText({"Common", "LanguageName", "English"}),
                                ToStdString(FormatUiNumber(3.5, 1))));
}

TUiTextWriter TooLongText(int maxLength) {
  return [maxLength] {
    return ToQString(FormatUiText({"Common", "NumberTooLong", "At most %d characters: the last key was refused."},
                                  maxLength));
  };
}

// A value the setting keeps otherwise than typed: rounded to its precision, or, limited, moved
// to the nearest value its register holds.
TUiTextWriter KeptText(const QString& typed, varcodec::TKept kept, int decimals) {
  return [typed = typed.trimmed(), kept, decimals] {
    const TUiText text = kept.Limited
                             ? TUiText{"Common", "NumberHeld", "%s is kept as %s, the nearest value the setting holds."}
                             : TUiText{"Common", "NumberRounded", "%s is kept as %s, the precision of the setting."};
    return ToQString(FormatUiText(text, ToStdString(typed), ToStdString(FormatUiNumber(kept.Value, decimals))));
  };
}
} // namespace

// The numbers a message quotes are written with the separator of the language it is written in.
TUiTextWriter NotANumberText(const QString& typed, double kept, int decimals) {
  return [typed, kept, decimals] {
    return ToQString(FormatUiText({"Common", "NumberInvalid", "\"%s\" is not a number: %s is kept."},
                                  ToStdString(typed), ToStdString(FormatUiNumber(kept, decimals)))) +
           QChar(' ') + HowToWrite(decimals);
  };
}

TUiTextWriter LimitedText(const QString& typed, double limit, int decimals) {
  return [typed = typed.trimmed(), limit, decimals] {
    return ToQString(FormatUiText({"Common", "NumberLimited", "%s is out of range: limited to %s."},
                                  ToStdString(typed), ToStdString(FormatUiNumber(limit, decimals))));
  };
}

// ---- TNumberEdit ----

TNumberEdit::TNumberEdit(QWidget* parent) : QLineEdit(parent) {
  // Only a key past the length is refused: the kept text is not what was typed, so it is not
  // taken until the user changes it.
  connect(this, &QLineEdit::inputRejected, this, [this] {
    KeyRefused = true;
    Notice(TNumberState::Invalid, TooLongText(maxLength()));
  });
  connect(this, &QLineEdit::textEdited, this, [this] {
    KeyRefused = false;
    Edited = true;
    // The mark stays while the text is still not a number.
    if (NumberState(this) != TNumberState::Good && HoldsNumber())
      SetNumberState(this, TNumberState::Good, {});
  });
}

bool TNumberEdit::HoldsNumber() const { return !KeyRefused && ParseUiNumber(text(), Decimals <= 0).has_value(); }

void TNumberEdit::SetValue(double value) {
  Show(RoundTo(std::clamp(value, Minimum, Maximum), Decimals));
  Taken.clear();
  KeyRefused = false;
  SetNumberState(this, TNumberState::Good, {});
}

void TNumberEdit::Show(double value) {
  Good = value;
  setText(FormatUiNumber(Good, Decimals));
  Edited = false;
}

bool TNumberEdit::Commit() {
  // The box shows a limit of a value the setting holds, and the user has not changed it: it
  // waits for the user's confirmation, as it stands.
  if (!Edited && !KeyRefused && HoldsUnconfirmedLimit(this) && Good >= Minimum && Good <= Maximum)
    return true;
  if (KeyRefused) {
    Notice(TNumberState::Invalid, TooLongText(maxLength()));
    return false;
  }
  const QString typed = text();
  const std::optional<double> number = ParseUiNumber(typed, Decimals <= 0);
  if (!number) {
    Notice(TNumberState::Invalid, NotANumberText(typed, Good, Decimals));
    return false;
  }
  const double limited = std::clamp(*number, Minimum, Maximum);
  const double shown = RoundTo(limited, Decimals);
  varcodec::TKept kept{shown, false};
  if (Kept) {
    kept = Kept(shown);
    kept.Value = RoundTo(kept.Value, Decimals);
  }
  // A text the box wrote itself (a value from code, shown again with other decimals) was not
  // typed: only the user's own text is quoted as typed.
  Taken = Edited ? typed : QString();
  Show(kept.Value);
  if (Good != shown)
    Notice(TNumberState::Limited, KeptText(typed, kept, Decimals));
  else if (limited != *number)
    Notice(TNumberState::Limited, LimitedText(typed, Good, Decimals));
  else if (!Taken.isEmpty() && Good != *number) // more decimals typed than the box keeps
    Notice(TNumberState::Limited, KeptText(typed, kept, Decimals));
  else
    SetNumberState(this, TNumberState::Good, {});
  return true;
}

double TNumberEdit::Settle() {
  if (!Commit()) {
    KeyRefused = false;
    Show(Good);
  }
  return Good;
}

void TNumberEdit::KeepAs(varcodec::TKept kept) {
  kept.Value = RoundTo(kept.Value, Decimals);
  if (kept.Value == Good)
    return;
  const QString typed = Taken.isEmpty() ? text() : Taken;
  Show(kept.Value);
  Notice(TNumberState::Limited, KeptText(typed, kept, Decimals));
}

void TNumberEdit::Notice(TNumberState state, const TUiTextWriter& reason) {
  SetNumberState(this, state, reason);
  if (OnNotice)
    OnNotice(reason);
}

// ---- Spin boxes ----

namespace {
// What both spin boxes share; `decimals` 0 reads whole numbers only.
struct TSpinRules {
  QAbstractSpinBox* Box;
  double Minimum;
  double Maximum;
  int Decimals;
  double Value;
  const TNumberNotice& OnNotice;
  // What the setting keeps of a value the box shows; none: the value as shown.
  const std::function<varcodec::TKept(double)>* Kept = nullptr;
  // A limited value waits for the user's confirmation before it is taken (addresses).
  bool LimitNeedsConfirmation = false;

  varcodec::TKept Keep(double value) const {
    if (!Kept || !*Kept)
      return {value, false};
    const varcodec::TKept kept = (*Kept)(value);
    return {RoundTo(kept.Value, Decimals), kept.Limited};
  }

  void Notice(TNumberState state, const TUiTextWriter& reason, bool unconfirmed = false) const {
    if (unconfirmed)
      MarkUnconfirmedLimit(Box, reason);
    else
      SetNumberState(Box, state, reason);
    if (OnNotice)
      OnNotice(reason);
  }

  // Every text may be typed; only a number of the range that the box can keep is taken as it
  // stands, the rest waits for the end of the edit (fixup).
  QValidator::State Validate(const QString& input) const {
    const std::optional<double> number = ParseUiNumber(input, Decimals <= 0);
    if (!number || *number < Minimum || *number > Maximum || Keep(RoundTo(*number, Decimals)).Value != *number)
      return QValidator::Intermediate;
    return QValidator::Acceptable;
  }

  // The end of an edit whose text was not taken as it stands: a number is limited or rounded
  // and said; any other text leaves the box at its value, marked.
  void Fixup(QString& input, const QString& shown) const {
    const std::optional<double> number = ParseUiNumber(input, Decimals <= 0);
    if (!number) {
      Notice(TNumberState::Invalid, NotANumberText(input, Value, Decimals));
      input = shown;
      return;
    }
    const double limited = std::clamp(*number, Minimum, Maximum);
    const varcodec::TKept kept = Keep(RoundTo(limited, Decimals));
    if (limited != *number && !kept.Limited)
      Notice(TNumberState::Limited, LimitedText(input, kept.Value, Decimals), LimitNeedsConfirmation);
    else if (kept.Value != *number)
      Notice(TNumberState::Limited, KeptText(input, kept, Decimals));
    input = FormatUiNumber(kept.Value, Decimals);
  }
};

// The text is taken when the edit ends, never while it is typed: a partial text ("1" of "1,5")
// never becomes the value. Correcting a marked box takes the mark off.
void PrepareSpinBox(QAbstractSpinBox* box, const std::function<std::optional<double>(const QString&)>& parse) {
  box->setKeyboardTracking(false);
  QObject::connect(Line(box), &QLineEdit::textEdited, box, [box, parse](const QString& text) {
    if (NumberState(box) != TNumberState::Good && parse(text))
      SetNumberState(box, TNumberState::Good, {});
  });
}
} // namespace

TRealSpinBox::TRealSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
  PrepareSpinBox(this, [this](const QString& text) { return ParseUiNumber(text, decimals() <= 0); });
}

QValidator::State TRealSpinBox::validate(QString& input, int&) const {
  return TSpinRules{const_cast<TRealSpinBox*>(this), minimum(), maximum(), decimals(), value(), OnNotice, &Kept}
      .Validate(input);
}

void TRealSpinBox::fixup(QString& input) const {
  TSpinRules{const_cast<TRealSpinBox*>(this), minimum(), maximum(), decimals(), value(), OnNotice, &Kept}.Fixup(
      input, textFromValue(value()));
}

double TRealSpinBox::valueFromText(const QString& text) const {
  return ParseUiNumber(text, decimals() <= 0).value_or(value());
}

QString TRealSpinBox::textFromValue(double value) const { return FormatUiNumber(value, decimals()); }

void TRealSpinBox::stepBy(int steps) {
  const double before = value();
  QDoubleSpinBox::stepBy(steps);
  if (value() != before && (HoldsUnconfirmedLimit(this) || ValueBeyondRange(this)))
    SetNumberState(this, TNumberState::Good, {});
}

TIntSpinBox::TIntSpinBox(QWidget* parent) : QSpinBox(parent) {
  PrepareSpinBox(this, [](const QString& text) { return ParseUiNumber(text, true); });
}

QValidator::State TIntSpinBox::validate(QString& input, int&) const {
  return TSpinRules{const_cast<TIntSpinBox*>(this), double(minimum()), double(maximum()), 0, double(value()), OnNotice}
      .Validate(input);
}

void TIntSpinBox::fixup(QString& input) const {
  TSpinRules{const_cast<TIntSpinBox*>(this), double(minimum()), double(maximum()), 0, double(value()), OnNotice, nullptr, true}
      .Fixup(input, textFromValue(value()));
}

int TIntSpinBox::valueFromText(const QString& text) const {
  const std::optional<double> number = ParseUiNumber(text, true);
  return number ? static_cast<int>(std::lround(std::clamp(*number, double(minimum()), double(maximum())))) : value();
}

QString TIntSpinBox::textFromValue(int value) const { return QString::number(value); }

void KeepAsVariable(QWidget* box, std::function<const TModule*()> module, std::string name) {
  auto kept = [module = std::move(module), name = std::move(name)](double value) {
    const TModule* owner = module ? module() : nullptr;
    const TVariable* variable = owner ? owner->FindVariable(name) : nullptr;
    return variable ? variable->KeepAsWritten(value) : varcodec::TKept{value, false};
  };
  if (auto* edit = qobject_cast<TNumberEdit*>(box))
    edit->Kept = std::move(kept);
  else if (auto* spin = qobject_cast<TRealSpinBox*>(box))
    spin->Kept = std::move(kept);
}
