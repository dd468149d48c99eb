#pragma once
// The small builders the modules page's layouts share: labelled rows at fixed places, the
// radio pairs, the spin boxes of times and delays; and how a control shows a setting that the
// project does not know.
#include "shell/Widgets.h"
#include "shellcore/UiText.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

class TModule;

namespace modulesui {

// What the project knows of a setting of the module: the bits of `mask` of an integer (none
// for a register read holding its marker), a real.
std::optional<uint32_t> KnownBits(const TModule& module, std::string_view name, uint32_t mask);
std::optional<double> KnownReal(const TModule& module, std::string_view name);

// A time or delay box that shows no number while its setting is not known: it gets one when
// the page shows one, when the user types one (the text taken at the end of the edit) or steps
// from the box's minimum, and when code sets another value.
class TSettingSpinBox : public TRealSpinBox {
public:
  explicit TSettingSpinBox(QWidget* parent);

  bool HoldsValue() const { return !NoValue; }
  void ShowNoValue();
  void ShowValue(double value);

  QString textFromValue(double value) const override;
  double valueFromText(const QString& text) const override;
  // An edit that leaves the box empty keeps it without a value, saying nothing.
  void fixup(QString& input) const override;
  void stepBy(int steps) override;

private:
  // Set by the taking of a typed text (a const step of the spin box), told at the edit's end.
  mutable bool NoValue = false;
  mutable bool Revealed = false;
  void Rewrite();
  // The box got a value from the user: its change is told also when the value is the one the
  // box held underneath.
  void TellRevealed();
};

// A control shows a setting as not known: no choice made (radio pair, choice box), an empty box
// (spin or number box), a check box unchecked that is not taken as a choice. Known tells whether
// the control shows a value: a choice by its selection, the others until ShowUnknown marks them;
// MarkKnown takes the mark off a check box or a number box that the user (or the page for the
// user) has set.
void ShowUnknown(QWidget* control);
bool Known(const QWidget* control);
// Whether a save takes the number box's value: it shows one, and not the limit of a value the
// module holds past the box's range that the user left as it is (the module keeps its own).
bool Takes(const QWidget* box);
void MarkKnown(QWidget* control);

constexpr const char* Section = "Modules";
// Said in the load-shedding section, in place of its data, while the installation's links are
// not known.
constexpr TUiText LoadSheddingLinksUnknown{
    Section, "LoadSheddingLinksUnknown",
    "The installation's links were not read: output 1 and the meter's event may belong to a link. Load shedding is "
    "offered once the links are read (Push and link)."};
// The same offline, for a project whose values may be an installation's (read from it, or
// loaded from a file, which holds no links).
constexpr TUiText LoadSheddingLinksUnknownOffline{
    Section, "LoadSheddingLinksUnknownOffline",
    "This project's values may come from an installation whose links were not read: output 1 and the meter's "
    "event may belong to a link. Load shedding is offered once the links are read online (Push and link)."};
constexpr int LabelX = 10;
constexpr int LabelWidth = 190;
constexpr int ControlX = 200;
constexpr int ControlWidth = 190;
constexpr int RowHeight = 30;
constexpr int RowStep = 42;

inline QLabel* AddRowLabel(QWidget* parent, const QString& name, int y) {
  return AddLabel(parent, name, {LabelX, y, LabelWidth, RowHeight});
}

inline QPushButton* NewButton(QWidget* parent, const QString& name, QRect geometry) {
  return AddControl<QPushButton>(parent, name, geometry);
}

inline QLineEdit* AddTextBox(QWidget* parent, const QString& name, int y, int maxLength) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(ControlX, y, ControlWidth, RowHeight);
  edit->setMaxLength(maxLength);
  return edit;
}

// Two exclusive radio buttons side by side: "<prefix>OpenRadioButton" style names given whole.
inline std::pair<QRadioButton*, QRadioButton*> AddRadioPair(QWidget* parent, const QString& first,
                                                           const QString& second, int y) {
  auto* group = new QButtonGroup(parent);
  auto* a = new QRadioButton(parent);
  a->setObjectName(first);
  a->setGeometry(ControlX, y, 90, RowHeight);
  auto* b = new QRadioButton(parent);
  b->setObjectName(second);
  b->setGeometry(ControlX + 95, y, 90, RowHeight);
  group->addButton(a);
  group->addButton(b);
  return {a, b};
}

// A time or delay in seconds: one decimal, 0 to `maximum`.
inline QDoubleSpinBox* AddSecondsSpinBox(QWidget* parent, const QString& name, int y, double maximum, double step,
                                         double value) {
  auto* spin = new TSettingSpinBox(parent);
  spin->setObjectName(name);
  spin->setGeometry(ControlX, y, 120, RowHeight);
  spin->setDecimals(1);
  spin->setRange(0, maximum);
  spin->setSingleStep(step);
  spin->setValue(value);
  return spin;
}

inline TComboBox* AddComboBox(QWidget* parent, const QString& name, int y) {
  auto* combo = new TComboBox(parent);
  combo->setObjectName(name);
  combo->setGeometry(ControlX, y, ControlWidth, RowHeight);
  return combo;
}

// A number box of the row, at most maxLength characters, its range and decimals.
inline TNumberEdit* AddNumberBox(QWidget* parent, const QString& name, int y, int maxLength, double minimum,
                                 double maximum, int decimals) {
  auto* edit = new TNumberEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(ControlX, y, ControlWidth, RowHeight);
  edit->setMaxLength(maxLength);
  edit->Minimum = minimum;
  edit->Maximum = maximum;
  edit->Decimals = decimals;
  return edit;
}

} // namespace modulesui
