/*
 * Parses the installation text format into a TSimInstallation, one line at a time. TReader::Read
 * strips comments, takes each line's first word as the statement and dispatches it. Device
 * statements append the interface or a module and make it the current device; map, refuse and name
 * statements fill that device; alarm and link statements always go to the interface. The first
 * mistake throws std::runtime_error prefixed with its line number, so no partial installation is
 * returned. ReadAlarm parses an alarm's text on its own and throws without a line number, which
 * the reader adds when it rethrows.
 */
#include "tools/fieldsim/InstallationFile.h"

#include "common/Unicode.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace fieldsim {
namespace {

// Throws without a line number; ReadStatement catches these for the alarm statement and rethrows
// through Fail, which adds one.
[[noreturn]] void FailAlarm(const std::string& message) { throw std::runtime_error(message); }

// Dates and times are decimal ("08"); the other numbers may be written in hexadecimal too.
unsigned AlarmNumber(const std::string& text, unsigned min, unsigned max, int base = 0) {
  // strtoul reports overflow only by setting errno to ERANGE, so errno is cleared first to tell a
  // fresh overflow from an earlier error.
  errno = 0;
  char* end = nullptr;
  // Base 0 reads 0x hex and, as strtoul does, a leading 0 as octal, so "08" would stop at the 8;
  // the date and time fields pass base 10 for that reason.
  unsigned long value = std::strtoul(text.c_str(), &end, base);
  // strtoul accepts a minus sign and wraps the value, and on empty text it returns 0 with end at
  // the terminator, so both cases are refused explicitly; *end catches trailing characters such as
  // the "-1" of "25-1".
  if (text.empty() || text[0] == '-' || *end || errno || value < min || value > max)
    FailAlarm("not a number from " + std::to_string(min) + " to " + std::to_string(max) + ": \"" + text + "\"");
  return static_cast<unsigned>(value);
}

// The three numbers of "a<separator>b<separator>c".
void SplitThree(const std::string& text, char separator, std::string parts[3]) {
  // The third part is read to the end of the text, separators included: "2025-04-25-1" gives
  // "25-1", which AlarmNumber then refuses; "2025-04" fails here because the third getline
  // extracts nothing.
  std::istringstream in(text);
  if (!std::getline(in, parts[0], separator) || !std::getline(in, parts[1], separator) || !std::getline(in, parts[2]))
    FailAlarm("not three numbers separated by \"" + std::string(1, separator) + "\": \"" + text + "\"");
}

// Holds the installation being built and the device that later register, refuse and name
// statements apply to; one reader reads its stream once.
class TReader {
public:
  explicit TReader(std::istream& in) : In(in) {}

  TSimInstallation Read() {
    std::string line;
    while (std::getline(In, line)) {
      ++LineNumber;
      // Everything from the first "#" is dropped, so no value can contain one.
      if (size_t hash = line.find('#'); hash != std::string::npos)
        line.erase(hash);
      std::istringstream words(line);
      std::string statement;
      // A line holding only blanks or a comment has no statement and is skipped, though it still
      // counts toward LineNumber.
      if (words >> statement)
        ReadStatement(statement, words);
    }
    return Installation;
  }

private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw std::runtime_error("line " + std::to_string(LineNumber) + ": " + message);
  }

