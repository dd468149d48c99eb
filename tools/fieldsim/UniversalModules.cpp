/*
 * Maps a universal module's kind and configuration code to its object code through a fixed table
 * with one row per kind (0 where the kind refuses the code), and maps a kind's name to the kind.
 */
#include "tools/fieldsim/UniversalModules.h"

#include <array>

namespace fieldsim {
namespace {

// Per kind, column 0 for code 255, column c + 1 for code c.
constexpr std::array<std::array<uint32_t, 17>, 3> ObjectCodes = {{
    {0x4201, 0x4201, 0x4201, 0x4201, 0x4203, 0x4202, 0x4204, 0x4208, 0x420C, 0, 0, 0, 0x4206, 0x4205, 0, 0x4209,
     0x420D},
    {0x420A, 0x420A, 0x420A, 0x420A, 0x420E, 0x420E, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420A, 0x420B,
     0x420B, 0x420B, 0x420B},
    {0x420F, 0x420F, 0x420F, 0, 0x420F, 0, 0, 0, 0, 0x420F, 0x420F, 0x420F, 0x420F, 0, 0x420F, 0, 0x420F},
}};

} // namespace

uint32_t UniversalObjectCode(TUniversalKind kind, uint8_t configCode) {
  // None (-1) has no row, so it returns before it could be used as an index.
  if (kind == TUniversalKind::None)
    return 0;
  // Code 255 takes column 0 and code c takes column c + 1; code 16 would be column 17, past the
  // table, so it returns 0.
  size_t column = configCode == 255 ? 0 : configCode + 1u;
  if (column >= ObjectCodes[0].size())
    return 0;
  return ObjectCodes[static_cast<size_t>(kind)][column];
}

std::optional<TUniversalKind> UniversalKindNamed(std::string_view name) {
  if (name == "state")
    return TUniversalKind::State;
  if (name == "command")
    return TUniversalKind::Command;
  if (name == "contactor")
    return TUniversalKind::Contactor;
  return std::nullopt;
}

} // namespace fieldsim
