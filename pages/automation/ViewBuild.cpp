/*
 * Builds the widgets that the automation views share and reads module-set values for them.
 * Translatable texts are stored on a control as three dynamic properties, and ApplyBoundTexts
 * reads them back through BoundText when the language changes. Panels stack in a sub tab's
 * vertical layout, and AddTable lays cells out in equal columns under a title. Set list items
 * carry a pointer to their set, are kept sorted by address, and get their icons from
 * RefreshSetIcons. The value helpers show a variable as missing when it does not count, and the
 * command helpers write bits through RunBlocking.
 */
#include "pages/automation/ViewBuild.h"

#include "field/ModelTypes.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"
#include "shell/BlockingJob.h"
#include "shell/CommIcons.h"
#include "shell/NumberInput.h"
#include "shell/Navigator.h"

#include <QFrame>
#include <QLabel>
#include <QListWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace viewbuild {

namespace {
// AddTable sizes a panel from these: with 3 rows the height is 26 + 3 * 21 + 8 = 97.
constexpr int TitleHeight = 26, RowHeight = 21, PanelMargin = 8;

// Indexed by the code read from "Unit k". PulseEnergyText checks the code against min(unitCount,
// ListPulseUnitCount) before it indexes, so the index never passes the table's 25 entries.
constexpr const char* PulseUnits[ListPulseUnitCount] = {
    "Wh", "kWh", "MWh", "varh", "kvarh", "Mvarh", "VAh", "kVAh", "MVAh", "m³", "km³", "Mm³", "Nm³",
    "kNm³", "MNm³", "J", "kJ", "MJ", "cal", "kcal", "g", "kg", "T", "L", "dm³"};
// The grid view's limit must not reach past this table, or PulseEnergyText could index beyond it.
static_assert(GridPulseUnitCount <= ListPulseUnitCount);
} // namespace

// ApplyBoundTexts only touches controls that have the "uiKey" property, so binding is what opts a
// control into being set again on a language change.
void BindUiText(QWidget* control, const TUiText& text) {
  control->setProperty("uiSection", ToQString(text.Section));
  control->setProperty("uiKey", ToQString(text.Key));
  control->setProperty("uiEnglish", ToQString(text.English));
}

// Rebuilds the TUiText from the three properties that BindUiText stored, and looks it up in the
// language now in use.
QString BoundText(const QWidget* control) {
  const std::string section = ToStdString(control->property("uiSection").toString());
  const std::string key = ToStdString(control->property("uiKey").toString());
  const std::string english = ToStdString(control->property("uiEnglish").toString());
  return UiQString({section, key, english});
}

QLabel* AddValueLabel(QWidget* parent, const char* name, QRect rect, Qt::Alignment alignment) {
  return AddLabel<TDataLabel>(parent, name, rect, TLabelLook().Aligned(alignment).Styled("LabelTableCellStyle"));
}

QWidget* AddLayoutWidget(QWidget* parent, const char* name) {
  auto* layout = new QWidget(parent);
  layout->setObjectName(name);
  return layout;
}

// The panel joins the layout only when the layout widget has a QVBoxLayout, which places it under
// the panels added before; otherwise it stays a plain child that no layout places.
QFrame* AddPanel(QWidget* layout, const char* name, uint32_t tag, int height, const char* style) {
  auto* panel = new QFrame(layout);
  panel->setObjectName(name);
  panel->setProperty(TagProperty, tag);
  panel->setFixedSize(PanelWidth, height);
  SetStyleLookup(panel, style);
  if (auto* box = qobject_cast<QVBoxLayout*>(layout->layout()))
    box->addWidget(panel);
  return panel;
}

QLabel* AddTitle(QWidget* panel, const char* name, const TUiText& text) {
  // Spans the panel inside its margins: x 8, y 4, width 560 - 16 = 544, height 20.
  QLabel* title = AddLabel(panel, name, {PanelMargin, 4, PanelWidth - 2 * PanelMargin, TitleHeight - 6});
  SetStyleLookup(title, "LabelTableTitleStyle");
  BindUiText(title, text);
  return title;
}

