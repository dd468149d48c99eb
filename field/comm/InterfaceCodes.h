#pragma once
// Function codes and sub-functions of the communication interface's own requests, shared by
// the units that build them.
#include <cstddef>
#include <cstdint>

namespace interfacecodes {

// Session levels; sub-function 0 enters a level, 1 leaves it.
constexpr uint8_t FcService = 100;
constexpr uint8_t FcFactory = 102;
constexpr uint8_t FcConfiguration = 103;
constexpr uint8_t FcDiagnostic = 104;
constexpr uint8_t FcPrivate = 105;
constexpr uint8_t FcPowerbus = 107;
constexpr uint8_t SubEnter = 0;
constexpr uint8_t SubExit = 1;

// Requests routed through the interface to a module: 66, length (2), 0, group address,
// object code (2), 0, then the inner request.
constexpr uint8_t FcRouted = 66;
constexpr size_t RoutedHeaderLength = 8;

constexpr uint8_t SubObjectCode = 3;           // 104
constexpr uint8_t SubVersions = 5;             // 104
constexpr uint8_t SubWriteGroupName = 7;       // 103
constexpr uint8_t SubReadGroupName = 8;        // 103
constexpr uint8_t SubAssignAddress = 16;       // 105
constexpr uint8_t SubLinkTest = 18;            // 102
constexpr uint8_t SubDiagnosticLed = 21;       // 104
constexpr uint8_t SubSwitchState = 34;         // 107
constexpr uint8_t SubAssignModuleAddress = 36; // 103
constexpr uint8_t SubAssignConfiguration = 40; // 103
constexpr uint8_t SubConfigurationTable = 41;  // 104
constexpr uint8_t SubLinkTable = 48;           // 104
constexpr uint8_t SubStartLinkProgramming = 48; // 103
constexpr uint8_t SubLinkModules = 52;          // 103

} // namespace interfacecodes
