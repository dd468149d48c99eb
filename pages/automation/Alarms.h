#pragma once
// The alarms page: the alarm table that the communication interface keeps, up to 20 records,
// each with the date and time of the alarm, the module set it concerns and a description. The
// page reads the table when it is shown, on Refresh and 3 s after the end of each read while it
// stays visible. It writes nothing; it reads the project only to name each record's set and,
// for an alarm raised by a push-and-link automation, to show the message given to it.
//
// The table (input registers 0x2500 to 0x2563 at the interface's address) holds 20 records of
// 5 registers, each register high byte first: year - 2000 (128: a free record) and month; day
// and hour; minute and second; the set's Modbus address and the alarm kind; the alarm code.
#include "shell/BlockingJob.h"
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QFrame;
class QPushButton;
class QScrollArea;
class TModuleSet;

// One shown record: the texts of its four cells.
struct TAlarmRow {
  std::string DateTime;
  std::string SetName;
  std::string SetAddress;
  std::string Description;
  bool operator==(const TAlarmRow&) const = default;
};

// The texts of kind 5 codes 1 to 6: the interface's own diagnostics.
using TAlarmDiagnostics = std::array<std::string, 6>;
TAlarmDiagnostics AlarmDiagnosticTexts();

// The rows of a table of `count` registers: one per record that is not free, in table order.
// Only whole records that the registers hold are read, at most 20.
std::vector<TAlarmRow> DecodeAlarmTable(const uint16_t* registers, size_t count, const TAlarmDiagnostics& diagnostics);

// The description of a record: a diagnostic of the interface; else the message of the
// automation of the set whose trigger is an inputs module or a meter and whose trigger address
// is the code; else the text of section "Alarms" whose key is "KK_0xCCCC" (kind and code),
// "KK:0xCCCC" when there is none.
std::string AlarmDescription(const TModuleSet* set, uint8_t kind, uint16_t code, const TAlarmDiagnostics& diagnostics);

// The date and time of a record as the user's locale writes them (short date, time with
// seconds); "-" when they are no valid date and time.
std::string AlarmDateTimeText(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

class TAlarmsForm : public TPageForm {
public:
  static constexpr int UpdateIntervalMs = 3000;
  static constexpr const char* CellStyle = "LabelTableCellStyle";

  TAlarmsForm();

  void FormShow() override;
  // Reads the table and shows it; after a failed read the rows of the last read stay.
  void RefreshButtonClick();
  // Refreshes while the page is shown; otherwise stops the timer.
  void UpdateTimerTimer();

  // The cells of the last read, row by row (four a row).
  std::vector<QLabel*> Cells() const;

  QPushButton* RefreshButton;
  QScrollArea* UsbErrorsScrollBox;
  QFrame* TablePanel;
  QLabel* TableTitleLabel;
  QLabel* TitleDateTimeLabel;
  QLabel* TitleSetNameLabel;
  QLabel* TitleSetAddressLabel;
  QLabel* TitleDescriptionLabel;
  TPageTimer* UpdateTimer;

protected:
  void ApplyUiTexts() override;
  // The menu page, on the tab it was left on.
  void ShowBackPage() override;

private:
  // Shows the rows of the alarm registers read last (none before the first read).
  void ShowReadRows();

  std::vector<uint16_t> ReadRegisters;
};

inline TAlarmsForm& AlarmsForm() { return TProcessWide<TAlarmsForm>::Get(); }
