#pragma once
// Building blocks of the list view's panels: labels, panels with their view Tag, tables of
// cells, and texts bound to a control so that a change of language sets them again.
#include "shellcore/UiText.h"
#include "shell/Widgets.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

class QFrame;
class TModuleSet;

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

QLabel* AddLabel(QWidget* parent, const char* name, QRect rect, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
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

// The list item of a set, with the named bindings of the set item style.
QWidget* BuildSetItemWidget(const TModuleSet& set);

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
