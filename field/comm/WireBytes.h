#pragma once
// Multi-byte fields of Modbus PDUs: every one of them travels most significant byte first.
#include <cstdint>

namespace wire {

inline void PutWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

inline uint16_t GetWord(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

inline uint32_t GetLong(const uint8_t* at) {
  return static_cast<uint32_t>(GetWord(at)) << 16 | GetWord(at + 2);
}

// A 64-bit id code, as four words.
inline void PutId(uint8_t* at, uint64_t id) {
  for (int i = 0; i < 8; ++i)
    at[i] = static_cast<uint8_t>(id >> (56 - 8 * i));
}

} // namespace wire
