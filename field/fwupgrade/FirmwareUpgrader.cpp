#include "field/fwupgrade/FirmwareUpgrader.h"

#include "field/fwupgrade/FwUpgradeApi.h"
#include "platform/KnownFolders.h"

#include <dlfcn.h>

namespace {

class TLibraryHandle {
public:
  explicit TLibraryHandle(void* handle) : Handle(handle) {}
  ~TLibraryHandle() { dlclose(Handle); }
  TLibraryHandle(const TLibraryHandle&) = delete;
  TLibraryHandle& operator=(const TLibraryHandle&) = delete;
  void* Handle;
};

class TPluginUpgrader final : public IFirmwareUpgrader {
public:
  TPluginUpgrader(std::shared_ptr<TLibraryHandle> library, const OvraFwUpgradeApi* api, void* object)
      : Library(std::move(library)), Api(api), Object(object) {}
  ~TPluginUpgrader() override { Api->Destroy(Object); }

  int32_t Init() override {
    const TFwUpgradeProperties& p = Properties;
    const OvraFwUpgradeProperties properties{sizeof(OvraFwUpgradeProperties),
                                             p.MediaType,
                                             p.CommPort,
                                             p.BaudRate,
                                             p.Parity,
                                             p.ProtocolMode,
                                             p.Logging ? 1 : 0,
                                             p.CommPortPath.c_str(),
                                             p.FileXMLConf.c_str(),
                                             p.PathLogging.c_str(),
                                             p.PathCommonApplicationData.c_str(),
                                             p.UICulture.c_str()};
    const OvraFwUpgradeEvents events{sizeof(OvraFwUpgradeEvents), this, &Progress, &Trace};
    return Api->Init(Object, &properties, &events);
  }

  int32_t RunActionWithBooloaderVersion(uint8_t idFrw, const std::string& currentAppVersion,
                                        const std::string& currentBootLoaderVersion, const std::string& pathHex,
                                        uint16_t objectCode, uint8_t interfaceAddress, uint8_t deviceAddress) override {
    OvraFwUpgradeAction action{};
    action.StructSize = sizeof action;
    action.IdFrw = idFrw;
    action.InterfaceAddress = interfaceAddress;
    action.DeviceAddress = deviceAddress;
    action.ObjectCode = objectCode;
    action.CurrentAppVersion = currentAppVersion.c_str();
    action.CurrentBootLoaderVersion = currentBootLoaderVersion.c_str();
    action.PathHEX = pathHex.c_str();
    return Api->RunActionWithBooloaderVersion(Object, &action);
  }

  bool StopUpgrade() override { return Api->StopUpgrade(Object) != 0; }
  bool CleanUp() override { return Api->CleanUp(Object) != 0; }

private:
  std::shared_ptr<TLibraryHandle> Library;
  const OvraFwUpgradeApi* Api;
  void* Object;

  static void Progress(void* context, int32_t currentPack, int32_t totalPack) {
    auto* self = static_cast<TPluginUpgrader*>(context);
    if (self->OnProgressPackUpgrade)
      self->OnProgressPackUpgrade(currentPack, totalPack);
  }
  static void Trace(void* context, const char* description, int32_t result) {
    auto* self = static_cast<TPluginUpgrader*>(context);
    if (self->OnTraceActivity)
      self->OnTraceActivity(description ? description : "", result);
  }
};

} // namespace

std::string FirmwareUpgraderPath() { return platform::ProgramDir() + "/" + OVRA_FWUPGRADE_LIBRARY_NAME; }

std::unique_ptr<IFirmwareUpgrader> LoadFirmwareUpgrader(const std::string& libraryPath) {
  void* handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    throw EFirmwareUpgraderMissing(error ? error : libraryPath + ": cannot be loaded");
  }
  auto library = std::make_shared<TLibraryHandle>(handle);
  dlerror();
  auto getApi = reinterpret_cast<OvraFwUpgradeGetApiFunction>(dlsym(handle, OVRA_FWUPGRADE_ENTRY_POINT));
  if (!getApi)
    throw EFirmwareUpgraderMissing(libraryPath + ": no entry point " OVRA_FWUPGRADE_ENTRY_POINT);
  const OvraFwUpgradeApi* api = getApi();
  if (!api || api->StructSize < sizeof(OvraFwUpgradeApi) || api->AbiVersion != OVRA_FWUPGRADE_ABI_VERSION ||
      !api->Create || !api->Destroy || !api->Init || !api->RunActionWithBooloaderVersion || !api->StopUpgrade ||
      !api->CleanUp)
    throw EFirmwareUpgraderMissing(libraryPath + ": incompatible interface");
  void* object = api->Create();
  if (!object)
    throw EFirmwareUpgraderMissing(libraryPath + ": the upgrader could not be created");
  return std::make_unique<TPluginUpgrader>(std::move(library), api, object);
}
