// The module list page's tables: the error table and the basic table on the import tab, the
// advanced table with its address spin boxes on the addressing tab, the result and firmware
// cells, and the firmware check that runs before the basic and advanced tables.
//
// Each table is built from the hidden template cells of its tab: a copy per cell, placed at
// the row's y; a multi-channel module's light and firmware cells span its channel rows, an
// adapter and the module behind it share one light and one address cell.
#include "pages/commissioning/ModList.h"

#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/RecursiveLock.h"
#include "shell/BlockingJob.h"
#include "shell/NumberInput.h"
#include "shellcore/GlobalRecords.h"
#include "shellcore/UiTextHandler.h"
#include "shell/MessageBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>

#include <array>
#include <map>

namespace {

// Indices into a tab's template cell array; the remaining columns (1 to 3) are used by number.
constexpr int ResultColumn = 5, FirmwareColumn = 6, AddressColumn = 4, LightColumn = 0;
// Side of every result and firmware icon; the result cell's layout is sized from it.
constexpr int IconSize = 16;
// The result code a result cell shows, and the model a name cell names, so that their texts
// follow a change of language.
constexpr char ResultCodeProperty[] = "ResultCode";
// Holds the model's address as a quintptr so ReapplyTableTexts can name the model again.
constexpr char ModelProperty[] = "Model";

// One row of the result-code table.
struct TResultCode {
  // These names are also the object names of the icon labels in a result cell, which SetResultCell
  // looks up.
  const char* Icon; // "iconok", "iconwarning" or "iconerror"
  QString Text;
  QString Hint;
};
// The table is indexed by check code, so it holds one row per code from 0 to fccSameAddressAsIntf.
constexpr int ResultCodeCount = fccSameAddressAsIntf + 1;

using TResultCodes = std::array<TResultCode, ResultCodeCount>;

// The result codes' texts in the current language.
TResultCodes BuildResultCodes() {
    // Each text and hint is looked up by its key, with the English given here as the fallback.
    auto row = [](const char* icon, const char* key, const char* text, const char* hintKey, const char* hint) {
      return TResultCode{icon, UiQString({"USB import", key, text}), UiQString({"USB import", hintKey, hint})};
    };
    const char* const warning = "iconwarning";
    const char* const error = "iconerror";
    // The rows must stay in check-code order, since a code is used directly as the index. Code 0
    // has an ok icon and no text or hint.
    return std::array<TResultCode, ResultCodeCount>{
        TResultCode{"iconok", {}, {}},
        row(warning, "InvalidRtc", "Invalid RTC", "InvalidRtcHint", "Internal clock is invalid."),
        row(warning, "DesyncRtc", "Desynchronized RTC", "DesyncRtcHint",
            "Internal clock is not synchronized with PC."),
        row(warning, "NotConfigured", "Configurable function", "NotConfiguredHint", "Configurable Universal module."),
        row(warning, "ObsoleteFw", "Firmware is obsolete", "ObsoleteFwHint",
            "Firmware of the module is obsolete, please upgrade it."),
        row(error, "InvalidAddress", "Invalid address", "InvalidAddressHint",
            "Module has not address. Set rotary switch to a position different from “0”."),
        row(error, "InvalidModel", "Invalid model", "InvalidModelHint", "Model not recognized."),
        row(error, "DuplicatedFunction", "Duplicated function", "DuplicatedFunctionHint",
            "Modules have the same address. Change position of the rotary switch."),
        row(error, "DuplicatedAddress", "Duplicated address", "DuplicatedAddressHint",
            "Modules have the same address. Change position of the rotary switch."),
        row(error, "InvalidFw", "Firmware is invalid", "InvalidFwHint",
            "Firmware of the module is invalid. Please restore it."),
        row(error, "IncompatibleFw", "Firmware has to be updated", "IncompatibleFwHint",
            "Firmware of the module is incompatible. Please upgrade it."),
        row(error, "UnmatchInMemory", "Unmatched module", "UnmatchInMemoryHint",
            "Module has not correspondence with project modules."),
        row(error, "UnmatchInField", "Unmatched module", "UnmatchInFieldHint",
            "Project module has not correspondence in field structure."),
        row(error, "RotarySet", "Rotary switch is set", "RotarySetHint",
            "Module has static address. Set rotary switch to position “0”."),
        row(error, "SameAddressAsIntf", "Same address as interface", "SameAddressAsIntfHint",
            "Module has the same address of interface. Change address."),
    };
}

// What a result cell shows for a device that the interface lists but that did not answer
// (TFieldStructureEntry::NotAnswering): no check code says it, and it is not a good result.
constexpr int NoAnswerResult = -2;
// Object name of the extra icon label that ResultCellLayout adds for this case.
constexpr char NoAnswerIcon[] = "iconnoanswer";

// The result a row shows: the entry's check code, unless the device did not answer and no
// error is found with it.
int ShownResult(const TFieldStructureEntry& entry) {
  // A device that did not answer shows the no-answer result only while its own code is not an
  // error. Example: NotAnswering with a warning code shows −2; NotAnswering with an error code
  // keeps the error.
  return entry.NotAnswering && entry.CheckCode < FirstFieldErrorCode ? NoAnswerResult : entry.CheckCode;
}

// Built on each call, so it is always in the current language without any cache.
TResultCode NoAnswerRow() {
  return {NoAnswerIcon, UiQString({"USB import", "NoAnswer", "Does not answer"}),
          UiQString({"USB import", "NoAnswerHint",
                     "The interface lists the module, but the module does not answer. Check its supply and its "
                     "connection to the bus, then press “Refresh”."})};
}

// Built on first use in each language, and again after the language changed.
const TResultCodes& ResultCodes() {
  // A default-built array has a null Icon in row 0, which marks the table as not yet built. A
  // different language id rebuilds it.
  static std::string language;
  static TResultCodes codes;
  if (!codes[0].Icon || language != UiTextHandler().GetLanguageId()) {
    language = UiTextHandler().GetLanguageId();
    codes = BuildResultCodes();
  }
  return codes;
}


// Drawn once per style and kept in Qt's pixmap cache: a table shows three icons in every
// result cell, and the style looks each one up in the icon theme's folders anew.
QPixmap IconPixmap(const char* icon) {
  // Any name other than ok or warning gets the critical icon.
  const QStyle::StandardPixmap kind = qstrcmp(icon, "iconok") == 0        ? QStyle::SP_DialogApplyButton
                                      : qstrcmp(icon, "iconwarning") == 0 ? QStyle::SP_MessageBoxWarning
                                                                          : QStyle::SP_MessageBoxCritical;
  QStyle* style = QApplication::style();
  // The key includes the style's address, so another application style is drawn and cached anew.
  const QString key = QStringLiteral("ovra-modlist-icon-%1-%2").arg(kind).arg(reinterpret_cast<quintptr>(style));
  QPixmap pixmap;
  // On a cache miss, or after the cache evicted the entry, the icon is drawn again and stored.
  if (!QPixmapCache::find(key, &pixmap)) {
    pixmap = style->standardIcon(kind).pixmap(IconSize, IconSize);
    QPixmapCache::insert(key, pixmap);
  }
  return pixmap;
}

// The objects of a result cell's style, made on the cell's first use: the three icons, the
// text and the link, side by side in "layout".
QWidget* ResultCellLayout(QLabel* cell) {
  // An existing layout is returned, so calling SetResultCell again on the same cell does not stack
  // new widgets.
  if (auto* layout = cell->findChild<QWidget*>("layout", Qt::FindDirectChildrenOnly))
    return layout;
  auto* layout = new QWidget(cell);
  layout->setObjectName("layout");
  auto* row = new QHBoxLayout(layout);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  // The three result icons are created in this order, which fixes their places in the row.
  for (const char* icon : {"iconok", "iconwarning", "iconerror"}) {
    auto* label = new QLabel(layout);
    label->setObjectName(icon);
    label->setPixmap(IconPixmap(icon));
    label->setFixedSize(IconSize, IconSize);
    row->addWidget(label);
  }
  for (const char* name : {"text", "link"}) {
    auto* label = new TDataLabel(layout);
    label->setObjectName(name);
    label->setFont(cell->font());
    row->addWidget(label);
  }
  // A failed exchange looks as it does on the other pages.
  auto* noAnswer = new QLabel(layout);
  noAnswer->setObjectName(NoAnswerIcon);
  SetStyleLookup(noAnswer, "IconCommunicationKo");
  noAnswer->setFixedSize(IconSize, IconSize);
  noAnswer->hide();
  // Inserted at position 3, after the three result icons and before the text, giving the order ok,
  // warning, error, no-answer, text, link.
  row->insertWidget(3, noAnswer);
  layout->show();
  return layout;
}

// Empty for a null model, which SetCellText shows as "-".
QString DisplayName(const TModuleModel* model) { return model ? ToQString(model->GetDisplayName()) : QString(); }

// A cell's text, "-" for none. A text longer than the cell's contents (clear of the action
// button a cell may hold: its contents margin) is cut with an ellipsis and shown whole in the
// hint.
void SetCellText(QLabel* cell, const QString& text) {
  // The old hint is cleared first, so a cell that used to hold a longer text keeps no stale hint.
  cell->setToolTip(QString());
  // 4 px are kept spare inside the contents rect, whose right margin AddActionButton may have
  // widened.
  SetElidedText(cell, text.isEmpty() ? QStringLiteral("-") : text, cell->contentsRect().width() - 4);
}

// Names the model in a table cell; the cell keeps the model to name it again in another
// language.
void SetModelCell(QLabel* cell, const TModuleModel* model) {
  // Only the model's address is kept; CellModel turns it back into a pointer.
  cell->setProperty(ModelProperty, QVariant::fromValue(reinterpret_cast<quintptr>(model)));
  SetCellText(cell, DisplayName(model));
}

const TModuleModel* CellModel(const QLabel* cell) {
  // A cell without the property gives 0, which is a null model.
  return reinterpret_cast<const TModuleModel*>(cell->property(ModelProperty).value<quintptr>());
}

// The code column: the device's own text, else its model's catalogue name.
QString CodeText(const TFieldStructureEntry& entry) {
  // The device's own text wins, even when it differs from the model's catalogue name.
  if (!entry.Text.empty())
    return ToQString(entry.Text);
  return entry.Model ? ToQString(entry.Model->Name) : QString();
}

// A null model has no features, so rows without a recognised model get neither a light box nor a
// spin box.
bool HasFeature(const TModuleModel* model, uint32_t flag) { return model && (model->GetFeatureFlags() & flag) != 0; }

QString Number(int value) { return QString::number(value); }

// How many rows an entry's light, address and firmware cells span; 0: the row has none.
struct TRowSpans {
  // Each span defaults to one row, which a plain single-channel, unpaired device keeps.
  int Light = 1;
  int Address = 1;
  int Firmware = 1;
};

// Example: a 4-channel module's channel-1 entry gets light and firmware spans of 4, and its
// channels 2 to 4 get 0, so one cell covers all four rows. A pair's first entry (PairNext set)
// gets light and address spans of 2; its second entry gets 0. The pair rule comes second and
// overrides the light span from the channel rule.
TRowSpans SpansOf(const TFieldStructureEntry& entry) {
  TRowSpans spans;
  if (entry.Channel == 1 && entry.Model)
    spans.Light = spans.Firmware = entry.Model->GetChannelCount();
  else if (entry.Channel >= 2)
    spans.Light = spans.Firmware = 0;
  if (entry.PairNext >= 0)
    spans.Light = spans.Address = 2;
  else if (entry.PairPrev >= 0)
    spans.Light = spans.Address = 0;
  return spans;
}

// The model name of a configurable universal module. Through the cell's own style sheet, which
// the page's style sheet does not override when it polishes the cell.
void SetItalic(QLabel* cell) { cell->setStyleSheet(QStringLiteral("font-style: italic;")); }

// Every row has the light template cell's height.
int RowHeight(const QLabel* const* templates) { return templates[LightColumn]->height(); }

// The id of the device whose address an address box shows: a table built after a read again
// finds what the user left unconfirmed in the old one by it, whatever rows the read moved.
constexpr char EntryIdProperty[] = "EntryId";
// Who put a message in the hint line: the address boxes.
constexpr int AddressBoxHint = 1;

// An address limited to the range that the user has not confirmed: the address and why.
struct TUnconfirmedLimit {
  // The value that was limited and the text explaining why, kept so MarkUnconfirmedLimit can show
  // it again.
  int Value;
  TUiTextWriter Reason;
};

// Read from the old table before RemoveTable frees its boxes, and keyed by device id, because a
// rebuilt table may place the device in another row.
std::map<uint64_t, TUnconfirmedLimit> UnconfirmedLimits(const QWidget* panel) {
  std::map<uint64_t, TUnconfirmedLimit> limits;
  for (const QSpinBox* spinBox : panel->findChildren<QSpinBox*>())
    if (HoldsUnconfirmedLimit(spinBox))
      limits[spinBox->property(EntryIdProperty).toULongLong()] = {spinBox->value(), NumberReason(spinBox)};
  return limits;
}

} // namespace

