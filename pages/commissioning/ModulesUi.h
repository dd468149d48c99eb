#pragma once
// The small builders the modules page's layouts share: labelled rows at fixed places, the
// radio pairs, the spin boxes of times and delays.
#include "shell/Widgets.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

namespace modulesui {

constexpr const char* Section = "Modules";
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
  auto* spin = new TRealSpinBox(parent);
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
