#include "pages/automation/Alarms.h"

#include "common/Calendar.h"
#include "common/TextFormat.h"
#include "field/ModelTypes.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/RecursiveLock.h"
#include "shellcore/GlobalRecords.h"
#include "shell/ExceptionGuard.h"
#include "shell/ResultBox.h"
#include "shell/Navigator.h"
#include "shell/NumberInput.h"

#include <QDate>
#include <QFrame>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTime>

#include <algorithm>

namespace {

constexpr const char* Section = "Alarms";
constexpr size_t RecordCount = 20;
constexpr size_t RecordWords = 5;
constexpr uint8_t EmptyRecord = 128;
constexpr uint8_t DiagnosticKind = 5;
// The set address of an alarm that concerns no set.
constexpr uint8_t NoSetAddress = 254;

constexpr int TablePanelWidth = 830;
constexpr int TitleTop = 28, RowHeight = 27, CellIndent = 6;

uint8_t High(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
uint8_t Low(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }

// An inputs module or a meter: the trigger types whose automations carry an alarm message.
bool HasAlarmMessages(int32_t modelType) { return modelType == 22 || IsMeterModelType(modelType); }

// The long time pattern of the locale without its time zone: the time as the clock shows it.
QString TimeWithSecondsPattern(const QLocale& locale) {
  const QString pattern = locale.timeFormat(QLocale::LongFormat);
  QString result;
  bool quoted = false;
  for (const QChar c : pattern) {
    if (c == QLatin1Char('\''))
      quoted = !quoted;
    if (quoted || c != QLatin1Char('t'))
      result += c;
  }
  return result.trimmed();
}

// The formats of dates and times: the user's own when they are of the language in use, else
// that language's.
QLocale DateLocale() {
  const QLocale system;
  const QLocale language = UiLocale();
  return system.language() == language.language() ? system : language;
}

QLabel* AddTitle(QWidget* panel, const char* name, int left, int width) {
  auto* label = new QLabel(panel);
  label->setObjectName(name);
  label->setGeometry(left, TitleTop, width, RowHeight);
  SetStyleLookup(label, "LabelTableTitle2Style");
  QFont font = label->font();
  font.setBold(true);
  // The size of the other pages' table titles.
  font.setPixelSize(12);
  label->setFont(font);
  label->setIndent(CellIndent);
  return label;
}

// A text longer than its cell ends in "…" and shows whole in the cell's tool tip.
void SetCellText(QLabel* cell, const QString& text) {
  if (!SetElidedText(cell, text, cell->width() - 2 * CellIndent))
    cell->setToolTip(QString());
}

} // namespace

TAlarmDiagnostics AlarmDiagnosticTexts() {
  return {GetUiText({Section, "DuplicatedObject", "Wrong configuration (duplicated object)"}),
          GetUiText({Section, "InconsistentAddressing", "Wrong configuration (inconsistent addressing)"}),
          GetUiText({Section, "NoCommunication", "No communication"}),
          GetUiText({Section, "DuplicatedFunction", "Duplicated function"}),
          GetUiText({Section, "TooManyDevices", "Maximum device number exceeded"}),
          GetUiText({Section, "BrokenLink", "Broken link"})};
}

std::string AlarmDateTimeText(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
  if (!calendar::IsValidDate(year, month, day) || !calendar::IsValidTimeOfDay(hour, minute, second))
    return "-";
  const QLocale locale = DateLocale();
  const QString text = locale.toString(QDate(year, month, day), QLocale::ShortFormat) + QLatin1Char(' ') +
                       locale.toString(QTime(hour, minute, second), TimeWithSecondsPattern(locale));
  return ToStdString(text);
}

std::string AlarmDescription(const TModuleSet* set, uint8_t kind, uint16_t code, const TAlarmDiagnostics& diagnostics) {
  if (kind == DiagnosticKind && code >= 1 && code <= diagnostics.size())
    return diagnostics[code - 1];
  if (set) {
    const TReadLock lock(set->GetLock());
    for (const auto& module : set->GetModules()) {
      if (!HasAlarmMessages(module->GetModelType()))
        continue;
      // Only the automations this module triggers carry its message; where it is the action
      // the message is the trigger's.
      for (const TModulesLink* link : module->GetLinks())
        if (link->Trigger == module.get() && link->TriggerAddress == code)
          return module->GetTag("Event " + std::to_string(link->TriggerIndex) + " Tag");
    }
  }
  const std::string text = FormatText("%02X:0x%04X", static_cast<unsigned>(kind), static_cast<unsigned>(code));
  std::string key = text;
  std::replace(key.begin(), key.end(), ':', '_');
  return GetUiText({Section, key, text});
}

std::vector<TAlarmRow> DecodeAlarmTable(const uint16_t* registers, size_t count, const TAlarmDiagnostics& diagnostics) {
  std::vector<TAlarmRow> rows;
  const size_t records = std::min(RecordCount, count / RecordWords);
  const TModuleSets& project = ModuleSets();
  for (size_t k = 0; k < records; ++k) {
    const uint16_t* r = registers + k * RecordWords;
    if (High(r[0]) == EmptyRecord)
      continue;
    const uint8_t address = High(r[3]);
    const TModuleSet* set = project.GetSetByAddress(address);
    TAlarmRow row;
    row.DateTime = AlarmDateTimeText(2000 + High(r[0]), Low(r[0]), High(r[1]), Low(r[1]), High(r[2]), Low(r[2]));
    row.SetName = set ? set->GetName() : "-";
    row.SetAddress = address == NoSetAddress ? "-" : std::to_string(address);
    row.Description = AlarmDescription(set, Low(r[3]), r[4], diagnostics);
    rows.push_back(std::move(row));
  }
  return rows;
}

TAlarmsForm::TAlarmsForm() : TPageForm("AlarmsForm") {
  QWidget* root = Root();
  RefreshButton = AddPushButton(root, "RefreshButton", {735, 563, 105, 30});

  UsbErrorsScrollBox = new QScrollArea(root);
  UsbErrorsScrollBox->setObjectName("UsbErrorsScrollBox");
  UsbErrorsScrollBox->setGeometry(20, 120, 850, 435);
  UsbErrorsScrollBox->setFrameShape(QFrame::NoFrame);
  UsbErrorsScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  UsbErrorsScrollBox->setWidgetResizable(false);
  // The page's background shows around the table.
  UsbErrorsScrollBox->viewport()->setAutoFillBackground(false);

  TablePanel = new QFrame;
  TablePanel->setObjectName("TablePanel");
  SetStyleLookup(TablePanel, "PanelTableStyle");
  TablePanel->resize(TablePanelWidth, TitleTop + RowHeight + 2);
  TableTitleLabel = new QLabel(TablePanel);
  TableTitleLabel->setObjectName("TableTitleLabel");
  TableTitleLabel->setGeometry(0, 0, TablePanelWidth, 26);
  SetStyleLookup(TableTitleLabel, "LabelTableTitle1Style");
  TableTitleLabel->setIndent(8);
  QFont titleFont = TableTitleLabel->font();
  titleFont.setBold(true);
  TableTitleLabel->setFont(titleFont);
  // Wide enough for the titles of every sample language and a date with seconds; the
  // description takes the rest of the panel.
  TitleDateTimeLabel = AddTitle(TablePanel, "TitleDateTimeLabel", 2, 170);
  TitleSetNameLabel = AddTitle(TablePanel, "TitleSetNameLabel", 172, 165);
  TitleSetAddressLabel = AddTitle(TablePanel, "TitleSetAddressLabel", 337, 150);
  TitleDescriptionLabel = AddTitle(TablePanel, "TitleDescriptionLabel", 487, TablePanelWidth - 487 - 2);
  UsbErrorsScrollBox->setWidget(TablePanel);

  UpdateTimer = new TPageTimer(this, UpdateIntervalMs, [this] { UpdateTimerTimer(); });
  connect(RefreshButton, &QPushButton::clicked, this, Guarded([this] { RefreshButtonClick(); }));
  ApplyUiTexts();
}

void TAlarmsForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  HeaderTitleLabel->setText(UiQString({Section, "HeaderTitle", "Errors"}));
  TableTitleLabel->setText(UiQString({Section, "TableTitle", "Errors detected"}));
  TitleDateTimeLabel->setText(UiQString({Section, "TableTitleDateTime", "Date and time"}));
  TitleSetNameLabel->setText(UiQString({Section, "TableTitleSetName", "Set name"}));
  TitleSetAddressLabel->setText(UiQString({Section, "TableTitleSetAddress", "Set address"}));
  TitleDescriptionLabel->setText(UiQString({Section, "TableTitleDescription", "Description"}));
  RefreshButton->setText(UiQString({Section, "RefreshButton", "Refresh"}));
  // The rows already shown, in the new language.
  if (!ReadRegisters.empty())
    ShowReadRows();
}

