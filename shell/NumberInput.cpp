#include "shell/NumberInput.h"

#include "shell/Widgets.h"

#include <QRegularExpression>
#include <QStyle>
#include <QValidator>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* StateProperty = "numberState";
constexpr const char* OwnToolTipProperty = "ownToolTip";

// The marks of the states; the style of the box otherwise stays as it was.
const QString StateStyle = QStringLiteral("*[numberState=\"invalid\"] { border: 2px solid #D02020; background: #FFE4E4; }"
                                          "*[numberState=\"limited\"] { border: 2px solid #E08000; }");
// The text part of a spin box, which has no frame of its own.
const QString InnerStateStyle = QStringLiteral("*[numberState=\"invalid\"] { background: #FFD8D8; }"
                                               "*[numberState=\"limited\"] { background: #FFE6C0; }");

bool IsSeparator(QChar c) { return c == QChar('.') || c == UiDecimalSeparator(); }

// Whether every character may be part of a number of a box whose range starts at minimum.
bool OnlyNumberCharacters(const QString& text, double minimum, int decimals) {
  return std::all_of(text.begin(), text.end(), [=](QChar c) {
    return c.isDigit() || (IsSeparator(c) && decimals > 0) || c.isSpace() || (c == QChar('-') && minimum < 0);
  });
}

// Takes characters that may make a number and refuses the others, which the box then reports
// (QLineEdit::inputRejected). Every text of such characters is acceptable, so that the box
// ends its edit with it and the page decides.
class TNumberCharacters : public QValidator {
public:
  explicit TNumberCharacters(const TNumberEdit* box) : QValidator(const_cast<TNumberEdit*>(box)), Box(box) {}
  State validate(QString& input, int&) const override {
    return OnlyNumberCharacters(input, Box->Minimum, Box->Decimals) ? Acceptable : Invalid;
  }

private:
  const TNumberEdit* Box;
};

double RoundTo(double value, int decimals) {
  return ParseUiNumber(FormatUiNumber(value, decimals)).value_or(value);
}

QString Number(double value, int decimals) { return FormatUiNumber(value, decimals); }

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

std::optional<double> ParseUiNumber(const QString& text) {
  // "." always; the language's separator besides (PCRE2 refuses a class that names "." twice).
  const QChar point = UiDecimalSeparator();
  const QString separator = point == QChar('.') ? QString() : QRegularExpression::escape(QString(point));
  static thread_local QString lastSeparator;
  static thread_local QRegularExpression shape;
  if (separator != lastSeparator || !shape.isValid() || shape.pattern().isEmpty()) {
    shape = QRegularExpression(QStringLiteral("^-?(\\d+([.%1]\\d*)?|[.%1]\\d+)$").arg(separator));
    lastSeparator = separator;
  }
  QString number = text.trimmed();
  if (!shape.match(number).hasMatch())
    return std::nullopt;
  number.replace(UiDecimalSeparator(), QChar('.'));
  bool ok = false;
  const double value = QLocale::c().toDouble(number, &ok);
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

private:
  TUiTextWriter Text;
};

TNumberReason* ReasonOf(const QWidget* box) {
  return static_cast<TNumberReason*>(box->findChild<QObject*>(QLatin1String(ReasonName), Qt::FindDirectChildrenOnly));
}
} // namespace

void RewriteNumberReasons(const QWidget* root) {
  for (const QObject* reason : root->findChildren<QObject*>(QLatin1String(ReasonName)))
    static_cast<const TNumberReason*>(reason)->Rewrite();
}

void SetNumberState(QWidget* box, TNumberState state, TUiTextWriter reason) {
  // A spin box is marked in its text part: a style sheet on the spin box itself would draw its
  // arrows anew.
  auto* spin = qobject_cast<QAbstractSpinBox*>(box);
  QWidget* marked = spin ? spin->findChild<QLineEdit*>() : box;
  if (!marked)
    marked = box;
  if (!box->property(OwnToolTipProperty).isValid()) {
    box->setProperty(OwnToolTipProperty, box->toolTip());
    if (!marked->styleSheet().contains(QLatin1String(StateProperty)))
      marked->setStyleSheet(marked->styleSheet() + (marked == box ? StateStyle : InnerStateStyle));
  }
  const char* name = state == TNumberState::Invalid ? "invalid" : state == TNumberState::Limited ? "limited" : "";
  delete ReasonOf(box);
  if (state == TNumberState::Good || !reason)
    box->setToolTip(box->property(OwnToolTipProperty).toString());
  else
    (new TNumberReason(box, std::move(reason)))->Rewrite();
  if (box->property(StateProperty).toString() == QLatin1String(name))
    return;
  for (QWidget* widget : {box, marked})
    widget->setProperty(StateProperty, QString::fromLatin1(name));
  marked->style()->unpolish(marked);
  marked->style()->polish(marked);
  marked->update();
}

TNumberState NumberState(const QWidget* box) {
  const QString state = box->property(StateProperty).toString();
  return state == "invalid" ? TNumberState::Invalid : state == "limited" ? TNumberState::Limited : TNumberState::Good;
}

