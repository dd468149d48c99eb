#pragma once
// Blocks of rows that the meters and the trip unit with measures and harmonics (type 1011)
// share: the power and energy measures with their factors, the harmonics (which the two read
// in different groups), the event bits and the settings of the first event.
#include "field/ModelTables.h"

namespace modeltables {

// Columns: names, code, first and last address, raw, format, scale, period, fast period,
// view, group count of the first row, flags, factor.

// From the distortion figures to the energies of the phases.
inline constexpr TRows<44> PowerEnergyRows = Join(
  Run({"THD I1", "THD I2", "THD I3", "THD IN", "THD V1", "THD V2", "THD V3", "THD U12", "THD U31", "THD U23"},
                                      4, 0x5020, 0x5029, 1,  Real(1),  1.0,  0, 1, 0x8, 10),
  Run({"P", "Q"},                     4, 0x502A, 0x502B, 3,  Real(2),  1.0,  0, 1, 0x2, 7, 0, "3P factor"),
  Row("-",                            4, 0x502C,         9,  Filler,   1.0,  0, 1, 0x2, 0),
  Row("S",                            4, 0x502E,         3,  Real(2),  1.0,  0, 1, 0x2, 0, 0, "3P factor"),
  Row("PF",                           4, 0x502F,         3,  Real(2),  0.01, 0, 1, 0x2, 0),
  Row("-",                            4, 0x5030,         8,  Filler,   1.0,  0, 1, 0x2, 0),
  Row("f",                            4, 0x5031,         3,  Real(2),  0.01, 0, 1, 0x2, 0),
  Run({"Ea+", "Ea-"},                 4, 0x5034, 0x5036, 4,  Unsigned, 1.0,  0, 1, 0x4, 5, 0, "3E factor"),
  Row("-",                            4, 0x5038,         9,  Filler,   1.0,  0, 1, 0x4, 0),
  Run({"Er+", "Er-"},                 4, 0x503A, 0x503C, 4,  Unsigned, 1.0,  0, 1, 0x4, 0, 0, "3E factor"),
  Run({"P1", "P2", "P3", "Q1", "Q2", "Q3"},
                                      4, 0x5040, 0x5045, 3,  Real(2),  1.0,  0, 1, 0x2, 10, 0, "P factor"),
  Row("-",                            4, 0x5046,         13, Filler,   1.0,  0, 1, 0x2, 0),
  Run({"S1", "S2", "S3"},             4, 0x504C, 0x504E, 3,  Real(2),  1.0,  0, 1, 0x2, 0, 0, "P factor"),
  Run({"Ea1+", "Ea2+", "Ea3+", "Ea1-", "Ea2-", "Ea3-", "Er1+", "Er2+", "Er3+", "Er1-", "Er2-", "Er3-"},
                                      4, 0x5055, 0x506B, 4,  Unsigned, 1.0,  0, 1, 0x4, 12, 0, "E factor"));

// The harmonics of orders 3 to 15, before they are divided into groups (Regroup).
inline constexpr TRows<28> CurrentHarmonicRows = Run(
  {"H I1 r3",  "H I2 r3",  "H I3 r3",  "H IN r3",
   "H I1 r5",  "H I2 r5",  "H I3 r5",  "H IN r5",
   "H I1 r7",  "H I2 r7",  "H I3 r7",  "H IN r7",
   "H I1 r9",  "H I2 r9",  "H I3 r9",  "H IN r9",
   "H I1 r11", "H I2 r11", "H I3 r11", "H IN r11",
   "H I1 r13", "H I2 r13", "H I3 r13", "H IN r13",
   "H I1 r15", "H I2 r15", "H I3 r15", "H IN r15"},
                                      4, 0x507B, 0x5096, 1,  Real(1),  1.0,  0, 1, 0x10, 0);

inline constexpr TRows<21> VoltageHarmonicRows = Run(
  {"H V1 r3",  "H V2 r3",  "H V3 r3",
   "H V1 r5",  "H V2 r5",  "H V3 r5",
   "H V1 r7",  "H V2 r7",  "H V3 r7",
   "H V1 r9",  "H V2 r9",  "H V3 r9",
   "H V1 r11", "H V2 r11", "H V3 r11",
   "H V1 r13", "H V2 r13", "H V3 r13",
   "H V1 r15", "H V2 r15", "H V3 r15"},
                                      4 | Opt, 0x50CF, 0x50E3, 1, Real(1), 1.0, 0, 1, 0x10, 0);

// The event bits share their addresses with the currents, in the discrete-input space.
inline constexpr TRows<11> EventBitRows = Run(
  {"Event 1", "Event 2", "Event 3", "Event 4", "Event 5", "Event 6", "Event 7", "Event 8", "Event 9", "Event 10",
   "Event VPS error"},                2 | Opt, 0x5000, 0x500A, 0, Bit, 1.0, 0, 1, 0x1, 11);

// The settings of the first event, which the link configuration writes as one block.
inline constexpr TRows<5> FirstEventSettingRows = Join(
  Row("Measure Ev1",                  3, 0x500D,         1,  Unsigned, 1.0,  0, 1, 0x100, 5, Export),
  Row("Threshold Ev1",                3, 0x500E,         6,  Real(0),  1.0,  0, 1, 0x100, 0, Export),
  Row("Delay Ev1",                    3, 0x5010,         1,  Real(0),  1.0,  0, 1, 0x100, 0, Export),
  Row("Hysteresis Ev1",               3, 0x5011,         1,  Real(1),  0.1,  0, 1, 0x100, 0, Export),
  Row("Options Ev1",                  3, 0x5012,         1,  Unsigned, 1.0,  0, 1, 0x100, 0, Export));

} // namespace modeltables