// Tab 0 is the import panel; any other value is the addressing panel.
QWidget* TModuleListForm::TablePanel(int tab) const { return tab == 0 ? UsbImportTablePanel : UsbAddressingTablePanel; }

// FirmwareCheckBoxes is emptied first, because those boxes live in cells removed here. Template
// cells are hidden, so IsShown excludes them and they survive. Spare rows exist only on the
// addressing tab.
void TModuleListForm::RemoveTable(int tab) {
  FirmwareCheckBoxes.clear();
  QWidget* panel = TablePanel(tab);
  for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const bool cell = qobject_cast<QLabel*>(child) && StyleLookup(child).startsWith(QLatin1String("LabelTableCell")) &&
                      IsShown(child);
    const bool spareRow = tab == 1 && child->objectName().startsWith(QLatin1String("UsbAddressingRow"));
    // Taken out of the panel at once, freed later: the control that asked for the new table
    // (an action button in a cell) may still be in its own click.
    if (cell || spareRow) {
      // Reparenting at once means findChildren on the panel no longer returns the widget, even
      // before deleteLater frees it.
      child->hide();
      child->setParent(nullptr);
      child->deleteLater();
    }
  }
}

// Each cell is a fresh copy of its column's template: same parent, x, width, font, alignment,
// style and hint. Its height is the template's times the rows it spans. Example: a span of 3 with
// 24-px templates makes a 72-px cell.
QLabel* TModuleListForm::PlaceCell(int tab, int column, int y, int rows, const QString& text) {
  const QLabel* const* templates = tab == 0 ? UsbImportTemplateCells : UsbAddressingTemplateCells;
  const QLabel* source = templates[column];
  auto* cell = new TDataLabel(source->parentWidget());
  cell->setAlignment(source->alignment());
  cell->setFont(source->font());
  cell->setGeometry(source->x(), y, source->width(), source->height() * rows);
  SetStyleLookup(cell, StyleLookup(source).toLatin1().constData());
  cell->setToolTip(source->toolTip());
  cell->setWordWrap(source->wordWrap());
  // A result cell's style draws its own objects, never the cell's text.
  if (column != ResultColumn)
    SetCellText(cell, text);
  cell->show();
  return cell;
}

