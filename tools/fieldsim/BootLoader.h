#pragma once
// The boot loaders of the simulated devices: the interface's answers to the boot protocol of
// ours (field/fwupgrade/BootProtocol.h). A device takes a firmware image block by block,
// checks it, and on leaving boot mode after a good check reports the version the image's
// header names. One boot session at a time, as on a real bus.
#include "tools/fieldsim/Installation.h"

#include <optional>
#include <string>

namespace fieldsim {

class TSimBootLoader {
public:
  // The reply PDU to a boot request carried by the interface.
  TBytes Answer(TSimInstallation& installation, const TBytes& pdu);

  // Images installed so far (for tests): every Leave after a good Verify.
  int Installed() const { return InstalledCount; }

private:
  struct TSession {
    uint8_t Address = 0;
    uint16_t ObjectCode = 0;
    uint8_t PartId = 0;
    std::string Image;
    uint16_t NextBlock = 0;
    bool Verified = false;
  };
  std::optional<TSession> Session;
  int InstalledCount = 0;
};

} // namespace fieldsim
