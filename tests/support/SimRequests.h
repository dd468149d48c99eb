#pragma once
// What the program asked of a simulated installation.
#include "tools/fieldsim/FieldSim.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace testsupport {

// Read requests (function 1 to 4) of the function code to a unit: their first register or coil.
inline std::vector<uint16_t> ReadAddressesOf(const fieldsim::TSimulator& simulator, uint8_t unit, uint8_t functionCode) {
  std::vector<uint16_t> addresses;
  for (const fieldsim::TBytes& frame : simulator.Requests())
    if (frame.size() >= 6 && frame[0] == unit && frame[1] == functionCode)
      addresses.push_back(static_cast<uint16_t>(frame[2] << 8 | frame[3]));
  return addresses;
}

// Writes of single coils to a unit: address and value.
inline std::vector<std::pair<uint16_t, bool>> CoilWritesOf(const fieldsim::TSimulator& simulator, uint8_t unit) {
  std::vector<std::pair<uint16_t, bool>> writes;
  for (const fieldsim::TBytes& frame : simulator.Requests())
    if (frame.size() >= 6 && frame[0] == unit && frame[1] == 5)
      writes.emplace_back(static_cast<uint16_t>(frame[2] << 8 | frame[3]), frame[4] == 0xFF);
  return writes;
}

} // namespace testsupport
