/*
 * Models the communication interface and its modules, and encodes what the interface reports about
 * them. The interface keeps a clock in holding registers 144–146, a byte per field with the year
 * as an offset from 2000. RunClock moves that clock forward by the time elapsed since SetClock or
 * the last run. Alarms fill fixed records of input registers, each slot free while its first
 * word's high byte is the empty marker. The configuration table is one record per device,
 * interface first, and the link table is pairs of 8-byte ids. SampleInstallation builds a ready
 * interface with three modules for tests.
 */
#include "tools/fieldsim/Installation.h"

#include "common/Calendar.h"

namespace fieldsim {
namespace {

// A value of `valueWords` words behind its word count `words`, most significant first; the
// words beyond the value's own come first with every bit set.
void AppendWords(TBytes& table, uint64_t value, int valueWords, uint8_t words) {
  // Example: value 0x4001 with valueWords 2 and words 3 gives count 3, then FFFF 0000 4001. With
  // words below valueWords, the value's high words are left out.
  table.push_back(words);
  for (int w = words - 1; w >= 0; --w)
    AppendWord(table, w < valueWords ? static_cast<uint16_t>(value >> (16 * w)) : 0xFFFF);
}

void AppendRecord(TBytes& table, const TSimDevice& device) {
  table.push_back(device.ConfigCode);
  table.push_back(device.RotaryAddress);
  table.push_back(device.Address);
  // An explicit word count wins; otherwise a code above 16 bits takes two words.
  const uint8_t objectCodeWords = device.ObjectCodeWords ? device.ObjectCodeWords : device.ObjectCode > 0xFFFF ? 2 : 1;
  AppendWords(table, device.ObjectCode, 2, objectCodeWords);
  // Text is counted in words, rounded up, and an odd length is padded with a zero byte: "ABC"
  // gives count 2 and bytes A B C 0.
  size_t textWords = (device.Text.size() + 1) / 2;
  table.push_back(static_cast<uint8_t>(textWords));
  table.insert(table.end(), device.Text.begin(), device.Text.end());
  if (device.Text.size() % 2)
    table.push_back(0);
  // The id takes four words unless IdWords says otherwise.
  AppendWords(table, device.Id, 4, device.IdWords ? device.IdWords : 4);
}

} // namespace

TSimInterfaceDevice::TSimInterfaceDevice() {
  Map.HoldingRegisters[144] = 0x1904; // 2025-04
  Map.HoldingRegisters[145] = 0x1909; // 25th, 09 h
  Map.HoldingRegisters[146] = 0x1F00; // 31 min 00 s
  // Every alarm slot starts empty, so AddAlarm fills from the first record.
  ClearAlarms();
}

void TSimInterfaceDevice::ClearAlarms() {
  // Only each record's first word carries the empty marker, in its high byte; the other words are
  // zeroed.
  for (uint16_t r = 0; r < TSimAlarm::Records * TSimAlarm::RecordWords; ++r)
    Map.InputRegisters[static_cast<uint16_t>(TSimAlarm::FirstRegister + r)] =
        r % TSimAlarm::RecordWords == 0 ? TSimAlarm::EmptyMarker << 8 : 0;
}

bool TSimInterfaceDevice::AddAlarm(const TSimAlarm& alarm) {
  auto word = [](unsigned high, unsigned low) { return static_cast<uint16_t>((high & 0xFF) << 8 | (low & 0xFF)); };
  for (uint16_t k = 0; k < TSimAlarm::Records; ++k) {
    const auto first = static_cast<uint16_t>(TSimAlarm::FirstRegister + k * TSimAlarm::RecordWords);
    // A slot is taken only when empty, so records fill in order and existing alarms are never
    // overwritten.
    if (Map.InputRegisters[first] >> 8 != TSimAlarm::EmptyMarker)
      continue;
    const uint16_t words[TSimAlarm::RecordWords] = {
        word(alarm.Year - 2000u, alarm.Month), word(alarm.Day, alarm.Hour), word(alarm.Minute, alarm.Second),
        word(alarm.SetAddress, alarm.Kind), alarm.Code};
    for (uint16_t w = 0; w < TSimAlarm::RecordWords; ++w)
      Map.InputRegisters[static_cast<uint16_t>(first + w)] = words[w];
    return true;
  }
  return false;
}

void TSimInterfaceDevice::SetClock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                                   uint8_t second) {
  Map.HoldingRegisters[144] = static_cast<uint16_t>((year - 2000) << 8 | month);
  Map.HoldingRegisters[145] = static_cast<uint16_t>(day << 8 | hour);
  Map.HoldingRegisters[146] = static_cast<uint16_t>(minute << 8 | second);
  // Restarts the elapsed count, so a following RunClock adds only time passed since this set.
  ClockSetAt = std::chrono::steady_clock::now();
}