// Sets the panel's height to the rows' bottom and stretches every result-column cell to fill the
// width left of the firmware column. Example: panel 800, result x 500, firmware 100 gives 800 −
// 500 − 2 − 100 = 198.
void TModuleListForm::SizeTable(int tab, int y) {
  QWidget* panel = TablePanel(tab);
  panel->resize(panel->width(), y + 2);
  const QLabel* const* templates = tab == 0 ? UsbImportTemplateCells : UsbAddressingTemplateCells;
  const int resultX = templates[ResultColumn]->x();
  const int width = panel->width() - resultX - 2 - templates[FirmwareColumn]->width();
  for (QLabel* cell : panel->findChildren<QLabel*>())
    if (cell->x() == resultX && StyleLookup(cell).startsWith(QLatin1String("LabelTableCell")))
      cell->resize(width, cell->height());
}

// Codes inside the table use their row. −2 uses the no-answer row, and any other code uses an
// empty row with the error icon. Which icon label is visible follows the code's range: 0 ok, from
// 1 below FirstFieldErrorCode warning, FirstFieldErrorCode and above error.
void TModuleListForm::SetResultCell(QLabel* cell, int code) {
  static const TResultCode unknown{"iconerror", {}, {}};
  const TResultCode noAnswerRow = code == NoAnswerResult ? NoAnswerRow() : unknown;
  const TResultCode& row =
      code >= 0 && code < ResultCodeCount ? ResultCodes()[static_cast<size_t>(code)] : noAnswerRow;
  QWidget* layout = ResultCellLayout(cell);
  auto* link = layout->findChild<QLabel*>("link");
  auto* text = layout->findChild<QLabel*>("text");
  // The table has no links: the link stays hidden.
  link->clear();
  link->hide();
  const bool warning = code >= 1 && code < FirstFieldErrorCode;
  const bool error = code >= FirstFieldErrorCode;
  const bool noAnswer = code == NoAnswerResult;
  layout->findChild<QLabel*>("iconwarning")->setVisible(warning);
  layout->findChild<QLabel*>("iconerror")->setVisible(error);
  layout->findChild<QLabel*>(NoAnswerIcon)->setVisible(noAnswer);
  layout->findChild<QLabel*>("iconok")->setVisible(!warning && !error && !noAnswer);
  text->setText(row.Text);
  text->setVisible(!row.Text.isEmpty());
  cell->setToolTip(row.Hint);
  // The code is stored so ReapplyTableTexts can rebuild the text in a new language.
  cell->setProperty(ResultCodeProperty, code);
  // The layout is just wide enough for the icon plus any text. Example: text with a 80-px size
  // hint gives 16 + 4 + 80 = 100.
  int width = IconSize;
  if (!row.Text.isEmpty())
    width += 4 + text->sizeHint().width();
  // Centred vertically, 1 px higher and 2 px taller than the icon, and 4 px in from the left.
  layout->setGeometry(4, (cell->height() - IconSize) / 2 - 1, width, IconSize + 2);
}

// After a change of language, walks every label and button of the page. Result cells and model
// cells are rewritten from their stored code or model, and action buttons get their hints again.
void TModuleListForm::ReapplyTableTexts() {
  for (QLabel* cell : findChildren<QLabel*>()) {
    if (const QVariant code = cell->property(ResultCodeProperty); code.isValid())
      SetResultCell(cell, code.toInt());
    if (cell->property(ModelProperty).isValid())
      SetModelCell(cell, CellModel(cell));
  }
  for (QPushButton* button : findChildren<QPushButton*>())
    if (button->property(ClockButtonProperty).isValid())
      ApplyActionButtonHint(button);
}

void TModuleListForm::WriteErrorTexts(int errorCount, bool basic, bool import) {
  // "module" or "modules" is chosen by whether the count is exactly 1.
  UsbImportResultLabel1->setText(ToQString(FormatUiText(
      {"USB import", "FoundErrors", "Found:\n%d %s with error"}, errorCount,
      errorCount == 1 ? GetUiText({"USB import", "OneModule", "module"}) : GetUiText({"USB import", "MoreModules", "modules"}))));
  const char* const basicText =
      "One or more modules have not been recognized or have rotary switch set to position “0”. Please disconnect "
      "unrecognized modules, change rotary switch position and press “Refresh”.";
  const char* const advancedText =
      "One or more modules have not been recognized or have rotary switch set to a position different from “0”. "
      "Please disconnect unrecognized modules, change rotary switch position and press “Refresh”.";
  // The key depends on both the addressing mode and import versus export; the English fallback
  // depends only on the mode.
  UsbImportResultLabel2->setText(
      basic ? UiQString({"USB import", import ? "ImportResultBasicErr" : "ExportResultBasicErr", basicText})
            : UiQString({"USB import", import ? "ImportResultAdvancedErr" : "ExportResultAdvancedErr", advancedText}));
  UsbImportTitleLabel->setText(
      UiQString({"USB import", basic ? "TableTitleBasicErr" : "TableTitleAdvancedErr", "Found errors"}));
}

// The writer is kept per tab so WriteResultTexts can write the texts again later, for example in
// another language, without the table being rebuilt.
void TModuleListForm::ShowResultTexts(int tab, std::function<void()> write) {
  ResultTexts[tab] = std::move(write);
  WriteResultTexts(tab);
}

void TModuleListForm::WriteResultTexts(int tab) {
  // A tab that never showed results has no writer and is left alone.
  if (!ResultTexts[tab])
    return;
  ResultTexts[tab]();
  FitInstructionArea(tab);
}

