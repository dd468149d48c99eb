#pragma once
// Universal modules: field modules whose role, and with it the object code they report, follows
// their configuration code. A state module, a command module and a contactor module each allow
// their own codes (0 to 15, and 255 for default settings).
//
// The table is written here again rather than taken from the program's, so that a wrong entry
// in the program cannot pass against a simulator that shares it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace fieldsim {

enum class TUniversalKind : int8_t { None = -1, State = 0, Command = 1, Contactor = 2 };

// The object code a universal module of the kind reports with the configuration code; 0 when
// the kind does not allow the code (and for TUniversalKind::None).
uint32_t UniversalObjectCode(TUniversalKind kind, uint8_t configCode);

// "state", "command" or "contactor"; nothing for another name.
std::optional<TUniversalKind> UniversalKindNamed(std::string_view name);

} // namespace fieldsim