QFrame* AddTable(QWidget* layout, const char* panelName, const char* titleName, const TUiText& title, uint32_t tag,
                 const std::vector<TGridRow>& rows, int tagWidth) {
  // Starts at 1 so that the width division below never divides by zero, even with no rows or empty
  // rows.
  size_t columns = 1;
  for (const TGridRow& row : rows)
    columns = std::max({columns, row.Headers.size(), row.Cells.size()});
  // Every row gets the same height, so rows that have only headers take as much room as value
  // rows.
  const int height = TitleHeight + static_cast<int>(rows.size()) * RowHeight + PanelMargin;
  QFrame* panel = AddPanel(layout, panelName, tag, height);
  AddTitle(panel, titleName, title);
  // With tagWidth 40 and 4 columns: (560 - 16 - 40) / 4 = 126. Each label is 2 narrower, which
  // leaves a gap between cells.
  const int cellWidth = (PanelWidth - 2 * PanelMargin - tagWidth) / static_cast<int>(columns);
  int y = TitleHeight;
  for (const TGridRow& row : rows) {
    // A tag is drawn only when there is a tag column and the row has English text. With an empty
    // section the text is set once as a literal symbol and is not rebound on a language change.
    if (tagWidth > 0 && !row.Tag.English.empty()) {
      QLabel* tagLabel = AddLabel(panel, row.TagName ? row.TagName : "", {PanelMargin, y, tagWidth, RowHeight - 2});
      SetStyleLookup(tagLabel, "LabelTableTagStyle");
      if (row.Tag.Section.empty())
        tagLabel->setText(ToQString(row.Tag.English));
      else
        BindUiText(tagLabel, row.Tag);
    }
    // Headers and cells share one x, so in a row holding both, the cells continue after the
    // headers.
    int x = PanelMargin + tagWidth;
    for (const TUiText& header : row.Headers) {
      QLabel* label = AddLabel(panel, "", {x, y, cellWidth - 2, RowHeight - 2}, TLabelLook().Aligned(Qt::AlignCenter));
      SetStyleLookup(label, "LabelTableHeaderStyle");
      if (header.Section.empty())
        label->setText(ToQString(header.English));
      else
        BindUiText(label, header);
      x += cellWidth;
    }
    for (const char* cell : row.Cells) {
      // A null name leaves its column empty but still moves x on, which keeps the later cells in
      // their columns.
      if (cell)
        AddValueLabel(panel, cell, {x, y, cellWidth - 2, RowHeight - 2});
      x += cellWidth;
    }
    y += RowHeight;
  }
  return panel;
}