// Lists only the entries whose check code is not fccNone, and leaves the firmware, continue and
// upgrade controls disabled. The Advanced and Basic buttons are swapped so that only the other
// mode's button shows.
void TModuleListForm::ShowErrorTable(int errorCount) {
  TabControl->SetItemIndex(0);
  const bool basic = BasicAddressing == 1;
  const bool import = Mode == ModeImport;
  ShowResultTexts(0, [this, errorCount, basic, import] { WriteErrorTexts(errorCount, basic, import); });

  UsbImportTablePanel->show();
  RemoveTable(0);
  const int rowHeight = RowHeight(UsbImportTemplateCells);
  int y = UsbImportTemplateCells[0]->y();
  for (const TFieldStructureEntry& entry : FieldStructure.Entries) {
    if (entry.CheckCode == fccNone)
      continue;
    PlaceCell(0, 0, y, 1, {});
    PlaceCell(0, 1, y, 1, CodeText(entry));
    QLabel* name = PlaceCell(0, 2, y, 1, {});
    SetModelCell(name, entry.Model);
    if (entry.SwitchFlag && entry.Model)
      SetItalic(name);
    PlaceCell(0, 3, y, 1, ToQString(FormatModuleId(entry.Id)));
    // An invalid-address code or address 0 shows "-" instead of a number.
    const bool noAddress = entry.CheckCode == fccInvalidAddress || entry.Address == 0;
    PlaceCell(0, AddressColumn, y, 1, noAddress ? QString() : Number(entry.Address));
    SetResultCell(PlaceCell(0, ResultColumn, y, 1, {}), ShownResult(entry));
    PlaceCell(0, FirmwareColumn, y, 1, {});
    y += rowHeight;
  }
  SizeTable(0, y);

  UsbImportAllFirmwareCheckBox->setEnabled(false);
  UsbImportAllFirmwareCheckBox->setCheckState(Qt::Unchecked);
  UsbImportContinueButton->setEnabled(false);
  UsbImportAdvancedButton->setVisible(basic);
  UsbImportBasicButton->setVisible(!basic);
  UsbImportFirmwareButton->setEnabled(false);
}

// Captured when a table is shown and kept by the text writer, so texts written later still
// describe that read.
TModuleListForm::TFoundCounts TModuleListForm::FoundCounts() const {
  return {FieldStructure.Count(), FieldStructure.SetCount, FieldStructure.UpgradableCount != 0, Mode == ModeImport};
}

// Devices includes the interface, so the module count is one less. Example: 5 devices in 2 sets
// gives "2 groups - 4 modules". No devices gives an empty text.
QString TModuleListForm::FoundModulesText(const TFoundCounts& found) {
  if (found.Devices == 0)
    return {};
  const int sets = found.Sets;
  const int modules = static_cast<int>(found.Devices) - 1;
  return ToQString(FormatUiText(
      {"USB import", "FoundModules", "Found:\n%d %s - %d %s"}, sets,
      sets == 1 ? GetUiText({"USB import", "OneSet", "group"}) : GetUiText({"USB import", "MoreSets", "groups"}),
      modules,
      modules == 1 ? GetUiText({"USB import", "OneModule", "module"}) : GetUiText({"USB import", "MoreModules", "modules"})));
}

// Empty when nothing can be upgraded here. Otherwise it starts with a blank line so it stands as
// its own paragraph under the instruction.
QString TModuleListForm::FirmwareSentence(const TFoundCounts& found) {
  if (!found.Upgradable)
    return {};
  return "\n\n" + UiQString({"USB import", found.Import ? "ImportResultFwUpgrade" : "ExportResultFwUpgrade",
                             "One or more modules run obsolete firmware, press “FW upgrade” to up to date to the "
                             "latest version."});
}

// The box is centred by its indicator width, not its full width, and no wider than the indicator.
// Example: a 40-px cell with a 13-px indicator puts it at x = 13. Its initial state comes from
// LitLeds, keyed by device id, so a lit LED stays shown after a rebuild that moves rows.
TCheckBox* TModuleListForm::AddLightCheckBox(int tab, QLabel* cell, int tag) {
  const TCheckBox* source = tab == 0 ? UsbImportLightTemplateCheckBox : UsbAddressingLightTemplateCheckBox;
  auto* box = new TCheckBox(cell);
  // Centred by its indicator, the part that is drawn.
  const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
  box->setGeometry((cell->width() - indicator) / 2, (cell->height() - source->height()) / 2,
                   std::min(indicator, source->width()), source->height());
  SetStyleLookup(box, StyleLookup(source).toLatin1().constData());
  box->setToolTip(source->toolTip());
  box->setProperty("Tag", tag);
  box->setAutoFillBackground(true);
  // The page sets the state once the request succeeded.
  box->AutoToggle = false;
  box->OnClick = [this, box] { UsbImportAddressingLightCheckBoxClick(box); };
  if (tag >= 0 && static_cast<size_t>(tag) < FieldStructure.Entries.size())
    box->setChecked(LitLeds.count(FieldStructure.Entries[static_cast<size_t>(tag)].Id) > 0);
  box->show();
  return box;
}

// Because the box did not toggle on click, the wanted state is the opposite of what it shows. On a
// non-zero result nothing changes, neither the box nor LitLeds.
void TModuleListForm::UsbImportAddressingLightCheckBoxClick(TCheckBox* box) {
  const int index = box->property("Tag").toInt();
  if (index < 0 || static_cast<size_t>(index) >= FieldStructure.Entries.size())
    return;
  const TFieldStructureEntry& entry = FieldStructure.Entries[static_cast<size_t>(index)];
  const bool on = !box->isChecked();
  // The values are copied into locals before the blocking job that reads them runs.
  const uint8_t address = entry.Address;
  const auto objectCode = static_cast<uint16_t>(entry.ObjectCode);
  const std::string port = global::Preferences().ComPort;
  const uint64_t id = entry.Id;
  if (RunBlocking([&] { return ModuleSets().LightDiagnosticLed(address, objectCode, on, port); }) != 0)
    return;
  box->setChecked(on);
  if (on)
    LitLeds.insert(id);
  else
    LitLeds.erase(id);
}

