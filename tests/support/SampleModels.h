#pragma once
// Object codes of the sample catalogue's models (resources/ModuleModels.txt) that the page
// tests build their installations from, with their model types.
#include <cstdint>

namespace samplemodels {
constexpr uint32_t InputModule = 0x4101;         // 22
constexpr uint32_t BreakerState = 0x4102;        // 23
constexpr uint32_t DrawOut = 0x4103;             // 24
constexpr uint32_t SpringCharge = 0x4104;        // 25
constexpr uint32_t Adapter = 0x4109;             // 55: no function of its own
constexpr uint32_t OutputModule = 0x410A;        // 30
constexpr uint32_t BreakerCommand = 0x410B;      // 31
constexpr uint32_t ContactorCommand = 0x410C;    // 32
constexpr uint32_t Contactor = 0x410D;           // 33
constexpr uint32_t PulseCounter = 0x410E;        // 34
constexpr uint32_t Meter = 0x5002;               // 36
constexpr uint32_t AirBreaker = 0x7001;          // 1010
constexpr uint32_t AirBreakerHarmonics = 0x7002; // 1011
constexpr uint32_t MouldedCase = 0x1302;         // 1000
} // namespace samplemodels
