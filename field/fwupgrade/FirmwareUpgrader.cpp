/*
 * Wraps a firmware-upgrade shared library's C function table behind IFirmwareUpgrader.
 * LoadFirmwareUpgrader loads the library and resolves its entry point. It then checks the returned
 * table (size, ABI version, every function pointer), creates one component object and hands
 * loader, table and object to TPluginUpgrader. For each call the wrapper copies its C++ properties
 * and arguments into the C records. It routes the component's C callbacks back to the
 * std::function events through the context pointer it passes to Init.
 */
#include "field/fwupgrade/FirmwareUpgrader.h"

#include "common/LibraryLoader.h"
#include "field/fwupgrade/FwUpgradeApi.h"
#include "platform/KnownFolders.h"

namespace {

class TPluginUpgrader final : public IFirmwareUpgrader {
public:
  TPluginUpgrader(std::shared_ptr<TLibraryLoader> library, const OvraFwUpgradeApi* api, void* object)
      : Library(std::move(library)), Api(api), Object(object) {}
  // Destroy runs in the destructor body, before members are destroyed, so the component object is
  // freed while Library still holds the loader.
  ~TPluginUpgrader() override { Api->Destroy(Object); }

  int32_t Init() override {
    const TFwUpgradeProperties& p = Properties;
    // Aggregate initialisation is positional, so this list follows the C record's field order
    // (integers first, then strings), not TFwUpgradeProperties'. The string fields point into
    // Properties' own strings and stay valid only while those strings are left unchanged.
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
    // This object is the Context, so the static Progress and Trace can find the wrapper again; the
    // events must not fire after it is destroyed.
    const OvraFwUpgradeEvents events{sizeof(OvraFwUpgradeEvents), this, &Progress, &Trace};
    return Api->Init(Object, &properties, &events);
  }

  int32_t RunActionWithBooloaderVersion(uint8_t idFrw, const std::string& currentAppVersion,
                                        const std::string& currentBootLoaderVersion, const std::string& pathHex,
                                        uint16_t objectCode, uint8_t interfaceAddress, uint8_t deviceAddress) override {
    // Value-initialised so Reserved and Reserved2 are zero. The string pointers borrow the
    // caller's arguments, which live for the whole call, and the run happens inside that call.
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

  // The C functions return int32_t; any non-zero value becomes true.
  bool StopUpgrade() override { return Api->StopUpgrade(Object) != 0; }
  bool CleanUp() override { return Api->CleanUp(Object) != 0; }

private:
  std::shared_ptr<TLibraryLoader> Library;
  const OvraFwUpgradeApi* Api;
  void* Object;

  // A plain C function pointer cannot carry this, so it comes back through context; an empty
  // std::function means the event is ignored.
  static void Progress(void* context, int32_t currentPack, int32_t totalPack) {
    auto* self = static_cast<TPluginUpgrader*>(context);
    if (self->OnProgressPackUpgrade)
      self->OnProgressPackUpgrade(currentPack, totalPack);
  }
  // A null description becomes an empty string, so the std::string parameter is never built from
  // null.
  static void Trace(void* context, const char* description, int32_t result) {
    auto* self = static_cast<TPluginUpgrader*>(context);
    if (self->OnTraceActivity)
      self->OnTraceActivity(description ? description : "", result);
  }
};

} // namespace

// The program's folder joined with the library file name, with "/" between them.
std::string FirmwareUpgraderPath() { return platform::ProgramDir() + "/" + OVRA_FWUPGRADE_LIBRARY_NAME; }

// Every failure step ends in EFirmwareUpgraderMissing with a reason for the log, so callers need
// catch only one type.
std::unique_ptr<IFirmwareUpgrader> LoadFirmwareUpgrader(const std::string& libraryPath) {
  std::shared_ptr<TLibraryLoader> library;
  OvraFwUpgradeGetApiFunction getApi = nullptr;
  try {
    library = std::make_shared<TLibraryLoader>(libraryPath, "firmware upgrade library");
  } catch (const ELibraryLoadError& e) {
    throw EFirmwareUpgraderMissing(e.Reason());
  }
  // getApi starts null, so a lookup that leaves it unset is reported as a missing entry point.
  library->Find(OVRA_FWUPGRADE_ENTRY_POINT, getApi);
  if (!getApi)
    throw EFirmwareUpgraderMissing(libraryPath + ": no entry point " OVRA_FWUPGRADE_ENTRY_POINT);
  const OvraFwUpgradeApi* api = getApi();
  // All of this is checked before any call into the table. StructSize may be larger than expected,
  // but AbiVersion must match exactly. Every function must be present, because the wrapper calls
  // them without checks.
  if (!api || api->StructSize < sizeof(OvraFwUpgradeApi) || api->AbiVersion != OVRA_FWUPGRADE_ABI_VERSION ||
      !api->Create || !api->Destroy || !api->Init || !api->RunActionWithBooloaderVersion || !api->StopUpgrade ||
      !api->CleanUp)
    throw EFirmwareUpgraderMissing(libraryPath + ": incompatible interface");
  // If creation fails, the local shared_ptr is the only owner of the loader and releases it as the
  // exception leaves.
  void* object = api->Create();
  if (!object)
    throw EFirmwareUpgraderMissing(libraryPath + ": the upgrader could not be created");
  return std::make_unique<TPluginUpgrader>(std::move(library), api, object);
}