// The named children are bindings that RefreshSetIcons finds by name. The address, light button,
// communication status and breaker icons start hidden, and only RefreshSetIcons shows the last
// two.
QWidget* BuildSetItemWidget(const TModuleSet& set) {
  auto* item = new QWidget;
  SetStyleLookup(item, "ListItemModuleSetListStyle");
  auto add = [item](const char* name, QRect rect, const char* style) {
    auto* part = AddControl<QWidget>(item, name, rect);
    SetStyleLookup(part, style);
    return part;
  };
  QLabel* name = AddValueLabel(item, "name", {10, 8, 190, 24}, Qt::AlignLeft | Qt::AlignVCenter);
  SetStyleLookup(name, "LabelListItemStyle");
  name->setText(ToQString(set.GetName()));
  QLabel* address = AddValueLabel(item, "address", {10, 32, 60, 18}, Qt::AlignLeft | Qt::AlignVCenter);
  address->setText(QString::number(set.GetAddress()));
  address->hide();
  QLabel* arrow = AddLabel(item, "arrow", {222, 24, 20, 30}, TLabelLook().Aligned(Qt::AlignCenter));
  arrow->setText(QStringLiteral("›"));
  SetStyleLookup(arrow, "IconArrowStyle");
  add("lightbutton", {196, 28, 16, 16}, "IconLightStyle")->hide();
  QWidget* functions = add("functions", {10, 42, 150, 26}, "LayoutStyle");
  // x moves on by 26 for each icon, shown or not, so a hidden function icon leaves a gap in this
  // list item.
  int x = 0;
  auto icon = [&](const char* name, const char* style, bool shown) {
    // The icon is created under the item and then moved into "functions". setVisible comes last
    // because Qt hides a widget when it is reparented.
    QWidget* part = add(name, {x, 2, 22, 22}, style);
    part->setParent(functions);
    part->setGeometry(x, 2, 22, 22);
    part->setVisible(shown);
    x += 26;
  };
  // The measure icon stands for either measures or counters.
  const bool measures = set.HasCapability(capability::Measures, 0xFFFF) || set.HasCapability(capability::Counters, 0xFFFF);
  icon("functionmeasure", "IconFunctionMeasure", measures);
  icon("functionstate", "IconFunctionState", set.HasCapability(capability::States, 0xFFFF));
  icon("functioncommand", "IconFunctionCommand", set.HasCapability(capability::Commands, 0xFFFF));
  icon("linked", "IconLinked", set.HasLinks());
  add("commstatus", {170, 44, 20, 20}, "IconCommunicationKo")->hide();
  add("breakerstate", {196, 44, 22, 22}, "IconBreakerOpened")->hide();
  return item;
}

// Reads back the pointer that InsertSetItem stored under Qt::UserRole. It gives null for a null
// item.
TModuleSet* SetOfItem(const QListWidgetItem* item) {
  return item ? static_cast<TModuleSet*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

void InsertSetItem(TListBox& box, QListWidgetItem* item, TModuleSet& set, QWidget* widget) {
  // The item keeps only the set's address and does not own it, so the set must outlive the item.
  item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(&set)));
  int index = 0;
  // The scan stops at the first item for which CompareSetsByAddress(existing, new) is not
  // negative. With addresses 3, 7 and 9 and a new 7, the index is 1, before the existing 7. Every
  // item already in the box must carry a set, because the result is dereferenced.
  for (; index < box.count(); ++index)
    if (CompareSetsByAddress(*SetOfItem(box.item(index)), set) >= 0)
      break;
  // Blocks the box's signals during the insert, so no change handler sees the item before its
  // widget is set.
  const QSignalBlocker blocker(&box);
  box.insertItem(index, item);
  box.setItemWidget(item, widget);
}

// The widget must have children named "commstatus" and "breakerstate", because both findChild
// results are used without a check.
void RefreshSetIcons(QWidget* itemWidget, const TModuleSet& set) {
  ShowCommStatusIcon(itemWidget->findChild<QWidget*>("commstatus"), set.GetCommStatus());

  // The last state that is set wins.
  struct TIcon {
    const char* Style;
    TUiText Hint;
  };
  static const TIcon Icons[] = {{"IconBreakerOpened", {"View", "BreakerStateOpenHint", "Breaker is open"}},
                                {"IconBreakerClosed", {"View", "BreakerStateClosedHint", "Breaker is closed"}},
                                {"IconBreakerTripped", {"View", "BreakerStateTrippedHint", "Breaker is tripped"}}};
  // Only a set with the breaker-state capability gets a state. Otherwise -1 hides the icon.
  const int state = set.HasCapability(capability::States, capability::BreakerState)
                        ? ThreeState(set, {"Opened", "Closed", "Tripped"})
                        : -1;
  QWidget* breaker = itemWidget->findChild<QWidget*>("breakerstate");
  breaker->setVisible(state >= 0);
  if (state >= 0)
    SetStyleLookup(breaker, Icons[state].Style);
  // The tooltip is cleared when the state is unknown, so a hint shown earlier does not linger.
  breaker->setToolTip(state >= 0 ? UiQString(Icons[state].Hint) : QString());
}