// Does nothing for an index outside the structure or an entry with no versions, which leaves the
// cell blank. Otherwise the hint lists each version, and the style, icon and check box are chosen
// from the flags CheckFirmware set.
void TModuleListForm::SetFirmwareCell(int index, QLabel* cell) {
  if (index < 0 || static_cast<size_t>(index) >= FieldStructure.Entries.size())
    return;
  const TFieldStructureEntry& entry = FieldStructure.Entries[static_cast<size_t>(index)];
  if (entry.VersionCount == 0)
    return;
  cell->clear();
  std::string hint = GetUiText({"USB import", "FirmwareList1", "Module firmware"});
  bool upgradable = false, usb = false, assistance = false;
  // Capped at MaxVersions so the Versions array is not read past its end.
  const uint32_t count = std::min<uint32_t>(entry.VersionCount, TFieldStructureEntry::MaxVersions);
  for (uint32_t p = 0; p < count; ++p) {
    const TFieldVersionRecord& record = entry.Versions[p];
    hint += "\n" +
            FormatUiText({"USB import", "FirmwareList2", "• [<b>FW%d</b>] current version: <b>%s</b>"},
                         static_cast<int>(p + 1), FormatFirmwareVersion(record.FirmwareVersion)) +
            " ";
    const TModuleModel::TFirmware* package =
        entry.Model ? entry.Model->FindPackageFirmware(static_cast<uint8_t>(record.PartId)) : nullptr;
    // Only UpgradableHere makes the cell upgradable from this page; UpgradableByUsb instead marks
    // it as needing a cable.
    if (record.Flags & (TFieldVersionRecord::UpgradableHere | TFieldVersionRecord::UpgradableByUsb)) {
      hint += FormatUiText({"USB import", "FirmwareList2Outdated", "<c=red>upgradable to: <b>%s</b></c>"},
                           FormatFirmwareVersion(package ? package->Version : 0));
      upgradable = upgradable || (record.Flags & TFieldVersionRecord::UpgradableHere) != 0;
      usb = usb || (record.Flags & TFieldVersionRecord::UpgradableByUsb) != 0;
    } else if (record.Flags & TFieldVersionRecord::ByAssistance) {
      assistance = true;
    } else if (record.Flags & TFieldVersionRecord::PackageNotNewer) {
      hint += GetUiText({"USB import", "FirmwareList2Updated", "<c=green>updated</c>"});
    }
  }
  // The assistance line wins over the USB line; only one of them is added.
  if (assistance)
    hint += "\n" + GetUiText({"USB import", "FirmwareList2CallTa",
                              "<c=blue>To upgrade this device please call technical assistance</c>"});
  else if (usb)
    hint += "\n" + GetUiText({"USB import", "FirmwareList2UseUsb",
                              "<c=blue>To upgrade this device please connect it using USB cable</c>"});
  const QString text = ToQString(hint);
  cell->setToolTip(text);

  // The choices are: marked for assistance or USB gives the Ko style with an error icon and no
  // box; nothing upgradable gives the Ok style with an ok icon; upgradable and unmarked gives the
  // warning style and icon only for entry 0, while other entries get only the check box.
  const bool marked = assistance || usb;
  const char* icon = nullptr;
  if (!upgradable || marked) {
    SetStyleLookup(cell, marked ? "LabelTableCellKoStyle" : "LabelTableCellOkStyle");
    icon = marked ? "iconerror" : "iconok";
  } else if (index == 0) {
    SetStyleLookup(cell, "LabelTableCellWarningStyle");
    icon = "iconwarning";
  }
  if (icon) {
    // The cell's style objects: "icon" in "layout", which is as wide as the icon.
    auto* layout = new QWidget(cell);
    layout->setObjectName("layout");
    auto* iconLabel = new QLabel(layout);
    iconLabel->setObjectName("icon");
    iconLabel->setPixmap(IconPixmap(icon));
    iconLabel->setGeometry(0, 0, IconSize, IconSize);
    const bool withBox = upgradable && !marked;
    // Next to a check box the icon sits 4 px from the left; on its own it is centred in the cell.
    const int x = withBox ? 4 : (cell->width() - IconSize) / 2;
    // Centred vertically within one row, so in a cell spanning several channels it stays level
    // with the first.
    layout->setGeometry(x, (RowHeight(UsbImportTemplateCells) - IconSize) / 2, IconSize, IconSize);
    if (withBox)
      iconLabel->setToolTip(UiQString({"USB import", "FirmwareWarning", "It is recommended to upgrade the firmware"}));
    else
      layout->setAttribute(Qt::WA_TransparentForMouseEvents); // the cell shows its hint
    layout->show();
  }
  if (upgradable && !marked)
    AddFirmwareCheckBox(cell, index, text);
}

// The template is chosen by the addressing mode, not by a tab. The name is the template's with
// "Template" removed plus the tag; for example "…FirmwareTemplateCheckBox" with tag 3 becomes
// "…FirmwareCheckBox3". The box starts checked, matching the fully checked all box that
// SetFirmwareControls sets.
TCheckBox* TModuleListForm::AddFirmwareCheckBox(QLabel* cell, int tag, const QString& hint) {
  const TCheckBox* source = BasicAddressing == 1 ? UsbImportFirmwareTemplateCheckBox : UsbAddressingFirmwareTemplateCheckBox;
  auto* box = new TCheckBox(cell);
  box->setObjectName(source->objectName().replace(QLatin1String("Template"), QString()) + QString::number(tag));
  // Centred in the first row of the cell; beside the icon of a cell that shows one.
  const bool icon = cell->findChild<QWidget*>("layout") != nullptr;
  // Next to an icon the box goes 6 px from the right edge; without one it is centred.
  const int x = icon ? cell->width() - source->width() - 6 : (cell->width() - source->width()) / 2;
  box->setGeometry(x, source->y(), source->width(), source->height());
  box->setChecked(true);
  box->setToolTip(hint);
  box->setProperty("Tag", tag);
  // Any toggle recounts all module boxes to update the all box and the upgrade button.
  connect(box, &QCheckBox::toggled, this,
          [this] { RunUserHandler([this] { UsbImportAddressingFirmwareCheckBoxChange(); }); });
  box->show();
  // Listed so the all box and the upgrade button see it; RemoveTable empties the list.
  FirmwareCheckBoxes.push_back(box);
  return box;
}

// The box copies the template's range and step, centred in the address cell, without step buttons.
QSpinBox* TModuleListForm::AddAddressSpinBox(QLabel* cell, size_t index) {
  const QSpinBox* source = UsbAddressingTemplateSpinBox;
  auto* spinBox = new TIntSpinBox(cell);
  spinBox->setGeometry((cell->width() - source->width()) / 2, (cell->height() - source->height()) / 2,
                       source->width(), source->height());
  spinBox->setFont(source->font());
  spinBox->setRange(source->minimum(), source->maximum());
  spinBox->setSingleStep(source->singleStep());
  spinBox->setAlignment(Qt::AlignCenter);
  spinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
  const TFieldStructureEntry& entry = FieldStructure.Entries[index];
  // The address the device is to get: its own, or the one the user typed before a read again.
  spinBox->setValue(entry.NewAddress);
  spinBox->setProperty("Tag", static_cast<int>(index));
  spinBox->setProperty(EntryIdProperty, QVariant::fromValue<qulonglong>(entry.Id));
  // 1 marks an address the program preprogrammed; UsbAddressingSpinBoxApplyResource highlights it.
  spinBox->setProperty("TagObject", ModuleSets().IsPreprogrammed(entry.Id) ? 1 : 0);
  UsbAddressingSpinBoxApplyResource(spinBox);
  // Every change of value, and every keystroke, also one that leaves no number (which the
  // spin box itself does not report), and the end of an edit that marked the box.
  const auto changed = [this, spinBox] {
    RunUserHandler([this, spinBox] { UsbAddressingSpinBoxesChangeTracking(spinBox); });
  };
  connect(spinBox, &QSpinBox::textChanged, this, changed);
  // The inner line edit reports every keystroke, including text that is no number, which the spin
  // box's own signal does not.
  connect(spinBox->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, changed);
  // What the box refused or limited is said as it is left, and stays said while it is marked.
  spinBox->OnNotice = [this, changed](const TUiTextWriter& reason) {
    Hint.Warn(reason, false, AddressBoxHint);
    changed();
  };
  spinBox->show();
  return spinBox;
}

bool TModuleListForm::AddressBoxesAllowContinue() {
  return NumberBoxesAllowSave(UsbAddressingTablePanel, Hint, AddressBoxHint);
}

// Only preprogrammed addresses get the highlight; other boxes keep the page's style.
void TModuleListForm::UsbAddressingSpinBoxApplyResource(QSpinBox* spinBox) {
  // The highlighted addresses: those the program preprogrammed.
  if (spinBox->property("TagObject").toInt() != 0)
    spinBox->setStyleSheet(QStringLiteral("QSpinBox { background-color: #FF7A0E; }"));
}