void TSimInterfaceDevice::RunClock() {
  auto now = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - ClockSetAt).count();
  // Under a whole second nothing changes; the fraction still counts, since ClockSetAt is not
  // moved.
  if (elapsed <= 0)
    return;
  uint16_t& yearMonth = Map.HoldingRegisters[144];
  uint16_t& dayHour = Map.HoldingRegisters[145];
  uint16_t& minuteSecond = Map.HoldingRegisters[146];
  int32_t year = 2000 + (yearMonth >> 8), month = yearMonth & 0xFF, day = dayHour >> 8, hour = dayHour & 0xFF;
  int32_t minute = minuteSecond >> 8, second = minuteSecond & 0xFF;
  // Invalid register contents leave the clock and ClockSetAt as they are, so elapsed time keeps
  // accumulating until the registers hold a valid time.
  if (!calendar::IsValidDate(year, month, day) || !calendar::IsValidTimeOfDay(hour, minute, second))
    return;
  // Example: 23:59:30 plus 45 s gives 00:00:15 on the following day, with month and year carried
  // by the day count.
  int64_t seconds = ((calendar::DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second + elapsed;
  calendar::CivilFromDays(seconds / 86400, year, month, day);
  int64_t ofDay = seconds % 86400;
  yearMonth = static_cast<uint16_t>((year - 2000) << 8 | month);
  dayHour = static_cast<uint16_t>(day << 8 | ofDay / 3600);
  minuteSecond = static_cast<uint16_t>(ofDay / 60 % 60 << 8 | ofDay % 60);
  // Only whole seconds are consumed, so the remaining fraction carries into the next run.
  ClockSetAt += std::chrono::seconds(elapsed);
}

// Compares the low 16 bits of the module's object code and returns the first match in list order.
TSimModule* TSimInstallation::FindModule(uint8_t group, uint16_t objectCode) {
  for (TSimModule& module : Modules)
    if (module.Address == group && static_cast<uint16_t>(module.ObjectCode) == objectCode)
      return &module;
  return nullptr;
}

TSimModule* TSimInstallation::FindModuleById(uint64_t id) {
  for (TSimModule& module : Modules)
    if (module.Id == id)
      return &module;
  return nullptr;
}

// The interface's record comes first, then one per module in list order.
TBytes EncodeConfigurationTable(const TSimInstallation& installation) {
  TBytes table;
  AppendRecord(table, installation.Interface);
  for (const TSimModule& module : installation.Modules)
    AppendRecord(table, module);
  return table;
}

TBytes EncodeLinkTable(const TSimInstallation& installation) {
  TBytes table;
  // Each link adds 16 bytes: the first id, then the second.
  for (const TSimLink& link : installation.Interface.Links) {
    AppendId(table, link.Id1);
    AppendId(table, link.Id2);
  }
  return table;
}

// Two modules share group address 1 and differ only in object code. The interface's one link joins
// those two by id.
TSimInstallation SampleInstallation() {
  TSimInstallation installation;
  TSimInterfaceDevice& interface = installation.Interface;
  interface.ObjectCode = 0x4001;
  interface.Id = 0x0000'0000'0000'0100;
  interface.Text = "IF01";
  interface.StoresGroupNames = true;
  interface.GroupNames[1] = u"Main board";
  interface.GroupNames[2] = u"Display";
  interface.Versions = {{1, Version(1, 0, 0), Version(2, 1, 3), Version(1, 0, 2)}};

  // A universal module whose switches make it a generic input module.
  TSimModule state;
  state.ObjectCode = 0x4201;
  state.Id = 0x0000'0000'0001'0101;
  state.Address = 1;
  state.RotaryAddress = 1;
  state.Text = "US01";
  state.Versions = {{1, Version(1, 0, 0), Version(1, 4, 0), Version(1, 0, 0)}};
  for (uint16_t r = 0; r < 3; ++r)
    state.Map.DiscreteInputs[static_cast<uint16_t>(0x1000 + r)] = false;
  for (uint16_t r = 0; r < 9; ++r)
    state.Map.HoldingRegisters[static_cast<uint16_t>(0x1000 + r)] = r;

  // A universal module configured by software as a generic command module.
  TSimModule command;
  command.ObjectCode = 0x420A;
  command.Id = 0x0000'0000'0001'0102;
  command.Address = 1;
  command.ConfigCode = 2;
  command.SwitchState = 0;
  command.Text = "UC01";
  command.Versions = {{1, Version(1, 0, 0), Version(1, 1, 0), Version(1, 0, 0)}};
  for (uint16_t r = 0; r < 2; ++r)
    command.Map.Coils[static_cast<uint16_t>(0x1100 + r)] = false;
  for (uint16_t r = 0; r < 10; ++r)
    command.Map.HoldingRegisters[static_cast<uint16_t>(0x1100 + r)] = 0;

  TSimModule display;
  display.ObjectCode = 0x4003;
  display.Id = 0x0000'0000'0002'0101;
  display.Address = 2;
  display.Text = "DS01";
  display.Versions = {{1, Version(1, 0, 0), Version(3, 0, 1), Version(1, 0, 0)},
                      {2, Version(1, 0, 0), Version(1, 2, 0), Version(1, 0, 0)}};

  // The modules are copied in only after they are filled, and the link takes their ids.
  installation.Modules = {state, command, display};
  interface.Links = {{state.Id, command.Id}};
  return installation;
}

} // namespace fieldsim
