#pragma once
// The installation as read from the communication interface's configuration table: one entry
// per device on the field bus, the interface first. The read fills the current values; the
// module list page then sets the new values it will assign, the versions, the configuration
// switches and the checks' findings.
//
// A structure belongs to its caller (the module list page); the field jobs fill it on their
// communication thread while the caller waits, so it needs no lock.
#include "field/comm/ModbusClient.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TModuleModel;

// The finding of the checks on one entry: 1 to 4 warnings, 5 and above errors. The names are
// the module list page's text keys.
enum TFieldCheckCode : int32_t {
  fccNone = 0,
  fccInvalidRtc = 1,
  fccDesyncRtc = 2,
  fccNotConfigured = 3,
  fccObsoleteFw = 4,
  fccInvalidAddress = 5,
  fccInvalidModel = 6,
  fccDuplicatedFunction = 7,
  fccDuplicatedAddress = 8,
  fccInvalidFw = 9,
  fccIncompatibleFw = 10,
  fccUnmatchInMemory = 11,
  fccUnmatchInField = 12,
  fccRotarySet = 13,
  fccSameAddressAsIntf = 14,
};
// The lowest code that is an error rather than a warning.
constexpr int32_t FirstFieldErrorCode = fccInvalidAddress;

// One component of a device; versions are major << 16 | minor << 8 | build.
struct TFieldVersionRecord {
  // Bits of Flags, set by the module list page's firmware check.
  static constexpr uint32_t FirmwarePresent = 0x1; // the firmware version is not 0
  static constexpr uint32_t PackageNotNewer = 0x2; // a package has this part, not newer
  static constexpr uint32_t PackageNewer = 0x4;    // a package has a newer firmware of this part
  static constexpr uint32_t BelowMinimum = 0x8;    // below the model's minimum firmware
  static constexpr uint32_t PackageKnown = 0x10;   // a package has firmware of this part
  static constexpr uint32_t UpgradableHere = 0x20; // upgradable through the interface
  static constexpr uint32_t UpgradableByUsb = 0x40; // upgradable only when connected directly
  static constexpr uint32_t ByAssistance = 0x80;   // upgraded only by technical assistance

  uint32_t PartId = 0;
  uint32_t FirstVersion = 0;
  uint32_t FirmwareVersion = 0;
  uint32_t BootVersion = 0;
  uint32_t Flags = 0;
};

// One device.
struct TFieldStructureEntry {
  static constexpr uint8_t NotConfigured = 255; // configuration code of a device left to defaults
  static constexpr size_t MaxVersions = 3;
  static constexpr size_t MaxTextLength = 15;

  uint8_t ConfigCode = 0;    // configuration-switch code as read
  uint8_t RotaryAddress = 0; // rotary-switch address as read; 0 when the switch is not set
  uint8_t Address = 0;       // the current Modbus (group) address
  uint32_t ObjectCode = 0;
  uint64_t Id = 0;
  // What the page will assign; equal to the read values after the read.
  uint8_t NewConfigCode = 0;
  uint8_t NewAddress = 0;
  uint32_t NewObjectCode = 0;
  std::string Text; // the device's short text, at most MaxTextLength characters
  const TModuleModel* Model = nullptr; // null when the catalogue has no model of the object code
  const TModuleModel* NewModel = nullptr;
  bool Preprogrammed = false; // the program assigned the address in preprogramming mode
  int32_t Channel = 0;        // 0 a single device; 1, 2, 3 the channels of a multi-channel one
  int32_t PairNext = -1;      // on an adapter: the index of the module it serves
  int32_t PairPrev = -1;      // on a module behind an adapter: the index of the adapter
  uint32_t VersionCount = 0;
  std::array<TFieldVersionRecord, MaxVersions> Versions{};
  bool SwitchFlag = false; // a configurable universal module (configuration switches read)
  int32_t CheckCode = fccNone;
  bool Selectable = true;
  int32_t ListIndex = 0; // the position when decoded; the checks and the page reuse it
  // GET FIELD VERSIONS asked the module and it did not answer (nothing came back, or the
  // interface said that it got no answer from it); the checks do not read it.
  bool NotAnswering = false;
};

struct TFieldStructure {
  static constexpr int32_t NoClockOffset = -1;

  // Entry 0 is the interface.
  std::vector<TFieldStructureEntry> Entries;
  int32_t ClockOffset = NoClockOffset; // minutes between the interface clock and the PC's
  uint32_t UsableCount = 0;            // entries whose check code is below FirstFieldErrorCode
  int32_t SetCount = 0;                // distinct addresses among the usable entries after the first
  int32_t UpgradableCount = 0;         // the module list page's firmware check keeps it
  uint32_t PreprogrammedCount = 0;

  uint32_t Count() const { return static_cast<uint32_t>(Entries.size()); }
};

// The configuration table holds at most this many bytes.
constexpr size_t ConfigurationTableCapacity = 8192;

// Decodes the records of a configuration table into entries in table order, the models
// matched by object code in the process-wide catalogue. The object code's words are gathered
// into 32 bits and the id's into 64, so a device that sends more words keeps the least
// significant ones. Device data is outside input: a record that runs past the bytes gives
// commresult::InnerLength and leaves `entries` alone.
TCommResult DecodeConfigurationTable(const uint8_t* table, size_t count, std::vector<TFieldStructureEntry>& entries);

// Orders the entries after the interface by the low 32 bits of their ids (stable), drops the
// modules reached only through an adapter that have none before them, numbers the channels of
// multi-channel models and pairs each adapter with the module it serves.
void ArrangeFieldEntries(std::vector<TFieldStructureEntry>& entries);

// The order of the entries after the interface: ascending low 32 bits of the id, unsigned.
bool CompareEntriesById(const TFieldStructureEntry& a, const TFieldStructureEntry& b);

// Version values as the devices report them, three per component, as records: part id and
// first version from the first value, firmware and boot versions from the second and third.
// The records' flags are left alone. The number of records filled: count / 3, at most
// `capacity`.
size_t UnpackVersionRecords(const uint32_t* values, size_t count, TFieldVersionRecord* records, size_t capacity);
// The same into an entry's records and version count.
void SetEntryVersions(TFieldStructureEntry& entry, const uint32_t* values, size_t count);
