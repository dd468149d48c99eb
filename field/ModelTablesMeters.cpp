// Variable tables of the energy and power meters.
#include "field/ModelTablesMeasures.h"

#include <string_view>

namespace modeltables {

// Columns: names, code, first and last address, raw, format, scale, period, fast period,
// view, group count of the first row, flags, factor.
//
// The factors follow the measures that they scale, so the first pass leaves those measures
// invalid and the next one decodes them.
constexpr TRows<126> MeterVariables = Join(
  Run({"I1", "I2", "I3", "IN"},       4, 0x5000, 0x5003, 1, Real(3),  1.0, 0, 1, 0x2, 4, 0, "I factor"),
  Run({"V1", "V2", "V3", "U12", "U31", "U23"},
                                      4, 0x500E, 0x5013, 1, Real(1),  1.0, 0, 1, 0x2, 6, 0, "V factor"),
  PowerEnergyRows,
  Run({"V factor", "I factor", "3P factor", "P factor", "3E factor", "E factor"},
                                3 | Opt, 0x5007, 0x500C, 3, Signed,   1.0, 0, 1, 0xFFFF, 6),
  // Meters that lack the higher current harmonics answer those requests with an exception.
  Regroup(CurrentHarmonicRows, {{0, 25, 4}, {25, 2, 4 | Opt}, {27, 1, 4 | Opt}}),
  Regroup(VoltageHarmonicRows, {{0, 19, 4 | Opt}, {19, 2, 4 | Opt}}),
  EventBitRows,
  FirstEventSettingRows,
  Row("Options",                      3, 0x5000,         1, Unsigned, 1.0, 0, 1, 0x100, 1, Export));

// The meter with a current-transformer ratio: the ratio comes between the event bits and the
// settings of the first event.
constexpr size_t CtRatioPosition = 120;
static_assert(std::string_view(MeterVariables[CtRatioPosition - 1].Name) == "Event VPS error");

constexpr TRows<127> CtRatioMeterVariables = Join(
  Slice<0, CtRatioPosition>(MeterVariables),
  Row("CT Ratio",                     3, 0x5001,         1, Unsigned, 1.0, 0, 1, 0x100, 1, Export),
  Slice<CtRatioPosition, MeterVariables.size() - CtRatioPosition>(MeterVariables));

} // namespace modeltables
