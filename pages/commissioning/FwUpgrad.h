#pragma once
// The firmware upgrade dialog. Its own work (the upgrade library, the progress, the result)
// is not built yet: callers reach it through Run, whose stand-in answers Cancel without
// writing anything, so a caller behaves as after a cancelled upgrade.
#include "shell/MessageBox.h"
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TFirmwareUpgradeForm : public TDialogForm {
public:
  // One firmware to write into one device.
  struct TFirmwareToUpgrade {
    uint32_t ObjectCode = 0;
    std::string Description; // the model's display name
    uint8_t Address = 0;
    uint8_t PartId = 0;
    uint32_t BootVersion = 0;
    uint32_t CurrentVersion = 0;
    uint32_t NewVersion = 0;
    std::string PackagePath;
    std::string EntryName; // the firmware file inside the package
    int32_t Weight = 0;    // its size, for the progress
    int32_t Index = 0;     // among the firmware of the same device
    int32_t Count = 0;     // firmware of the same device in the list
  };
  using TFirmwareList = std::vector<TFirmwareToUpgrade>;

  TFirmwareUpgradeForm() : TDialogForm("FirmwareUpgradeForm") {}

  // Sets the dialog up for the list and shows it modally; the modal result: mrOk when every
  // firmware was written, mrCancel when some failed or was skipped, mrAbort when the user
  // aborted. A set-up that fails throws (FmtException). Replaceable (tests, and the dialog
  // once it is built).
  std::function<int(const TFirmwareList&)> Run = [](const TFirmwareList&) { return static_cast<int>(mrCancel); };
};

inline TFirmwareUpgradeForm& FirmwareUpgradeForm() { return TProcessWide<TFirmwareUpgradeForm>::Get(); }