// Text that is not a whole number above 0 and up to the box's maximum disables Continue and leaves
// NewAddress unchanged. A valid value, for example "12", becomes the entry's NewAddress and, for a
// pair, its partner's too. The advanced checks then run again without auto-continue.
void TModuleListForm::UsbAddressingSpinBoxesChangeTracking(QSpinBox* spinBox) {
  // The text as the language writes a whole number: "1.5" is no address, not 15.
  const std::optional<double> number = ParseUiNumber(spinBox->text(), true);
  if (!number || *number <= 0 || *number > spinBox->maximum()) {
    UsbAddressingContinueButton->setEnabled(false);
    return;
  }
  const int value = static_cast<int>(*number);
  const int index = spinBox->property("Tag").toInt();
  if (index < 0 || static_cast<size_t>(index) >= FieldStructure.Entries.size())
    return;
  TFieldStructureEntry& entry = FieldStructure.Entries[static_cast<size_t>(index)];
  entry.NewAddress = static_cast<uint8_t>(value);
  // The partner's address cell has span 0, so this box is the only place its address can be typed.
  if (entry.PairNext >= 0 && static_cast<size_t>(entry.PairNext) < FieldStructure.Entries.size())
    FieldStructure.Entries[static_cast<size_t>(entry.PairNext)].NewAddress = static_cast<uint8_t>(value);
  UpdateAdvancedResults(false);
}

// Builds one row of either table. Spanned columns are placed only on the row that starts the span.
// The advanced table names its result, name and firmware cells by row so UpdateAdvancedResults can
// find them again.
void TModuleListForm::PlaceEntryRow(int tab, size_t index, int y) {
  const bool advanced = tab == 1;
  const TFieldStructureEntry& entry = FieldStructure.Entries[index];
  const TRowSpans spans = SpansOf(entry);
  const QString row = Number(static_cast<int>(index));
  // The entry that answers for the device in the light and firmware columns.
  const int answering = advanced ? static_cast<int>(index) : entry.ListIndex;

  if (spans.Light > 0) {
    QLabel* light = PlaceCell(tab, LightColumn, y, spans.Light, {});
    if (answering >= 0 && HasFeature(entry.Model, feature::DiagnosticLed))
      AddLightCheckBox(tab, light, answering);
  }
  PlaceCell(tab, 1, y, 1, CodeText(entry));
  // Universal modules (and in the advanced table the interface) show the model they will get.
  const bool newModel = advanced ? entry.SwitchFlag || index == 0
                                 : entry.SwitchFlag || entry.CheckCode == fccInvalidRtc ||
                                       entry.CheckCode == fccDesyncRtc;
  QLabel* name = PlaceCell(tab, 2, y, 1, {});
  SetModelCell(name, newModel ? entry.NewModel : entry.Model);
  if (entry.SwitchFlag)
    SetItalic(name);
  // A universal module gets the "..." configure button. The interface, when it shows its new
  // model, gets the clock button instead, since clock is !SwitchFlag.
  if (entry.SwitchFlag || (newModel && index == 0))
    AddActionButton(tab, name, static_cast<int>(index), !entry.SwitchFlag);
  PlaceCell(tab, 3, y, 1, ToQString(FormatModuleId(entry.Id)));
  if (spans.Address > 0) {
    // A spin box is placed only in the advanced table and only when the model supports it: the
    // interface needs AddressWhenConnected, other devices AddressOnBus. Otherwise the current
    // address is shown as text.
    const bool spinBox = advanced && HasFeature(entry.Model, index == 0 ? feature::AddressWhenConnected
                                                                        : feature::AddressOnBus);
    QLabel* address = PlaceCell(tab, AddressColumn, y, spans.Address, spinBox ? QString() : Number(entry.Address));
    if (spinBox)
      AddAddressSpinBox(address, index);
  }
  QLabel* result = PlaceCell(tab, ResultColumn, y, 1, {});
  // Advanced result cells are filled later by UpdateAdvancedResults, which finds them by this
  // name.
  if (advanced)
    result->setObjectName("UsbAddressingErrorLabel" + row);
  else
    SetResultCell(result, ShownResult(entry));
  if (spans.Firmware > 0) {
    QLabel* firmware = PlaceCell(tab, FirmwareColumn, y, spans.Firmware, {});
    if (answering >= 0)
      SetFirmwareCell(answering, firmware);
    if (advanced)
      firmware->setObjectName("UsbAddressingFirmwareLabel" + row);
  }
  if (advanced)
    name->setObjectName("UsbAddressingModelNameLabel" + row);
}

// A project module with no device in the field: only its code, name, set address and an unmatched
// result are shown. Its light, id and firmware cells stay empty.
void TModuleListForm::PlaceProjectModuleRow(const TModule& module, int y) {
  const TModuleModel* model = module.GetModel();
  PlaceCell(0, LightColumn, y, 1, {});
  PlaceCell(0, 1, y, 1, model ? ToQString(model->Name) : QString());
  SetModelCell(PlaceCell(0, 2, y, 1, {}), model);
  PlaceCell(0, 3, y, 1, {});
  PlaceCell(0, AddressColumn, y, 1, Number(module.GetSetAddress()));
  SetResultCell(PlaceCell(0, ResultColumn, y, 1, {}), fccUnmatchInField);
  PlaceCell(0, FirmwareColumn, y, 1, {});
}

// Outcome 1 means the check found errors. A count of at most one device means only the interface
// answered.
void TModuleListForm::WriteBasicTexts(int outcome, const TFoundCounts& found) {
  const bool import = found.Import;
  UsbImportResultLabel1->setText(FoundModulesText(found));
  QString instruction;
  if (found.Devices <= 1)
    instruction = UiQString({"USB import", import ? "ImportResultNoModules" : "ExportResultNoModules",
                             "No modules found. Press “Refresh” to retry."});
  else if (outcome == 1)
    instruction = import ? UiQString({"USB import", "ImportResultBasicKo",
                                      "Press “Continue” to import structure ignoring faulty modules or press "
                                      "“Refresh” to retry."})
                         : UiQString({"USB import", "ExportResultBasicKo", "Press “Refresh” to retry."});
  else
    instruction = import ? UiQString({"USB import", "ImportResultBasicOk",
                                      "Press “Continue” to import structure or press “Refresh” to retry."})
                         : UiQString({"USB import", "ExportResultBasicOk",
                                      "Press “Continue” to export project data or press “Refresh” to retry."});
  UsbImportResultLabel2->setText(instruction + FirmwareSentence(found));
  UsbImportTitleLabel->setText(UiQString({"USB import", "TableTitleBasic", "Found modules"}));
}

// Example: autoContinue on, 3 devices, outcome 2 in ModeOnlineNoExport gives true; the same in any
// other mode gives false. A structure holding only the interface never goes on by itself.
bool TModuleListForm::ContinuesOnItsOwn(int outcome, bool autoContinue) const {
  return autoContinue && FieldStructure.Count() > 1 && (outcome == 0 || (outcome == 2 && Mode == ModeOnlineNoExport));
}

