#pragma once
// The serial ports present, and the resolution of the port setting "auto" to the port of a
// communication interface or display.
#include <string>
#include <vector>

// One entry per present port: port name, "=", device description.
using TPortList = std::vector<std::string>;

// Adds the present ports to the list; false when the ports could not be enumerated at all.
// Ports that the system cannot describe (the pseudo-terminal of a simulated installation) are
// added after them when the environment names them: ExtraComPortsVariable holds entries
// "path=description" separated by ";".
bool ListComPorts(TPortList& list);
inline constexpr const char* ExtraComPortsVariable = "OVRA_EXTRA_COM_PORTS";
// The name of the first port described as an interface or display (ignoring case), or "".
// Without a list the present ports are listed first.
std::string FindInterfacePort(const TPortList* list = nullptr);

// Where the ports are enumerated from: "/sys" unless a test builds its own tree.
void SetComPortSysfsRoot(const std::string& root);