void TAlarmsForm::FormShow() { RefreshButtonClick(); }

void TAlarmsForm::ShowBackPage() { Navigator().Pages().ReturnToMenuPage(); }

void TAlarmsForm::UpdateTimerTimer() {
  if (IsShown(this))
    RefreshButtonClick();
  else
    UpdateTimer->Stop();
}

void TAlarmsForm::RefreshButtonClick() {
  // The next read comes a whole interval after this one ended, also after an error box.
  UpdateTimer->Stop();
  uint16_t registers[TModuleSets::AlarmRegisterCount] = {};
  const std::string port = global::Preferences().ComPort;
  const TFieldJobResult result = RunBlocking([&] { return ModuleSets().GetFieldAlarms(registers, port); });
  if (result) {
    ResultErrorBox({Section, "CommunicationError", "Unable to read alarms from interface.\nError: %04X-%04X"}, result);
  } else {
    ReadRegisters.assign(std::begin(registers), std::end(registers));
    ShowReadRows();
  }
  UpdateTimer->Start();
}

std::vector<QLabel*> TAlarmsForm::Cells() const {
  std::vector<QLabel*> cells;
  for (QObject* child : TablePanel->children())
    if (auto* label = qobject_cast<QLabel*>(child); label && StyleLookup(label) == QLatin1String(CellStyle))
      cells.push_back(label);
  return cells;
}