// When the check lets the page go on by itself, the table is not built at all. Otherwise it shows
// every entry, then each project module with no device, below them.
int TModuleListForm::ShowBasicTable(bool autoContinue) {
  std::vector<TModule*> unmatched;
  const bool import = Mode == ModeImport;
  // Unmatched project modules are collected only outside import mode.
  const int d = ModuleSets().CheckStructureBasic(FieldStructure, import ? nullptr : &unmatched);
  if (ContinuesOnItsOwn(d, autoContinue)) {
    UsbImportContinueButtonClick(nullptr);
    return TableContinued;
  }
  TabControl->SetItemIndex(0);
  ShowResultTexts(0, [this, d, found = FoundCounts()] { WriteBasicTexts(d, found); });

  UsbImportTablePanel->setVisible(FieldStructure.Count() > 0);
  RemoveTable(0);
  const int rowHeight = RowHeight(UsbImportTemplateCells);
  int y = UsbImportTemplateCells[0]->y();
  // y moves on in the loop header, so after the loop it is the top of the first unmatched row.
  for (size_t i = 0; i < FieldStructure.Entries.size(); ++i, y += rowHeight)
    PlaceEntryRow(0, i, y);
  for (const TModule* module : unmatched) {
    PlaceProjectModuleRow(*module, y);
    y += rowHeight;
  }
  SizeTable(0, y);

  SetFirmwareControls(0);
  // Import needs more than one usable entry; the other modes only refuse outcome 1.
  UsbImportContinueButton->setEnabled(import ? FieldStructure.UsableCount > 1 : d != 1);
  UsbImportAdvancedButton->show();
  UsbImportBasicButton->hide();
  return d == 1 ? TableErrors : TableOk;
}

// Puts one hidden row under the table for each module of the project, numbered across all sets.
// The sets and each set's modules are read under their locks. ShowUnmatchedModules shows as many
// of these rows as it needs.
void TModuleListForm::PlaceSpareRows(int y) {
  TModuleSets& project = ModuleSets();
  const TReadLock lock(project.GetLock());
  int k = 0;
  const int rowHeight = RowHeight(UsbAddressingTemplateCells);
  for (const auto& set : project.GetSets()) {
    const TReadLock setLock(set->GetLock());
    for (size_t m = 0; m < set->GetModules().size(); ++m, ++k, y += rowHeight) {
      auto* row = new QWidget(UsbAddressingTablePanel);
      row->setObjectName("UsbAddressingRow" + Number(k));
      row->setGeometry(0, y, UsbAddressingTableLayout->width(), UsbAddressingTableLayout->height());
      // A null name leaves that column's cell unnamed, so ShowUnmatchedModules does not fill it.
      static const char* const names[TableColumns] = {nullptr, "UsbAddressingModelNoLabel",
                                                      "UsbAddressingModelNameLabel", nullptr,
                                                      "UsbAddressingAddressLabel", "UsbAddressingErrorLabel", nullptr};
      for (int c = 0; c < TableColumns; ++c) {
        // The cell is placed from its template and then moved into the row at y 0, keeping the
        // template's x.
        QLabel* cell = PlaceCell(1, c, 0, 1, {});
        cell->setParent(row);
        cell->move(cell->x(), 0);
        cell->clear();
        if (names[c])
          cell->setObjectName(QLatin1String(names[c]) + Number(k));
        cell->show();
      }
      row->hide();
    }
  }
}

// The firmware is checked before the rows are built, because SetFirmwareCell reads the flags it
// sets. Unconfirmed limits are read before RemoveTable frees the old boxes.
int TModuleListForm::ShowAdvancedTable(bool autoContinue) {
  CheckFirmware();
  TabControl->SetItemIndex(1);
  UsbAddressingTablePanel->setVisible(FieldStructure.Count() > 0);
  const std::map<uint64_t, TUnconfirmedLimit> limits = UnconfirmedLimits(UsbAddressingTablePanel);
  RemoveTable(1);
  const int rowHeight = RowHeight(UsbAddressingTemplateCells);
  int y = UsbAddressingTemplateCells[0]->y();
  for (size_t i = 0; i < FieldStructure.Entries.size(); ++i, y += rowHeight)
    PlaceEntryRow(1, i, y);
  // A typed address that was limited to the range and that the read again kept (see
  // RereadFieldStructure) stays unconfirmed in the new table: Continue still asks first.
  for (auto* spinBox : UsbAddressingTablePanel->findChildren<QSpinBox*>()) {
    const int index = spinBox->property("Tag").toInt();
    if (index < 0 || static_cast<size_t>(index) >= FieldStructure.Entries.size())
      continue;
    const TFieldStructureEntry& entry = FieldStructure.Entries[static_cast<size_t>(index)];
    const auto limit = limits.find(entry.Id);
    // A limit carries over only while the device still has a typed address that differs from its
    // own and equals the limited value.
    if (limit != limits.end() && entry.NewAddress != entry.Address && limit->second.Value == entry.NewAddress)
      MarkUnconfirmedLimit(spinBox, limit->second.Reason);
  }
  SizeTable(1, y);
  // Spare rows are needed only where UpdateAdvancedResults collects unmatched project modules,
  // which is outside import.
  if (Mode != ModeImport)
    PlaceSpareRows(y);
  SetFirmwareControls(1);
  return UpdateAdvancedResults(autoContinue);
}

// Fills the first spare rows, one per unmatched module, and hides the rest. If there are more
// modules than rows, the extra modules are not shown.
void TModuleListForm::ShowUnmatchedModules(const std::vector<TModule*>& unmatched) {
  QWidget* panel = UsbAddressingTablePanel;
  size_t k = 0;
  for (; k < unmatched.size(); ++k) {
    auto* row = panel->findChild<QWidget*>("UsbAddressingRow" + Number(static_cast<int>(k)),
                                           Qt::FindDirectChildrenOnly);
    if (!row)
      break;
    const TModule& module = *unmatched[k];
    const QString n = Number(static_cast<int>(k));
    row->show();
    const TModuleModel* model = module.GetModel();
    SetCellText(row->findChild<QLabel*>("UsbAddressingModelNoLabel" + n), model ? ToQString(model->Name) : QString());
    SetModelCell(row->findChild<QLabel*>("UsbAddressingModelNameLabel" + n), model);
    SetCellText(row->findChild<QLabel*>("UsbAddressingAddressLabel" + n), Number(module.GetSetAddress()));
    SetResultCell(row->findChild<QLabel*>("UsbAddressingErrorLabel" + n), fccUnmatchInField);
  }
  for (;; ++k) {
    auto* row = panel->findChild<QWidget*>("UsbAddressingRow" + Number(static_cast<int>(k)),
                                           Qt::FindDirectChildrenOnly);
    if (!row)
      break;
    row->hide();
  }
}

