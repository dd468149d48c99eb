#include "field/comm/ComPorts.h"

#include "platform/SerialDevices.h"

#include <mutex>
#include <strings.h>

namespace {

std::mutex rootMutex;
std::string sysfsRoot = "/sys";

const char* const interfaceDescriptions[] = {"Ovra Interface", "Ovra Display", "Tessio Interface",
                                             "Tessio Display"};

} // namespace

void SetComPortSysfsRoot(const std::string& root) {
  std::lock_guard lock(rootMutex);
  sysfsRoot = root;
}

bool ListComPorts(TPortList& list) {
  std::string root;
  {
    std::lock_guard lock(rootMutex);
    root = sysfsRoot;
  }
  std::vector<platform::TSerialDevice> devices;
  if (!platform::ListSerialDevices(devices, root))
    return false;
  for (const platform::TSerialDevice& device : devices)
    if (!device.Description.empty())
      list.push_back(device.PortName + "=" + device.Description);
  return true;
}

std::string FindInterfacePort(const TPortList* list) {
  TPortList own;
  if (!list) {
    ListComPorts(own);
    list = &own;
  }
  for (const std::string& entry : *list) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos)
      continue;
    std::string value = entry.substr(eq + 1);
    for (const char* description : interfaceDescriptions)
      if (strcasecmp(value.c_str(), description) == 0)
        return entry.substr(0, eq);
  }
  return {};
}
