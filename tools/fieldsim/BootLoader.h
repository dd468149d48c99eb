#pragma once
// The boot loaders of the simulated devices: the interface's answers to the boot protocol of
// ours (field/fwupgrade/BootProtocol.h). A device takes a firmware image block by block,
// checks it, and on leaving boot mode after a good check reports the version the image's
// header names. One boot session at a time, as on a real bus.
//
// The interface's boot loader answers for it at 248 as well as at its configured address: an
// interface whose firmware is broken (TSimInterfaceDevice::BrokenFirmware) is known at 248
// only, and a good image installed into it mends it. A block repeated after a lost reply is
// acknowledged again and taken once (BootProtocol.h).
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
    TBytes LastBlock; // the bytes of block NextBlock - 1
    bool Verified = false;
  };
  std::optional<TSession> Session;
  int InstalledCount = 0;
};

} // namespace fieldsim