// Runs the advanced check again and, unless the page goes on by itself, writes each row's result
// and new model through the cells' object names. Only the interface's clock button is shown or
// hidden here.
int TModuleListForm::UpdateAdvancedResults(bool autoContinue) {
  std::vector<TModule*> unmatched;
  const bool import = Mode == ModeImport;
  const int b = ModuleSets().CheckStructureAdvanced(FieldStructure, import ? nullptr : &unmatched);
  if (ContinuesOnItsOwn(b, autoContinue)) {
    UsbAddressingContinueButtonClick(nullptr);
    return TableContinued;
  }
  QWidget* panel = UsbAddressingTablePanel;
  for (size_t i = 0; i < FieldStructure.Entries.size(); ++i) {
    const TFieldStructureEntry& entry = FieldStructure.Entries[i];
    const QString row = Number(static_cast<int>(i));
    if (auto* result = panel->findChild<QLabel*>("UsbAddressingErrorLabel" + row, Qt::FindDirectChildrenOnly))
      SetResultCell(result, ShownResult(entry));
    if (auto* name = panel->findChild<QLabel*>("UsbAddressingModelNameLabel" + row, Qt::FindDirectChildrenOnly)) {
      SetModelCell(name, entry.NewModel);
      // The interface's clock button, while its clock needs setting.
      if (auto* clock = i == 0 ? name->findChild<QPushButton*>("UsbAddressingActionButton0") : nullptr)
        clock->setVisible(entry.CheckCode == fccInvalidRtc || entry.CheckCode == fccDesyncRtc);
    }
  }
  ShowUnmatchedModules(unmatched);

  // The panel's height follows the lowest shown result cell or spare row, so hidden spare rows
  // take no space. It is never shorter than the table's top.
  int bottom = 0;
  for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!IsShown(child))
      continue;
    const bool resultCell = child->objectName().startsWith(QLatin1String("UsbAddressingErrorLabel"));
    const bool spareRow = child->objectName().startsWith(QLatin1String("UsbAddressingRow"));
    if (resultCell || spareRow)
      bottom = std::max(bottom, child->y() + child->height());
  }
  panel->resize(panel->width(), std::max(bottom, UsbAddressingTemplateCells[0]->y()) + 2);

  ShowResultTexts(1, [this, b, found = FoundCounts()] { WriteAdvancedTexts(b, found); });
  // An address box marked as not a number shows its last good address, not what was typed.
  const bool boxesAllow = AddressBoxesAllowContinue();
  const bool allowed = FieldStructure.Count() > 1 && b != 1 && boxesAllow;
  UsbAddressingContinueButton->setEnabled(allowed);
  // TableOk only when Continue was enabled.
  return allowed ? TableOk : TableErrors;
}

// Outcome 1 means the check found errors, as in WriteBasicTexts.
void TModuleListForm::WriteAdvancedTexts(int outcome, const TFoundCounts& found) {
  const bool import = found.Import;
  UsbAddressingTitleLabel->setText(UiQString({"USB import", "TableTitleAdvanced", "Found modules"}));
  UsbAddressingResultLabel1->setText(FoundModulesText(found));
  QString instruction;
  if (found.Devices <= 1)
    instruction = UiQString({"USB import", import ? "ImportResultNoModules" : "ExportResultNoModules",
                             "No modules found. Press “Refresh” to retry."});
  else if (outcome == 1)
    instruction = UiQString({"USB import", import ? "ImportResultAdvancedKo" : "ExportResultAdvancedKo",
                             "Group modules in sets assigning the same address.\nPress “Refresh” to retry."});
  else
    instruction = import ? UiQString({"USB import", "ImportResultAdvancedOk",
                                      "Group modules in sets assigning the same address.\nPress “Continue” to save "
                                      "address in modules and import structure."})
                         : UiQString({"USB import", "ExportResultAdvancedOk",
                                      "Group modules in sets assigning the same address.\nPress “Continue” to save "
                                      "address in modules and export project data."});
  UsbAddressingResultLabel2->setText(instruction + FirmwareSentence(found));
}

// Reads the devices' firmware versions and recomputes every version's flags and the upgradable
// count. It then reads the DIP switches and sets each entry's ListIndex.
void TModuleListForm::CheckFirmware() {
  const std::string port = global::Preferences().ComPort;
  RunBlocking([&] { return ModuleSets().GetFieldVersions(FieldStructure, port); });
  FieldStructure.UpgradableCount = 0;
  const bool force = global::Preferences().ForceFwUpgrade;
  std::vector<TFieldStructureEntry>& entries = FieldStructure.Entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    TFieldStructureEntry& entry = entries[i];
    const TModuleModel* model = entry.Model;
    for (uint32_t v = 0; v < entry.VersionCount && v < TFieldStructureEntry::MaxVersions; ++v) {
      TFieldVersionRecord& record = entry.Versions[v];
      // Flags are rebuilt from nothing on each call, so none from an earlier read remain.
      uint32_t flags = record.FirmwareVersion != 0 ? TFieldVersionRecord::FirmwarePresent : 0;
      if (model) {
        const auto part = static_cast<uint8_t>(record.PartId);
        if (!model->CheckMinimumFirmware(part, record.FirmwareVersion))
          flags |= TFieldVersionRecord::BelowMinimum;
        // A negative value means the package has no firmware for the part; 1 means it is not
        // newer; any other value is taken as newer.
        const int package = model->CheckPackageFirmware(part, record.FirmwareVersion);
        if (package >= 0)
          flags |= TFieldVersionRecord::PackageKnown |
                   (package == 1 ? TFieldVersionRecord::PackageNotNewer : TFieldVersionRecord::PackageNewer);
        // With the force preference, any known package counts as wanted.
        const bool wanted = (flags & TFieldVersionRecord::PackageNewer) != 0 || force;
        const bool known = (flags & TFieldVersionRecord::PackageKnown) != 0;
        const uint32_t features = model->GetFeatureFlags();
        // The interface is upgraded when connected; other devices on the bus.
        const uint32_t here = i == 0 ? feature::UpgradeWhenConnected : feature::UpgradeOnBus;
        if (known && wanted && (features & here))
          flags |= TFieldVersionRecord::UpgradableHere;
        // A bus device whose model can only be upgraded when connected is marked for a USB cable.
        if (known && wanted && i != 0 && (features & feature::UpgradeWhenConnected))
          flags |= TFieldVersionRecord::UpgradableByUsb;
        if (features & feature::UpgradeByAssistance)
          flags |= TFieldVersionRecord::ByAssistance;
      }
      record.Flags = flags;
      // Only versions upgradable here are counted; SetFirmwareControls reads the count.
      if (flags & TFieldVersionRecord::UpgradableHere)
        ++FieldStructure.UpgradableCount;
    }
  }
  RunBlocking([&] { return ModuleSets().GetFieldDipSwitches(FieldStructure, port); });

  // An entry that is not selectable first gets −1. A channel-1 entry (or any channel entry with a
  // model) then takes the first selectable entry among its channel rows. Example: i = 3, channel 1
  // of a 4-channel model gives last = min(size − 1, 6), searching 3 to 6. Entries with Channel
  // below 1 or no model keep what they had.
  for (size_t i = 0; i < entries.size(); ++i) {
    TFieldStructureEntry& entry = entries[i];
    if (!entry.Selectable)
      entry.ListIndex = -1;
    if (entry.Channel < 1 || !entry.Model)
      continue;
    // The max with 0 keeps last at i when the channel number exceeds the model's channel count.
    const size_t last = std::min(entries.size() - 1, i + static_cast<size_t>(std::max(
                                                             0, entry.Model->GetChannelCount() - entry.Channel)));
    for (size_t j = i; j <= last; ++j)
      if (entries[j].Selectable) {
        entry.ListIndex = static_cast<int32_t>(j);
        break;
      }
  }
}