  // The same checks as AlarmNumber, but for 64 bits and with a lower bound of 0; base 0 takes 0x
  // hex, and a leading 0 is read as octal, as strtoull does.
  uint64_t Number(const std::string& text, uint64_t max) const {
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end || errno || value > max)
      Fail("not a number from 0 to " + std::to_string(max) + ": \"" + text + "\"");
    return value;
  }

  // A Modbus address from 0 to 247, or 254: the address of a fresh device, which waits for
  // one to be assigned.
  uint8_t Address(const std::string& text) const {
    // Read with no upper limit so that the message below names the allowed values: 248 to 253 and
    // anything above 254 are refused.
    const uint64_t value = Number(text, UINT64_MAX);
    if (value > 247 && value != FreshAddress)
      Fail("not an address from 0 to 247, or " + std::to_string(FreshAddress) + " for a fresh device: \"" + text + "\"");
    return static_cast<uint8_t>(value);
  }

  // "2.1.3" gives Version(2, 1, 3) = 0x020103; a part above 255 fails in Number before the cast,
  // and "2.1" fails here because build is missing.
  uint32_t VersionNumber(const std::string& text) const {
    std::istringstream parts(text);
    std::string major, minor, build;
    if (!std::getline(parts, major, '.') || !std::getline(parts, minor, '.') || !std::getline(parts, build) )
      Fail("not a version major.minor.build: \"" + text + "\"");
    return Version(static_cast<uint8_t>(Number(major, 255)), static_cast<uint8_t>(Number(minor, 255)),
                   static_cast<uint8_t>(Number(build, 255)));
  }

  // "1:1.0.0:2.1.3:1.0.2" gives one component with PartId 1 and the versions 0x010000, 0x020103
  // and 0x010002; an empty text gives no components.
  std::vector<TSimVersion> Versions(const std::string& text) const {
    std::vector<TSimVersion> versions;
    std::istringstream components(text);
    std::string component;
    while (std::getline(components, component, ',')) {
      std::istringstream fields(component);
      std::string part, first, firmware, boot;
      if (!std::getline(fields, part, ':') || !std::getline(fields, first, ':') ||
          !std::getline(fields, firmware, ':') || !std::getline(fields, boot))
        Fail("not a component part:first:firmware:boot: \"" + component + "\"");
      versions.push_back({static_cast<uint8_t>(Number(part, 255)), VersionNumber(first), VersionNumber(firmware),
                          VersionNumber(boot)});
    }
    return versions;
  }

  // The settings both kinds of device have; false when the key is not one of them.
  bool DeviceSetting(TSimDevice& device, const std::string& key, const std::string& value) {
    // The keys are tested in order: the oversized-text check comes before the text assignment, and
    // "names" counts only without a value, so "names=x" returns false and ReadDevice reports it as
    // unknown.
    if (key == "object")
      device.ObjectCode = static_cast<uint32_t>(Number(value, 0xFFFFFFFF));
    else if (key == "id")
      device.Id = Number(value, UINT64_MAX);
    else if (key == "address")
      device.Address = Address(value);
    else if (key == "rotary")
      device.RotaryAddress = static_cast<uint8_t>(Number(value, 247));
    else if (key == "config")
      device.ConfigCode = static_cast<uint8_t>(Number(value, 255));
    else if (key == "text" && value.size() > TSimDevice::MaxTextBytes)
      Fail("a text has at most " + std::to_string(TSimDevice::MaxTextBytes) + " bytes");
    else if (key == "text")
      device.Text = value;
    else if (key == "versions")
      device.Versions = Versions(value);
    else if (key == "names" && value.empty())
      device.StoresGroupNames = true;
    else
      return false;
    return true;
  }

  void ReadDevice(const std::string& statement, std::istringstream& words) {
    TSimDevice* device = nullptr;
    if (statement == "interface") {
      // Current is set by any earlier device statement and also by CurrentDevice, so a second
      // "interface", or one after a holding, input, coil, discrete, refuse or name line, fails
      // here.
      if (Current)
        Fail("\"interface\" must come first");
      device = &Installation.Interface;
    } else {
      // Current is reassigned to the new back element right after, so a reallocation of Modules by
      // this emplace_back never leaves it pointing at a moved module.
      Installation.Modules.emplace_back();
      device = &Installation.Modules.back();
    }
    Current = device;
    std::string setting;
    // Values cannot contain blanks, since settings are split at whitespace; a setting without "="
    // gets an empty value, which the flag settings require.
    while (words >> setting) {
      size_t equals = setting.find('=');
      std::string key = setting.substr(0, equals);
      std::string value = equals == std::string::npos ? "" : setting.substr(equals + 1);
      if (DeviceSetting(*device, key, value))
        continue;
      // Keys that match neither the common settings nor the statement's own list fail, so "switch"
      // on the interface or "pagewords" on a module is an error.
      if (statement == "interface" && key == "pagewords")
        Installation.Interface.PageWords = static_cast<uint8_t>(Number(value, 123));
      else if (statement == "interface" && key == "nolinktable" && value.empty())
        Installation.Interface.HasLinkTable = false;
      else if (statement == "interface" && key == "clock" && value == "computer")
        Installation.Interface.ClockFromComputer = true;
      else if (statement == "interface" && key == "noconfigtable" && value.empty())
        Installation.Interface.HasConfigurationTable = false;
      else if (statement == "interface" && key == "broken" && value.empty())
        Installation.Interface.BrokenFirmware = true;
      else if (statement == "module" && key == "switch")
        Installation.Modules.back().SwitchState = static_cast<uint8_t>(Number(value, 255));
      else if (statement == "module" && key == "silent" && value.empty())
        Installation.Modules.back().Silent = true;
      else if (statement == "module" && key == "universal" && UniversalKindNamed(value))
        Installation.Modules.back().Universal = *UniversalKindNamed(value);
      else
        Fail("unknown " + statement + " setting \"" + setting + "\"");
    }
  }

  // Statements that need a device before any device statement go to the interface, and from then
  // on an "interface" line is refused.
  TSimDevice& CurrentDevice() {
    if (!Current)
      Current = &Installation.Interface;
    return *Current;
  }

  void ReadMapEntries(const std::string& statement, std::istringstream& words) {
    TUnitMap& map = CurrentDevice().Map;
    std::string entry;
    while (words >> entry) {
      size_t equals = entry.find('=');
      if (equals == std::string::npos)
        Fail("not address=value: \"" + entry + "\"");
      // The address may be any 16-bit value and a repeated address keeps the last value given;
      // coils and discrete inputs accept only 0 or 1.
      uint16_t address = static_cast<uint16_t>(Number(entry.substr(0, equals), 0xFFFF));
      std::string value = entry.substr(equals + 1);
      if (statement == "holding")
        map.HoldingRegisters[address] = static_cast<uint16_t>(Number(value, 0xFFFF));
      else if (statement == "input")
        map.InputRegisters[address] = static_cast<uint16_t>(Number(value, 0xFFFF));
      else if (statement == "coil")
        map.Coils[address] = Number(value, 1) == 1;
      else
        map.DiscreteInputs[address] = Number(value, 1) == 1;
    }
  }

  // Every following word is a holding register address; a repeated one is kept once, since
  // RefusedWrites is a set.
  void ReadRefusedWrites(std::istringstream& words) {
    std::string address;
    while (words >> address)
      CurrentDevice().Map.RefusedWrites.insert(static_cast<uint16_t>(Number(address, 0xFFFF)));
  }

  void ReadName(std::istringstream& words) {
    std::string group;
    // The first word is the group; without one it stays empty and Number below refuses it. The
    // rest of the line, inner blanks included, is the name.
    words >> group;
    std::string name;
    std::getline(words >> std::ws, name);
    std::u16string units = Utf8ToUtf16(name);
    // The limit counts UTF-16 code units after conversion, so a character outside the Basic
    // Multilingual Plane uses two of the 16.
    if (units.size() > 16)
      Fail("a group name has at most 16 characters");
    CurrentDevice().GroupNames[static_cast<uint8_t>(Number(group, 247))] = units;
  }

  void ReadStatement(const std::string& statement, std::istringstream& words) {
    if (statement == "interface" || statement == "module") {
      ReadDevice(statement, words);
    } else if (statement == "holding" || statement == "input" || statement == "coil" || statement == "discrete") {
      ReadMapEntries(statement, words);
    } else if (statement == "refuse") {
      ReadRefusedWrites(words);
    } else if (statement == "name") {
      ReadName(words);
    } else if (statement == "alarm") {
      std::string rest;
      std::getline(words, rest);
      TSimAlarm alarm;
      // ReadAlarm throws without a line number; rethrowing through Fail adds it.
      try {
        alarm = ReadAlarm(rest);
      } catch (const std::runtime_error& error) {
        Fail(error.what());
      }
      // Alarms always go to the interface, whatever device is current, in the order their lines
      // appear.
      if (!Installation.Interface.AddAlarm(alarm))
        Fail("the alarm table holds " + std::to_string(TSimAlarm::Records) + " alarms");
    } else if (statement == "link") {
      std::string id1, id2, rest;
      // Exactly two ids: successfully reading a third word means the line has too many.
      if (!(words >> id1 >> id2) || words >> rest)
        Fail("\"link\" takes two ids");
      Installation.Interface.Links.push_back({Number(id1, UINT64_MAX), Number(id2, UINT64_MAX)});
    } else {
      Fail("unknown statement \"" + statement + "\"");
    }
  }

  std::istream& In;
  int LineNumber = 0;
  TSimInstallation Installation;
  // Null until the first device statement or until CurrentDevice falls back to the interface; for
  // a module it points into Installation.Modules.
  TSimDevice* Current = nullptr;
};

} // namespace