void TAlarmsForm::ShowReadRows() {
  const std::vector<TAlarmRow> rows = DecodeAlarmTable(ReadRegisters.data(), ReadRegisters.size(), AlarmDiagnosticTexts());
  for (QLabel* cell : Cells())
    delete cell;
  const QLabel* titles[] = {TitleDateTimeLabel, TitleSetNameLabel, TitleSetAddressLabel, TitleDescriptionLabel};
  // The family and size of the titles (the style may have given the size in pixels).
  QFont cellFont = TitleDateTimeLabel->font();
  cellFont.setBold(false);
  int y = TitleDateTimeLabel->geometry().bottom() + 1;
  for (const TAlarmRow& row : rows) {
    const std::string* texts[] = {&row.DateTime, &row.SetName, &row.SetAddress, &row.Description};
    for (int c = 0; c < 4; ++c) {
      auto* cell = new TDataLabel(TablePanel);
      cell->setObjectName("Cell");
      SetStyleLookup(cell, CellStyle);
      cell->setGeometry(titles[c]->x(), y, titles[c]->width(), titles[c]->height());
      // After the style has been applied, which would put the panel's font back.
      cell->ensurePolished();
      cell->setFont(cellFont);
      cell->setIndent(CellIndent);
      SetCellText(cell, ToQString(*texts[c]));
      cell->show();
    }
    y += TitleDateTimeLabel->height();
  }
  TablePanel->resize(TablePanel->width(), y + 2);
  // The description column reaches the panel's right edge.
  for (QObject* child : TablePanel->children())
    if (auto* label = qobject_cast<QLabel*>(child); label && label->x() == TitleDescriptionLabel->x())
      label->resize(TablePanel->width() - label->x() - 2, label->height());
  TablePanel->update();
}
