// Variable tables of the breakers with a trip unit: the four types reached through the
// communication adapter (1000 to 1003), spliced from one base table and two blocks, and the
// two that sit on the field bus themselves (1010, and 1011 with measures and harmonics).
#include "field/ModelTablesMeasures.h"

#include <string_view>

namespace modeltables {

// Columns: names, code, first and last address, raw, format, scale, period, fast period,
// view, group count of the first row, flags, factor.
//
// Rows whose names begin with "*" hold the device's own figures; the pages derive the values
// kept in the program ("OvLoad Th" and the like) from them.

namespace {

// The breaker's state is polled every second even when no page shows it.
constexpr TRows<3> BreakerStateRows =
  Run({"Opened", "Closed", "Tripped"}, 2, 0x4000, 0x4002, 0, Bit,    1.0, 1, 1, 0x1, 3);

// Alarms, trip causes, trip counters and protection settings as the device reports them. The
// trip causes ("Tripped OvLoad" to "Tripped OvTemp") start no group and belong to none.
constexpr TRows<41> ProtectionRows = Join(
  Run({"pAlarm OvLoad", "Alarm OvLoad"}, 2, 0x7200, 0x7201, 0, Bit,      1.0, 0, 1, 0x20, 5),
  Row("-",                            2, 0x7202,         0,  Filler,   1.0, 0, 1, 0x20, 0),
  Row("-",                            2, 0x7203,         0,  Filler,   1.0, 0, 1, 0x20, 0),
  Row("Alarm OvTemp",                 2, 0x7204,         0,  Bit,      1.0, 0, 1, 0x20, 0),
  Run({"Tripped OvLoad", "Tripped ShCi", "Tripped DevPr", "Tripped EaFlt", "Tripped OvTemp"},
                                      2, 0x7209, 0x720D, 0,  Bit,      1.0, 0, 1, 0x20, 0),
  Row("Inom",                         4, 0x4003,         1,  Real(0),  1.0, 0, 1, 0x20, 2),
  Row("-",                            4, 0x4004,         9,  Filler,   1.0, 0, 1, 0x20, 0),
  Run({"Trips OvLoad", "Trips DShCi", "Trips IShCi", "Trips DevPr", "Trips EaFlt", "Trips OvTemp"},
                                      4, 0x720A, 0x720F, 1,  Unsigned, 1.0, 0, 1, 0x20, 10),
  Row("-",                            4, 0x7210,         10, Filler,   1.0, 0, 1, 0x20, 0),
  Row("*Trip D2",                     4, 0x7213,         4,  Real(0),  1.0, 0, 1, 0x20, 0),
  Row("-",                            4, 0x7215,         10, Filler,   1.0, 0, 1, 0x20, 0),
  Row("*Trip D1",                     4, 0x7218,         4,  Unsigned, 1.0, 0, 1, 0x20, 0),
  Row("*OvLoad Th",                   4, 0x72E2,         3,  Real(0),  1.0, 0, 1, 0x20, 19),
  Row("*OvLoad T",                    4, 0x72E3,         1,  Real(0),  1.0, 0, 1, 0x20, 0),
  Row("OvLoad Opt",                   4, 0x72E4,         1,  Unsigned, 1.0, 0, 1, 0x20, 0),
  Row("*DShCi Th",                    4, 0x72E5,         6,  Real(0),  1.0, 0, 1, 0x20, 0),
  Row("*DShCi T",                     4, 0x72E7,         1,  Real(0),  1.0, 0, 1, 0x20, 0),
  Row("DShCi Opt",                    4, 0x72E8,         1,  Unsigned, 1.0, 0, 1, 0x20, 0),
  Row("*IShCi Th",                    4, 0x72E9,         6,  Real(0),  1.0, 0, 1, 0x20, 0),
  Row("*IShCi T",                     4, 0x72EB,         1,  Real(0),  1.0, 0, 1, 0x20, 0),
  Row("IShCi Opt",                    4, 0x72EC,         1,  Unsigned, 1.0, 0, 1, 0x20, 0),
  Row("*DevPr Th",                    4, 0x72ED,         6,  Real(0),  1.0, 0, 1, 0x20, 0),
  Row("*DevPr T",                     4, 0x72EF,         1,  Real(0),  1.0, 0, 1, 0x20, 0),
  Row("DevPr Opt",                    4, 0x72F0,         1,  Unsigned, 1.0, 0, 1, 0x20, 0),
  Row("*EaFlt Th",                    4, 0x72F1,         3,  Real(0),  1.0, 0, 1, 0x20, 0),
  Row("*EaFlt T",                     4, 0x72F2,         1,  Real(0),  1.0, 0, 1, 0x20, 0),
  Row("EaFlt Opt",                    4, 0x72F3,         1,  Unsigned, 1.0, 0, 1, 0x20, 0),
  Row("*NePr Th",                     4, 0x72F4,         3,  Real(0),  1.0, 0, 1, 0x20, 0),
  Row("-",                            4, 0x72F5,         8,  Filler,   1.0, 0, 1, 0x20, 0),
  Row("NePr Opt",                     4, 0x72F6,         1,  Unsigned, 1.0, 0, 1, 0x20, 0),
  Row("OvTemp Th",                    4, 0x72F7,         3,  Real(0),  1.0, 0, 1, 0x20, 0));

constexpr TRows<1> TripTypeRow = Kept({"Trip Type"}, Unsigned);

constexpr TRows<12> ProtectionSettingRows = Join(
  Kept({"OvLoad Th"}, Real(2)), Kept({"OvLoad T"}, Real(0)),
  Kept({"DShCi Th"}, Real(2)),  Kept({"DShCi T"}, Real(0)),
  Kept({"IShCi Th"}, Real(2)),  Kept({"IShCi T"}, Real(0)),
  Kept({"DevPr Th"}, Real(2)),  Kept({"DevPr T"}, Real(0)),
  Kept({"EaFlt Th"}, Real(2)),  Kept({"EaFlt T"}, Real(0)),
  Kept({"NePrOvLoad Th", "NePrDShCi Th"}, Real(2)));

constexpr TRows<1> TemperatureRow =
  Row("Temp",                         4, 0x8000,         3,  Real(0),  1.0, 0, 1, 0x20, 1);

// The base table is type 1000; its first 8 rows ("Opened" to "Ig") come before the blocks
// that the other adapter-reached types insert.
constexpr size_t BaseHeadRows = 8;

constexpr TRows<63> BaseRows = Join(
  BreakerStateRows,
  Run({"I1", "I2", "I3"},             4, 0x5000, 0x5002, 1,  Real(3),  1.0, 0, 1, 0x2, 3),
  Row("IN",                     4 | Opt, 0x5003,         1,  Real(3),  1.0, 0, 1, 0x2, 1),
  Row("Ig",                     4 | Opt, 0x5004,         1,  Real(3),  1.0, 0, 1, 0x2, 1),
  ProtectionRows,
  TripTypeRow,
  ProtectionSettingRows,
  TemperatureRow);
static_assert(std::string_view(BaseRows[BaseHeadRows - 1].Name) == "Ig");

// Block A: the measures of the types 1001 and 1003.
constexpr TRows<34> MeasureBlock = Join(
  Run({"V1", "V2", "V3"},       4 | Opt, 0x500E, 0x5010, 1,  Real(1),  1.0,  0, 1, 0x2, 3),
  Run({"U12", "U31", "U23"},          4, 0x5011, 0x5013, 1,  Real(1),  1.0,  0, 1, 0x2, 3),
  Run({"THD I1", "THD I2", "THD I3", "THD IN", "THD V1", "THD V2", "THD V3", "THD U12", "THD U31", "THD U23"},
                                      4, 0x5020, 0x5029, 1,  Real(1),  1.0,  0, 1, 0x8, 10),
  Run({"P", "Q"},                     4, 0x502A, 0x502B, 3,  Real(2),  1.0,  0, 1, 0x2, 7),
  Row("-",                            4, 0x502C,         9,  Filler,   1.0,  0, 1, 0x2, 0),
  Row("S",                            4, 0x502E,         3,  Real(2),  1.0,  0, 1, 0x2, 0),
  Row("PF",                           4, 0x502F,         3,  Real(2),  0.01, 0, 1, 0x2, 0),
  Row("-",                            4, 0x5030,         8,  Filler,   1.0,  0, 1, 0x2, 0),
  Row("f",                            4, 0x5031,         3,  Real(2),  0.01, 0, 1, 0x2, 0),
  Run({"Ea+", "Ea-"},                 4, 0x5034, 0x5036, 4,  Unsigned, 1.0,  0, 1, 0x4, 5),
  Row("-",                            4, 0x5038,         9,  Filler,   1.0,  0, 1, 0x4, 0),
  Run({"Er+", "Er-"},                 4, 0x503A, 0x503C, 4,  Unsigned, 1.0,  0, 1, 0x4, 0),
  Run({"P1", "P2", "P3", "Q1", "Q2", "Q3"},
                                      4, 0x5040, 0x5045, 3,  Real(2),  1.0,  0, 1, 0x2, 6));

// Block B: the earth-leakage protection of the types 1002 and 1003. Its first row ("Id") goes
// with the measures at the head of the table, the others after the base rows.
constexpr TRows<7> EarthLeakageBlock = Join(
  Row("Id",                           4, 0x5005,         1,  Real(0),  1.0, 0, 1, 0x2, 1),
  Run({"pAlarm EaLk", "Alarm EaLk"},  2, 0x7000, 0x7001, 0,  Bit,      1.0, 0, 1, 0x20, 2),
  Row("Tripped EaLk",                 2, 0x7004,         0,  Bit,      1.0, 0, 1, 0x20, 0),
  Row("Trips EaLk",                   4, 0x7000,         1,  Unsigned, 1.0, 0, 1, 0x20, 1),
  Row("EaLk Th",                      4, 0x7005,         3,  Real(0),  1.0, 0, 1, 0x20, 2),
  Row("EaLk T",                       4, 0x7006,         1,  Real(0),  1.0, 0, 1, 0x20, 0));

constexpr auto BaseHead = Slice<0, BaseHeadRows>(BaseRows);
constexpr auto BaseTail = Slice<BaseHeadRows, BaseRows.size() - BaseHeadRows>(BaseRows);
constexpr auto EarthLeakageHead = Slice<0, 1>(EarthLeakageBlock);
constexpr auto EarthLeakageTail = Slice<1, EarthLeakageBlock.size() - 1>(EarthLeakageBlock);

// Type 1010's first 9 rows ("Opened" to "I factor") come before block X in type 1011.
constexpr size_t BusHeadRows = 9;

// Block X: the measures, harmonics and events of type 1011. Its "-" at 0x5008 is no filler but
// a signed factor read with its neighbours (the current factor is read apart, at the head).
constexpr TRows<121> MeasureHarmonicsBlock = Join(
  Run({"V1", "V2", "V3"},       4 | Opt, 0x500E, 0x5010, 1,  Real(1),  1.0, 0, 1, 0x2, 3, 0, "V factor"),
  Run({"U12", "U31", "U23"},          4, 0x5011, 0x5013, 1,  Real(1),  1.0, 0, 1, 0x2, 3, 0, "V factor"),
  PowerEnergyRows,
  Row("V factor",                     3, 0x5007,         3,  Signed,   1.0, 0, 1, 0xFFFF, 6),
  Row("-",                            3, 0x5008,         3,  Signed,   1.0, 0, 1, 0xFFFF, 0),
  Run({"3P factor", "P factor", "3E factor", "E factor"},
                                      3, 0x5009, 0x500C, 3,  Signed,   1.0, 0, 1, 0xFFFF, 0),
  Regroup(CurrentHarmonicRows, {{0, 27, 4}, {27, 1, 4 | Opt}}),
  Regroup(VoltageHarmonicRows, {{0, 21, 4 | Opt}}),
  EventBitRows,
  FirstEventSettingRows);

} // namespace

constexpr TRows<63> TripUnit1000Variables = BaseRows;
constexpr TRows<97> TripUnit1001Variables = Join(BaseHead, MeasureBlock, BaseTail);
constexpr TRows<70> TripUnit1002Variables = Join(BaseHead, EarthLeakageHead, BaseTail, EarthLeakageTail);
constexpr TRows<104> TripUnit1003Variables =
  Join(BaseHead, MeasureBlock, EarthLeakageHead, BaseTail, EarthLeakageTail);

constexpr TRows<65> TripUnit1010Variables = Join(
  BreakerStateRows,
  Run({"I1", "I2", "I3", "IN", "Ig"}, 4, 0x5000, 0x5004, 1,  Real(3),  1.0, 0, 1, 0x2, 5, 0, "I factor"),
  Row("I factor",               3 | Opt, 0x5008,         3,  Signed,   1.0, 0, 1, 0xFFFF, 1),
  ProtectionRows,
  TripTypeRow,
  Kept({"Trip Value"}, Real(0)),
  ProtectionSettingRows,
  TemperatureRow);
static_assert(std::string_view(TripUnit1010Variables[BusHeadRows - 1].Name) == "I factor");

constexpr TRows<186> TripUnit1011Variables = Join(
  Slice<0, BusHeadRows>(TripUnit1010Variables),
  MeasureHarmonicsBlock,
  Slice<BusHeadRows, TripUnit1010Variables.size() - BusHeadRows>(TripUnit1010Variables));

} // namespace modeltables