TSimInstallation ReadInstallation(std::istream& in) { return TReader(in).Read(); }

// Whitespace-separated fields: date, time, then any number of key=value settings; settings left
// out keep the TSimAlarm defaults, and a repeated one takes the last value.
TSimAlarm ReadAlarm(const std::string& text) {
  std::istringstream words(text);
  std::string date, time;
  if (!(words >> date >> time))
    FailAlarm("an alarm takes a date year-month-day and a time hour:minute:second");
  std::string parts[3];
  TSimAlarm alarm;
  SplitThree(date, '-', parts);
  // Only the year has a real range; month, day and the time fields accept 0 to 255, so "2025-13-40
  // 25:61:99" is stored as given.
  alarm.Year = static_cast<uint16_t>(AlarmNumber(parts[0], 2000, 2127, 10));
  alarm.Month = static_cast<uint8_t>(AlarmNumber(parts[1], 0, 255, 10));
  alarm.Day = static_cast<uint8_t>(AlarmNumber(parts[2], 0, 255, 10));
  SplitThree(time, ':', parts);
  alarm.Hour = static_cast<uint8_t>(AlarmNumber(parts[0], 0, 255, 10));
  alarm.Minute = static_cast<uint8_t>(AlarmNumber(parts[1], 0, 255, 10));
  alarm.Second = static_cast<uint8_t>(AlarmNumber(parts[2], 0, 255, 10));
  std::string setting;
  while (words >> setting) {
    const size_t equals = setting.find('=');
    const std::string key = setting.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : setting.substr(equals + 1);
    // These settings use base 0, so "kind=0x05" works; a key without "=" gets an empty value,
    // which AlarmNumber refuses.
    if (key == "set")
      alarm.SetAddress = static_cast<uint8_t>(AlarmNumber(value, 0, 255));
    else if (key == "kind")
      alarm.Kind = static_cast<uint8_t>(AlarmNumber(value, 0, 255));
    else if (key == "code")
      alarm.Code = static_cast<uint16_t>(AlarmNumber(value, 0, 0xFFFF));
    else
      FailAlarm("unknown alarm setting \"" + setting + "\"");
  }
  return alarm;
}

} // namespace fieldsim
