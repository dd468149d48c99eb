#pragma once
// The compiled-in tables behind ModelTypes.h, and the means to write them down. Only the
// table units and the lookups include this header.
//
// A table is written as runs of rows of one shape, in the column order of the register maps
// they come from (names, function code, first and last address, raw type, format, scale,
// period and fast period, view, group count of the run's first row, flags, factor). Runs and
// shared blocks are joined at compile time into one contiguous array per table, since the
// variables loop reads a group as consecutive rows of one table.
#include "field/ModelTypes.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace modeltables {

struct TFormat {
  int32_t Format;
  int32_t Decimals;
};
inline constexpr TFormat Filler{varformat::None, 0};
inline constexpr TFormat Unsigned{varformat::Unsigned, 0};
inline constexpr TFormat Signed{varformat::Signed, 0};
inline constexpr TFormat Bit{varformat::Bit, 0};
constexpr TFormat Real(int32_t decimals) { return {varformat::Real, decimals}; }

inline constexpr uint8_t Opt = functioncode::OptionalBit;
inline constexpr uint32_t Export = varflag::Export;

template <size_t N>
using TRows = std::array<TVariableDefinition, N>;

// Rows [First, First + Count) of a table.
template <size_t First, size_t Count, size_t N>
constexpr TRows<Count> Slice(const TRows<N>& table) {
  static_assert(First + Count <= N, "slice past the end of the table");
  TRows<Count> rows{};
  std::copy_n(table.begin() + First, Count, rows.begin());
  return rows;
}

// The blocks one after the other, as one table.
template <size_t... N>
constexpr TRows<(N + ...)> Join(const TRows<N>&... blocks) {
  TRows<(N + ...)> rows{};
  auto out = rows.begin();
  ((out = std::copy(blocks.begin(), blocks.end(), out)), ...);
  return rows;
}

namespace detail {
// Addresses one row takes: its raw size in registers, or one coil or input for a bit.
constexpr uint32_t AddressStep(int32_t raw) {
  return raw == rawtype::Bit ? 1 : static_cast<uint32_t>(rawtype::Size(raw) / 2);
}
} // namespace detail

// A run of rows of one shape at consecutive addresses from `first`; `last` is the address of
// the run's last row and is checked, so that a slip in a table fails the build. `group` is the
// GroupCount of the run's first row, the others get 0. Every table keeps PostWriteMs at 0.
template <size_t N>
constexpr TRows<N> Run(const char* const (&names)[N], uint8_t code, uint16_t first, uint16_t last, int32_t raw,
                       TFormat format, double scale, uint32_t period, uint32_t fastPeriod, uint32_t view,
                       int32_t group, uint32_t flags = 0, const char* factor = nullptr) {
  TRows<N> rows{};
  uint32_t address = first;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) address += detail::AddressStep(raw);
    rows[i] = {names[i], format.Format, format.Decimals, scale, code, static_cast<uint16_t>(address), raw,
               i == 0 ? group : 0, period, view, fastPeriod, 0, flags, factor};
  }
  if (address != last) throw "run does not end at its last address";
  return rows;
}

// A run of one row.
constexpr TRows<1> Row(const char* name, uint8_t code, uint16_t address, int32_t raw, TFormat format, double scale,
                       uint32_t period, uint32_t fastPeriod, uint32_t view, int32_t group, uint32_t flags = 0,
                       const char* factor = nullptr) {
  return Run({name}, code, address, address, raw, format, scale, period, fastPeriod, view, group, flags, factor);
}

// Values kept in the program only: no function code, no register, never polled.
template <size_t N>
constexpr TRows<N> Kept(const char* const (&names)[N], TFormat format) {
  TRows<N> rows{};
  for (size_t i = 0; i < N; ++i)
    rows[i] = {names[i], format.Format, format.Decimals, 1.0, functioncode::None, 0, rawtype::ProgramOnly,
               0, 0, 0, 0, 0, 0, nullptr};
  return rows;
}

// A group laid over rows that exist already: its first row (counted in the rows given), its
// row count and the function code that all its rows share.
struct TGroup {
  size_t First;
  int32_t Count;
  uint8_t Code;
};

// The rows divided into the groups given, for tables that read the same registers in other
// groups or with other rows optional.
template <size_t N, size_t G>
constexpr TRows<N> Regroup(TRows<N> rows, const TGroup (&groups)[G]) {
  for (auto& row : rows) row.GroupCount = 0;
  for (const TGroup& group : groups) {
    if (group.First + static_cast<size_t>(group.Count) > N) throw "group past the end of the rows";
    rows[group.First].GroupCount = group.Count;
    for (size_t i = 0; i < static_cast<size_t>(group.Count); ++i) rows[group.First + i].FunctionCode = group.Code;
  }
  return rows;
}

// Variable tables, named by the role of their types; the sizes are the row counts.
extern const TRows<12> InputModuleVariables;      // 22
extern const TRows<3> BreakerStateVariables;      // 23, 29
extern const TRows<3> DrawOutPositionVariables;   // 24
extern const TRows<3> SpringChargeVariables;      // 25
extern const TRows<12> OutputModuleVariables;     // 30
extern const TRows<12> BreakerCommandVariables;   // 31
extern const TRows<8> ContactorCommandVariables;  // 32
extern const TRows<17> ContactorVariables;        // 33
extern const TRows<9> PulseCounterVariables;      // 34
extern const TRows<9> ContactsVariables;          // 37
extern const TRows<1> TrippedSignalVariables;     // 46
extern const TRows<1> AdapterVariables;           // 55
extern const TRows<126> MeterVariables;           // 35, 36, 49 to 54
extern const TRows<127> CtRatioMeterVariables;    // 44
extern const TRows<63> TripUnit1000Variables;
extern const TRows<97> TripUnit1001Variables;
extern const TRows<70> TripUnit1002Variables;
extern const TRows<104> TripUnit1003Variables;
extern const TRows<65> TripUnit1010Variables;
extern const TRows<186> TripUnit1011Variables;

extern const std::array<TTagDefinition, 6> InputModuleTags;  // 22
extern const std::array<TTagDefinition, 2> OutputModuleTags; // 30
extern const std::array<TTagDefinition, 4> ContactTags;      // 33, 37
extern const std::array<TTagDefinition, 10> MeterTags;       // 35, 36, 44, 49 to 54

} // namespace modeltables
