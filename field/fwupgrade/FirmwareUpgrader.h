#pragma once
// The firmware-upgrade component as the upgrade dialog uses it: its properties, methods and
// events, behind an interface that tests replace with a scripted fake. The real one is the
// plug-in of FwUpgradeApi.h, loaded with dlopen.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// The component's properties, given to it by Init.
struct TFwUpgradeProperties {
  int32_t MediaType = 0;
  int32_t CommPort = 1;
  std::string CommPortPath; // the serial device the component opens
  int32_t BaudRate = 38400;
  int32_t Parity = 0;
  int32_t ProtocolMode = 1;
  std::string FileXMLConf;
  std::string PathLogging;
  bool Logging = true;
  std::string PathCommonApplicationData;
  std::string UICulture;
};

// Results of OnTraceActivity.
constexpr int32_t enResultAction_msgInfo = 1;
constexpr int32_t enResultAction_msgError = 2;
constexpr int32_t enResultAction_msgSuccess = 3;

class IFirmwareUpgrader {
public:
  virtual ~IFirmwareUpgrader() = default;

  TFwUpgradeProperties Properties;
  // Called on the thread that runs RunActionWithBooloaderVersion, from inside it (the upgrade
  // dialog's worker); StopUpgrade may come from another thread meanwhile.
  std::function<void(int32_t currentPack, int32_t totalPack)> OnProgressPackUpgrade;
  std::function<void(const std::string& description, int32_t result)> OnTraceActivity;

  // 0 when ready (FwUpgradeApi.h lists the other results).
  virtual int32_t Init() = 0;
  // 0 when the component handled the firmware; the events then end it.
  virtual int32_t RunActionWithBooloaderVersion(uint8_t idFrw, const std::string& currentAppVersion,
                                                const std::string& currentBootLoaderVersion, const std::string& pathHex,
                                                uint16_t objectCode, uint8_t interfaceAddress,
                                                uint8_t deviceAddress) = 0;
  virtual bool StopUpgrade() = 0;
  virtual bool CleanUp() = 0;
};

// No usable component at the path: the file is missing, is no shared library, or lacks the
// entry point or a compatible interface. what() says which, for the log.
class EFirmwareUpgraderMissing : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Where the program looks for the component: OvraFwUpgrade.so in the program's folder.
std::string FirmwareUpgraderPath();

// Loads the component at the path and creates one upgrader object; throws
// EFirmwareUpgraderMissing.
std::unique_ptr<IFirmwareUpgrader> LoadFirmwareUpgrader(const std::string& libraryPath);
