#pragma once
// The model of a simulated installation: the communication interface and the modules on
// its field bus, each with what the interface reports of it (configuration record, versions,
// group names) and the registers and coils it answers at its Modbus address. Plain data:
// tests build one with these structs (or read one from a file, InstallationFile.h) and hand
// it to a TSimInterface, which also keeps the devices' session state in it.
#include "common/BuiltInKeys.h"
#include "tools/fieldsim/FieldSim.h"
#include "tools/fieldsim/UniversalModules.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fieldsim {

// A 24-bit version as the devices report it: major, minor, build.
constexpr uint32_t Version(uint8_t major, uint8_t minor, uint8_t build) {
  return static_cast<uint32_t>(major) << 16 | static_cast<uint32_t>(minor) << 8 | build;
}

// The address of a fresh device, until the program assigns it one (pre-addressing).
constexpr uint8_t FreshAddress = 254;

// One component of a device (main firmware, a coprocessor, ...).
struct TSimVersion {
  uint8_t PartId = 0;
  uint32_t FirstVersion = 0;
  uint32_t FirmwareVersion = 0;
  uint32_t BootVersion = 0;
};

// What the interface and the modules have in common.
struct TSimDevice {
  uint32_t ObjectCode = 0;
  uint64_t Id = 0;
  // The Modbus address: the interface's configured address, a module's group (set) address.
  uint8_t Address = 0;
  // The rotary switch; 0 when it is not set.
  uint8_t RotaryAddress = 0;
  // The configuration-switch code; 255 when not configured.
  uint8_t ConfigCode = 255;
  // The text bytes of the configuration record: "HW01" shows as "01-HW". The record counts
  // the text's words in one byte, so it holds at most MaxTextBytes.
  static constexpr size_t MaxTextBytes = 2 * 255;
  std::string Text;
  // Word counts of the object code and the id in the configuration record; 0 sends as few as
  // the value needs (the object code) or 4 (the id). Words beyond the value's own are sent
  // first with every bit set, as a device with wider fields would fill them.
  uint8_t ObjectCodeWords = 0;
  uint8_t IdWords = 0;
  std::vector<TSimVersion> Versions;
  // The device keeps the group names of the installation (the interface, or a display).
  bool StoresGroupNames = false;
  std::map<uint8_t, std::u16string> GroupNames;
  TUnitMap Map;

  // State: the session levels open now, by function code (100 service, ...).
  std::set<uint8_t> OpenLevels;
};

struct TSimModule : TSimDevice {
  // What 107/34 reports of the configuration switches: state 0 leaves the configuration to
  // software; the second byte has no meaning for the program.
  uint8_t SwitchState = 1;
  uint8_t SwitchSecond = 0;
  // The interface lists the module, but the module answers nothing behind it (a module that
  // lost its bus power after it was counted): routed requests get exception 11 from the
  // interface, requests by id leave it out, and its registers are not there.
  bool Silent = false;
  // A universal module reports the object code of its configuration code: a configuration
  // written to it changes its object code, and one its kind does not allow is refused.
  TUniversalKind Universal = TUniversalKind::None;

  // State: the diagnostic LED, and the trigger addresses of the link tests received in
  // order (0 for "prepare").
  bool LedOn = false;
  std::vector<uint16_t> LinkTests;
};

// One record of the interface's alarm table (input registers from 0x2500, 5 a record, each
// high byte first): year - 2000 and month, day and hour, minute and second, the set's Modbus
// address and the alarm kind, the code. The values are kept as given, so a record may hold an
// impossible date, as a damaged table would.
struct TSimAlarm {
  static constexpr uint16_t FirstRegister = 0x2500;
  static constexpr uint16_t Records = 20;
  static constexpr uint16_t RecordWords = 5;
  // The high byte of a record's first register in a free record.
  static constexpr uint8_t EmptyMarker = 128;

