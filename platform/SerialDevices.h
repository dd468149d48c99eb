#pragma once
// The serial ports present on the machine with a description of their device, read from
// sysfs: every tty under <root>/class/tty that has a device. The description is the USB
// product string, else the USB interface string, else the name of the device's driver.
// Legacy UART slots that the kernel registers without hardware (type 0) are skipped.
#include <string>
#include <vector>

namespace platform {

struct TSerialDevice {
  std::string PortName;    // tty name, e.g. "ttyUSB0"
  std::string Description; // empty when the device describes itself nowhere
};

// Returns false when the tty class cannot be read at all; the ports are sorted by name.
bool ListSerialDevices(std::vector<TSerialDevice>& devices, const std::string& sysfsRoot = "/sys");

} // namespace platform
