/*
 * Finds the serial ports under <root>/class/tty by resolving each tty's device link, and describes
 * each port by walking up its device's sysfs folders. A port is skipped when it has no device
 * folder or reports type "0". The results are sorted by port name and appended to the caller's
 * list.
 */
#include "platform/SerialDevices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform {
namespace fs = std::filesystem;
namespace {

// The first line of a sysfs attribute file, or "" when it is missing.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in)
    std::getline(in, line);
  // Trailing carriage returns and spaces are trimmed so that a value such as "0" compares exactly.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

// Walks up from the device towards the USB device that carries it.
std::string DescribeDevice(const fs::path& device, const fs::path& root) {
  std::error_code ec;
  std::string interfaceText;
  fs::path dir = device;
  // At most four levels are read, the device and three parents, stopping early at the sysfs root
  // or the filesystem root. A product string wins at once, and the nearest interface string is
  // kept as the fallback.
  for (int level = 0; level < 4 && !dir.empty() && dir != root && dir != dir.root_path(); ++level) {
    if (std::string product = ReadAttribute(dir / "product"); !product.empty())
      return product;
    if (interfaceText.empty())
      interfaceText = ReadAttribute(dir / "interface");
    dir = dir.parent_path();
  }
  if (!interfaceText.empty())
    return interfaceText;
  fs::path driver = fs::read_symlink(device / "driver", ec);
  return ec ? std::string() : driver.filename().string();
}

} // namespace

bool ListSerialDevices(std::vector<TSerialDevice>& devices, const std::string& sysfsRoot) {
  std::error_code ec;
  fs::path root(sysfsRoot);
  fs::directory_iterator it(root / "class" / "tty", ec);
  if (ec)
    return false;
  std::vector<TSerialDevice> found;
  for (const fs::directory_entry& entry : it) {
    fs::path tty = entry.path();
    // A tty without a device link fails to resolve and is skipped.
    fs::path device = fs::canonical(tty / "device", ec);
    if (ec || !fs::is_directory(device))
      continue;
    // A missing type attribute reads as "" and keeps the port.
    if (ReadAttribute(tty / "type") == "0")
      continue;
    // The root is made canonical so that it compares equal to the canonical parents in
    // DescribeDevice.
    found.push_back({tty.filename().string(), DescribeDevice(device, fs::canonical(root, ec))});
  }
  std::sort(found.begin(), found.end(),
            [](const TSerialDevice& a, const TSerialDevice& b) { return a.PortName < b.PortName; });
  // The ports are appended after any entries already there; on failure the list is left untouched.
  devices.insert(devices.end(), found.begin(), found.end());
  return true;
}

} // namespace platform
