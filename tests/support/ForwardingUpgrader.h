#pragma once
// An upgrader that hands every call to another one (the plug-in, loaded as the program loads
// it) and passes its events on; tests and benchmarks derive from it to watch a part.
#include "field/fwupgrade/FirmwareUpgrader.h"

#include <memory>
#include <string>
#include <utility>

namespace testsupport {

class TForwardingUpgrader : public IFirmwareUpgrader {
public:
  explicit TForwardingUpgrader(std::unique_ptr<IFirmwareUpgrader> inner) : Inner(std::move(inner)) {}

  int32_t Init() override {
    Inner->Properties = Properties;
    Inner->OnProgressPackUpgrade = [this](int32_t current, int32_t total) { Progress(current, total); };
    Inner->OnTraceActivity = [this](const std::string& description, int32_t result) { Trace(description, result); };
    return Inner->Init();
  }
  int32_t RunActionWithBooloaderVersion(uint8_t idFrw, const std::string& currentAppVersion,
                                        const std::string& currentBootLoaderVersion, const std::string& pathHex,
                                        uint16_t objectCode, uint8_t interfaceAddress, uint8_t deviceAddress) override {
    return Inner->RunActionWithBooloaderVersion(idFrw, currentAppVersion, currentBootLoaderVersion, pathHex, objectCode,
                                                interfaceAddress, deviceAddress);
  }
  bool StopUpgrade() override { return Inner->StopUpgrade(); }
  bool CleanUp() override { return Inner->CleanUp(); }

protected:
  // The inner upgrader's events, on its thread; passed on to the ones the dialog connected.
  virtual void Progress(int32_t current, int32_t total) {
    if (OnProgressPackUpgrade)
      OnProgressPackUpgrade(current, total);
  }
  virtual void Trace(const std::string& description, int32_t result) {
    if (OnTraceActivity)
      OnTraceActivity(description, result);
  }

private:
  std::unique_ptr<IFirmwareUpgrader> Inner;
};

} // namespace testsupport