  uint16_t Year = 2000; // 2000 to 2127
  uint8_t Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
  uint8_t SetAddress = 0;
  uint8_t Kind = 0;
  uint16_t Code = 0;
};

// One record of the interface's link table; ids with all bits set mark an empty slot.
struct TSimLink {
  uint64_t Id1 = 0;
  uint64_t Id2 = 0;
  bool operator==(const TSimLink&) const = default;
};

struct TSimInterfaceDevice : TSimDevice {
  // Holding registers 144 to 146 (clock: year - 2000 and month, day and hour, minute and
  // second) and the 100 alarm input registers from 0x2500, all as a fresh interface has them:
  // every alarm record free.
  TSimInterfaceDevice();

  // Writes the alarm into the first free record of the table; false when all 20 are taken.
  bool AddAlarm(const TSimAlarm& alarm);
  // Frees every record of the alarm table.
  void ClearAlarms();

  // Older interfaces refuse the tables with exception 1.
  bool HasConfigurationTable = true;
  bool HasLinkTable = true;
  // Its firmware is broken and only its boot loader runs: it answers at 248 alone, refuses
  // the tables with exception 1 and takes firmware (BootLoader.h); a good image installed
  // into it clears the flag. Describe its own part with firmware 0.0.0, as such an interface
  // reports it.
  bool BrokenFirmware = false;
  // Data words per page of the paged tables (1 to 123).
  uint8_t PageWords = 32;
  std::vector<TSimLink> Links;
  // Served instead of the tables built from the model, byte for byte (a damaged table).
  std::optional<TBytes> ConfigurationTableOverride;
  std::optional<TBytes> LinkTableOverride;

  // State: push-and-link programming was started by id and the service level not yet left.
  bool LinkProgramming = false;
  // A failure a test plans: the next this many link or unlink requests are refused with
  // exception 4 and leave the link table as it is.
  unsigned RefusedLinkRequests = 0;
  // The clock runs from when its registers were last written (or the interface was made):
  // before a read the whole seconds since then are added. A clock that holds no valid date
  // stands still.
  std::chrono::steady_clock::time_point ClockSetAt = std::chrono::steady_clock::now();
  void RunClock();
  // Sets the clock registers to a date and time, from which the clock runs on.
  void SetClock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second);
  // The fieldsim program sets the clock to the computer's local time when it starts, so that a
  // person meets an interface whose clock agrees with the computer's (tests keep the fixed
  // date above, which their own clock shows).
  bool ClockFromComputer = false;
};

struct TSimInstallation {
  static constexpr uint8_t DefaultInterfaceAddress = 10;

  TSimInstallation() { Interface.Address = DefaultInterfaceAddress; }

  TSimInterfaceDevice Interface;
  std::vector<TSimModule> Modules;
  // The codes the devices expect for their protected levels.
  std::string PrivateAccessCode = TBuiltInKeys().PrivateAccessCode;
  std::string FactoryAccessCode = TBuiltInKeys().FactoryAccessCode;

  // The first module at this group address with this object code (its low 16 bits), or null.
  TSimModule* FindModule(uint8_t group, uint16_t objectCode);
  TSimModule* FindModuleById(uint64_t id);
};

// The configuration table: one record per device, the interface first; per record the
// configuration code, rotary address, address, the object code in words (1 or 2 unless the
// device says otherwise), the text in words (an odd text gets a 0 byte) and the id in words
// (4 unless the device says otherwise), each behind its word count.
TBytes EncodeConfigurationTable(const TSimInstallation& installation);
// The link table: 16 bytes a link, both ids most significant byte first.
TBytes EncodeLinkTable(const TSimInstallation& installation);
// A small installation to start from, the one tools/fieldsim/sample-installation.txt
// describes, with models of the sample catalogue: the interface (keeping the group names of
// sets 1 and 2), a universal module set by its switches to a generic input module and one
// left to software as a generic command module in set 1, a display in set 2, one link.
TSimInstallation SampleInstallation();

} // namespace fieldsim