TUiTextWriter RefusedKeyText() {
  return [] {
    return ToQString(FormatUiText({"Common", "NumberKeyRefused", "Only digits, \"-\" and \"%s\" make a number."},
                                  ToStdString(QString(UiDecimalSeparator()))));
  };
}

// The numbers a message quotes are written with the separator of the language it is written in.
TUiTextWriter NotANumberText(const QString& typed, double kept, int decimals) {
  return [typed, kept, decimals] {
    return ToQString(FormatUiText({"Common", "NumberInvalid", "\"%s\" is not a number: %s is kept until a number is typed."},
                                  ToStdString(typed), ToStdString(Number(kept, decimals))));
  };
}

TUiTextWriter LimitedText(const QString& typed, double limit, int decimals) {
  return [typed = typed.trimmed(), limit, decimals] {
    return ToQString(FormatUiText({"Common", "NumberLimited", "%s is out of range: limited to %s."},
                                  ToStdString(typed), ToStdString(Number(limit, decimals))));
  };
}

static TUiTextWriter RoundedText(const QString& typed, double kept, int decimals) {
  return [typed = typed.trimmed(), kept, decimals] {
    return ToQString(FormatUiText({"Common", "NumberRounded", "%s is kept as %s, the precision of the setting."},
                                  ToStdString(typed), ToStdString(Number(kept, decimals))));
  };
}

// ---- TNumberEdit ----

TNumberEdit::TNumberEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new TNumberCharacters(this));
  connect(this, &QLineEdit::inputRejected, this, [this] { Notice(TNumberState::Invalid, RefusedKeyText()); });
  connect(this, &QLineEdit::textEdited, this, [this] {
    // The mark stays while the text is still not a number.
    if (NumberState(this) != TNumberState::Good && HoldsNumber())
      SetNumberState(this, TNumberState::Good, {});
  });
}

void TNumberEdit::SetValue(double value) {
  Good = RoundTo(std::clamp(value, Minimum, Maximum), Decimals);
  setText(Number(Good, Decimals));
  SetNumberState(this, TNumberState::Good, {});
}

bool TNumberEdit::Commit() {
  const QString typed = text();
  const std::optional<double> number = ParseUiNumber(typed);
  if (!number) {
    Notice(TNumberState::Invalid, NotANumberText(typed, Good, Decimals));
    return false;
  }
  const double limited = std::clamp(*number, Minimum, Maximum);
  Good = RoundTo(limited, Decimals);
  setText(Number(Good, Decimals));
  if (limited != *number)
    Notice(TNumberState::Limited, LimitedText(typed, Good, Decimals));
  else
    SetNumberState(this, TNumberState::Good, {});
  return true;
}

double TNumberEdit::Settle() {
  if (!Commit())
    setText(Number(Good, Decimals));
  return Good;
}

void TNumberEdit::KeepAs(double kept) {
  kept = RoundTo(kept, Decimals);
  if (kept == Good)
    return;
  const QString shown = text();
  Good = kept;
  setText(Number(Good, Decimals));
  Notice(TNumberState::Limited, RoundedText(shown, Good, Decimals));
}

void TNumberEdit::Notice(TNumberState state, const TUiTextWriter& reason) {
  SetNumberState(this, state, reason);
  if (OnNotice)
    OnNotice(reason);
}

// ---- TRealSpinBox ----

TRealSpinBox::TRealSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
  connect(lineEdit(), &QLineEdit::inputRejected, this, [this] { Notice(TNumberState::Invalid, RefusedKeyText()); });
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
    if (NumberState(this) != TNumberState::Good && ParseUiNumber(text()))
      SetNumberState(this, TNumberState::Good, {});
  });
}

QValidator::State TRealSpinBox::validate(QString& input, int&) const {
  if (!OnlyNumberCharacters(input, minimum(), decimals()))
    return QValidator::Invalid;
  const std::optional<double> number = ParseUiNumber(input);
  if (!number || *number < minimum() || *number > maximum() || RoundTo(*number, decimals()) != *number)
    return QValidator::Intermediate;
  return QValidator::Acceptable;
}

void TRealSpinBox::fixup(QString& input) const {
  const std::optional<double> number = ParseUiNumber(input);
  if (!number) {
    if (!input.trimmed().isEmpty())
      Notice(TNumberState::Invalid, NotANumberText(input, value(), decimals()));
    return; // the box goes back to its value
  }
  const double limited = std::clamp(*number, minimum(), maximum());
  const double kept = RoundTo(limited, decimals());
  if (limited != *number)
    Notice(TNumberState::Limited, LimitedText(input, kept, decimals()));
  else if (kept != *number)
    Notice(TNumberState::Limited, RoundedText(input, kept, decimals()));
  input = textFromValue(kept);
}

double TRealSpinBox::valueFromText(const QString& text) const { return ParseUiNumber(text).value_or(value()); }

QString TRealSpinBox::textFromValue(double value) const { return FormatUiNumber(value, decimals()); }

void TRealSpinBox::Notice(TNumberState state, const TUiTextWriter& reason) const {
  auto* self = const_cast<TRealSpinBox*>(this);
  SetNumberState(self, state, reason);
  if (OnNotice)
    OnNotice(reason);
}
