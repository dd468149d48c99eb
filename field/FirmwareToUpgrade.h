#pragma once
// The list of firmware that the module list hands to the firmware upgrade dialog, through the
// page services (shell/PageServices.h): below the shell, so that no page library owns it.
#include <cstdint>
#include <string>
#include <vector>

// One firmware to write into one component (part) of one device.
struct TFirmwareToUpgrade {
  uint16_t ObjectCode = 0;
  std::string Description;
  uint8_t Address = 0;
  uint8_t PartId = 0;         // 17: the own part of an interface or a display
  uint32_t BootVersion = 0;   // 0: unknown, read from the device before the upgrade (not for part 17)
  uint32_t CurrentVersion = 0;
  uint32_t NewVersion = 0;    // not used by the dialog
  int32_t Index = 0;          // among the firmware of the same device
  int32_t Count = 1;          // firmware of the same device in the list
  std::string PackagePath;    // the .fwz
  std::string EntryName;      // the firmware file inside it
  uint32_t Weight = 0;        // its size in bytes
};
using TFirmwareList = std::vector<TFirmwareToUpgrade>;