bool Counts(const TVariable* variable) {
  // A variable that is valid but whose last read failed does not count, so a stale value is
  // treated like a missing one.
  return variable && variable->CountsAsValid() && variable->GetReadState() != commstate::Failed;
}

const TVariable* Counting(const TModuleSet& set, const std::string& name) {
  const TVariable* variable = set.FindVariable(name);
  return Counts(variable) ? variable : nullptr;
}

std::string ShownValue(const TVariable& variable, std::string_view unit, std::string_view invalid) {
  // FormatValue puts one byte between a real's whole and its fraction.
  const QChar separator = UiDecimalSeparator();
  // FormatValue takes a single char, so a separator outside ASCII falls back to '.', while ',' is
  // passed as it is.
  return variable.FormatValue(unit, invalid, separator.unicode() < 0x80 ? static_cast<char>(separator.unicode()) : '.');
}

std::string ValueText(const TVariable* variable, std::string_view unit, const std::string& missing) {
  // Only a failed read or a missing variable gives `missing` directly. A variable that is not
  // valid still reaches FormatValue, with `missing` as its invalid text.
  return variable && variable->GetReadState() != commstate::Failed ? ShownValue(*variable, unit, missing) : missing;
}

int ThreeState(const TModuleSet& set, const std::array<const char*, 3>& names) {
  // Every name is checked and a later set bit overwrites an earlier one. With Opened and Tripped
  // both set, the result is 2.
  int state = -1;
  for (int i = 0; i < 3; ++i)
    if (const TVariable* variable = Counting(set, names[static_cast<size_t>(i)]); variable && variable->GetBit())
      state = i;
  return state;
}

std::string StateText(int state, const std::array<TUiText, 3>& texts) {
  // Any state outside 0 to 2, -1 included, gives the not-available text.
  return state >= 0 && state < 3 ? GetUiText(texts[static_cast<size_t>(state)])
                                 : GetUiText({"Common", "MeasureNotAvailable", "-"});
}

std::string PulseEnergyText(const TModuleSet& set, int k, uint32_t unitCount, const std::string& missing) {
  const std::string number = std::to_string(k);
  const TVariable* unit = Counting(set, "Unit " + number);
  const TVariable* weight = Counting(set, "Weight " + number);
  const TVariable* count = Counting(set, "Counter " + number);
  if (!unit || !weight || !count)
    return missing;
  const uint32_t code = unit->GetUnsigned(TVariable::AllBits);
  // With a counter of 1500 and a weight of 0.1, the energy is 150. With unit code 1 it is shown as
  // "150.00 kWh", using the language's decimal separator.
  const double energy = count->GetUnsigned(TVariable::AllBits) * weight->GetReal();
  if (code >= std::min(unitCount, ListPulseUnitCount) || !std::isfinite(energy))
    return missing;
  return ToStdString(FormatUiNumber(energy, 2)) + " " + PulseUnits[code];
}

void WriteCommand(TVariable& variable, uint8_t value) {
  // RunBlocking waits for the write. When it reports failure, the error box shows the variable's
  // write error as four hex digits.
  if (!RunBlocking([&variable, value] { return variable.WriteBit(value); }))
    Navigator().ErrorBox({"View", "CommandNotSent", "The command could not be sent to the module.\nError: %04X."},
                        variable.GetWriteError());
}

void WriteBreakerCommand(TModuleSet& set, const char* name) {
  TVariable* variable = set.FindVariable(name);
  if (!variable)
    return;
  const bool feedback = set.HasCapability(capability::States, capability::BreakerState);
  // With feedback the command is always written as 1. Without feedback it is written as the
  // inverse of the present bit, e.g. 0 when the output reads 1.
  WriteCommand(*variable, feedback ? 1 : !variable->GetBit());
}

void ToggleCommand(TModuleSet& set, const char* name) {
  // Nothing is written when the set has no variable of that name.
  if (TVariable* variable = set.FindVariable(name))
    WriteCommand(*variable, !variable->GetBit());
}

} // namespace viewbuild
