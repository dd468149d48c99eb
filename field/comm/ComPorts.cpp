/*
 * Lists the serial ports as "name=description" entries from the device tree under a root that
 * tests may replace, then appends well-formed entries from the environment. It also picks the
 * first entry whose description matches an interface description. The root is copied under its
 * mutex, so enumeration runs unlocked.
 */
#include "field/comm/ComPorts.h"

#include "platform/SerialDevices.h"

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <strings.h>

namespace {

std::mutex rootMutex;
std::string sysfsRoot = "/sys";

const char* const interfaceDescriptions[] = {"Ovra Interface", "Ovra Display", "Tessio Interface",
                                             "Tessio Display"};

// The entries of the environment's extra ports that have a name and a description.
void AddExtraPorts(TPortList& list) {
  const char* variable = std::getenv(ExtraComPortsVariable);
  // An unset variable gives an empty view, and nothing is added.
  std::string_view rest = variable ? variable : "";
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t eq = entry.find('=');
    // An entry needs a name and a value: "=x", "a=", "a" and empty entries are dropped, while
    // "a=b" is kept whole.
    if (eq != 0 && eq != std::string_view::npos && eq + 1 < entry.size())
      list.emplace_back(entry);
  }
}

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
  AddExtraPorts(list);
  return true;
}

std::string FindInterfacePort(const TPortList* list) {
  TPortList own;
  if (!list) {
    ListComPorts(own);
    list = &own;
  }
  // Entries without "=" are skipped. The description is everything after the first "=", so "a=b=c"
  // compares "b=c".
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
