#pragma once
// Building blocks of the list view's panels: labels, panels with their view Tag, tables of
// cells, and texts bound to a control so that a change of language sets them again.
#include "shellcore/UiText.h"
#include "shell/Widgets.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QFrame;
class QListWidgetItem;
class TModuleSet;
class TVariable;

namespace viewbuild {

// The property that holds a panel's or layout's view bits.
inline constexpr char TagProperty[] = "Tag";
// Width of the panels, which fill the sub tab's layout one under the other.
inline constexpr int PanelWidth = 560;

// Binds a translated text to a control: ApplyBoundTexts sets it (a label's or button's text).
void BindUiText(QWidget* control, const TUiText& text);
// Sets the bound texts of every control under the root; `setTabText` sets those of tab items.
template <class SetTabText>
void ApplyBoundTexts(QWidget* root, SetTabText&& setTabText);
QString BoundText(const QWidget* control);

// A label that shows device data: plain text.
QLabel* AddValueLabel(QWidget* parent, const char* name, QRect rect, Qt::Alignment alignment = Qt::AlignCenter);
// A plain widget that holds others ("layout").
QWidget* AddLayoutWidget(QWidget* parent, const char* name);
// A panel or layout of a sub tab's layout, with its view Tag and its height, added under the
// ones before.
QFrame* AddPanel(QWidget* layout, const char* name, uint32_t tag, int height, const char* style = "PanelTableStyle");
// The title label of a panel.
QLabel* AddTitle(QWidget* panel, const char* name, const TUiText& text);

// A table of cells under a title: header rows (texts over the columns) and value rows (an
// optional tag on the left, then the value labels). An empty section marks a symbol that is
// never translated ("L1").
struct TGridRow {
  TUiText Tag = {"", "", ""};
  const char* TagName = nullptr;
  std::vector<TUiText> Headers = {};
  std::vector<const char*> Cells = {};
};
QFrame* AddTable(QWidget* layout, const char* panelName, const char* titleName, const TUiText& title, uint32_t tag,
                 const std::vector<TGridRow>& rows, int tagWidth = 0);

// The set a list item or tile carries; null for none.
TModuleSet* SetOfItem(const QListWidgetItem* item);
// Puts the item of the set, with its widget, into the box in ascending order of address:
// before the first item whose set's address is not below the set's.
void InsertSetItem(TListBox& box, QListWidgetItem* item, TModuleSet& set, QWidget* widget);
// The list item of a set, with the named bindings of the set item style.
QWidget* BuildSetItemWidget(const TModuleSet& set);
// The icons of a set's list item or tile: the "commstatus" binding shows the communication
// status of the set, the "breakerstate" binding the breaker state with its hint.
void RefreshSetIcons(QWidget* itemWidget, const TModuleSet& set);

// ---- Values of a set, as both supervision views show them ----
// A variable that counts: it exists, is valid (or offline editing is on) and its last read
// did not fail. The variables loop keeps the last value read valid when a read fails; the
// supervision views show such a value as missing, so that a lost link is never shown as the
// installation's present state.
bool Counts(const TVariable* variable);
// The variable of the set of that name when it counts, else null.
const TVariable* Counting(const TModuleSet& set, const std::string& name);
// The variable's value as the pages show it: TVariable::FormatValue with the decimal separator
// of the language in use (the forms' number boxes show the same).
std::string ShownValue(const TVariable& variable, std::string_view unit, std::string_view invalid);
// The variable's value with its unit (ShownValue); `missing` when there is no such variable,
// it is not valid or its last read failed.
std::string ValueText(const TVariable* variable, std::string_view unit, const std::string& missing);
// The state of a three-state group: the index of the last of its variables that counts and
// is set; -1 (unknown) when none is.
int ThreeState(const TModuleSet& set, const std::array<const char*, 3>& names);
// The text of a three-state value; the not-available text ("Common"/"MeasureNotAvailable")
// when it is unknown.
std::string StateText(int state, const std::array<TUiText, 3>& texts);
// The energy of pulse counter k (1 to 3): counter times weight, with two decimals (the
// language's separator) and the unit of the
// code held in "Unit k"; `missing` when one of the three variables is missing or does not
// count, the code is not below `unitCount`, or the energy is not a finite number. The list
// view knows every unit code, the grid view the first 20.
inline constexpr uint32_t ListPulseUnitCount = 25, GridPulseUnitCount = 20;
std::string PulseEnergyText(const TModuleSet& set, int k, uint32_t unitCount, const std::string& missing);
// Writes a command through the variables loop, the window painting meanwhile; a command that
// could not be sent (the set's link is down) is told with its result.
void WriteCommand(TVariable& variable, uint8_t value);
// The breaker command "Open" or "Close" of the set: a breaker with state feedback takes a
// pulse, a bare command output toggles. Nothing when the set has no such variable.
void WriteBreakerCommand(TModuleSet& set, const char* name);
// Writes the inverse of the variable's present value; nothing when the set has no such
// variable.
void ToggleCommand(TModuleSet& set, const char* name);

// ---- template ----
template <class SetTabText>
void ApplyBoundTexts(QWidget* root, SetTabText&& setTabText) {
  for (QWidget* control : root->findChildren<QWidget*>()) {
    if (!control->property("uiKey").isValid())
      continue;
    const QString text = BoundText(control);
    if (!setTabText(control, text)) {
      if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
      else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    }
  }
}

} // namespace viewbuild
