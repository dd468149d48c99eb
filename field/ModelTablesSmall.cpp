// Variable tables and tags of the input, output, breaker-accessory, contactor, counter and
// adapter modules.
#include "field/ModelTables.h"

namespace modeltables {

// Columns: names, code, first and last address, raw, format, scale, period, fast period,
// view, group count of the first row, flags.

constexpr TRows<12> InputModuleVariables = Join(
  Run({"Input 1", "Input 2", "Input 3"},      2, 0x1000, 0x1002, 0, Bit,      1.0, 0, 1, 0x1,   3),
  Run({"Map position 1", "Options 1"},        3, 0x1000, 0x1001, 1, Unsigned, 1.0, 0, 1, 0x100, 9, Export),
  Row("Alarm time 1",                         3, 0x1002,         1, Real(1),  0.1, 0, 1, 0x100, 0, Export),
  Run({"Map position 2", "Options 2"},        3, 0x1003, 0x1004, 1, Unsigned, 1.0, 0, 1, 0x100, 0, Export),
  Row("Alarm time 2",                         3, 0x1005,         1, Real(1),  0.1, 0, 1, 0x100, 0, Export),
  Run({"Map position 3", "Options 3"},        3, 0x1006, 0x1007, 1, Unsigned, 1.0, 0, 1, 0x100, 0, Export),
  Row("Alarm time 3",                         3, 0x1008,         1, Real(1),  0.1, 0, 1, 0x100, 0, Export));

// The breaker's state is polled every second even when no page shows it.
constexpr TRows<3> BreakerStateVariables =
  Run({"Opened", "Closed", "Tripped"},        2, 0x4000, 0x4002, 0, Bit,      1.0, 1, 1, 0x1,   3);

// Same shape as the breaker's state: three discrete inputs (code 2) at 0x4400 to 0x4402, each bit
// one address, read as one group of 3. Its period is 0, so unlike the breaker's state it is not
// polled every second.
constexpr TRows<3> DrawOutPositionVariables =
  Run({"Draw-out", "Inserted", "Test"},       2, 0x4400, 0x4402, 0, Bit,      1.0, 0, 1, 0x1,   3);

// Same shape again at 0x4500 to 0x4502. Run checks that two steps of one address from 0x4500 end
// at 0x4502.
constexpr TRows<3> SpringChargeVariables =
  Run({"Discharged", "Charged", "Ready to close"}, 2, 0x4500, 0x4502, 0, Bit, 1.0, 0, 1, 0x1,   3);

// The interlocks are read with the settings but not exported.
constexpr TRows<12> OutputModuleVariables = Join(
  Run({"Output 1", "Output 2"},               1, 0x1100, 0x1101, 0, Bit,      1.0, 0, 1, 0x1,   2),
  Run({"Map position 1", "Options 1"},        3, 0x1100, 0x1101, 1, Unsigned, 1.0, 0, 1, 0x100, 10, Export),
  Run({"Time 1", "Delay 1"},                  3, 0x1102, 0x1103, 1, Real(1),  0.1, 0, 1, 0x100, 0, Export),
  Row("Interlock 1",                          3, 0x1104,         1, Unsigned, 1.0, 0, 1, 0x100, 0),
  Run({"Map position 2", "Options 2"},        3, 0x1105, 0x1106, 1, Unsigned, 1.0, 0, 1, 0x100, 0, Export),
  Run({"Time 2", "Delay 2"},                  3, 0x1107, 0x1108, 1, Real(1),  0.1, 0, 1, 0x100, 0, Export),
  Row("Interlock 2",                          3, 0x1109,         1, Unsigned, 1.0, 0, 1, 0x100, 0));

// Three groups. The coils Open and Close (code 1) share 0x4800 with the holding registers, which
// lie in another address space. The six settings run from Options Open to Delay Close. The map
// positions and automations form a separate optional group of 4, apart from the six settings.
// Times have scale 0.1, so 2.5 s is held as 25.
constexpr TRows<12> BreakerCommandVariables = Join(
  Run({"Open", "Close"},                      1, 0x4800, 0x4801, 0, Bit,      1.0, 0, 1, 0x1,   2),
  Row("Options Open",                         3, 0x4800,         1, Unsigned, 1.0, 0, 1, 0x100, 6, Export),
  Run({"Time Open", "Delay Open"},            3, 0x4801, 0x4802, 1, Real(1),  0.1, 0, 1, 0x100, 0, Export),
  Row("Options Close",                        3, 0x4803,         1, Unsigned, 1.0, 0, 1, 0x100, 0, Export),
  Run({"Time Close", "Delay Close"},          3, 0x4804, 0x4805, 1, Real(1),  0.1, 0, 1, 0x100, 0, Export),
  Run({"Map position Open", "Map position Close", "Automation Open", "Automation Close"},
                                        3 | Opt, 0x4806, 0x4809, 1, Unsigned, 1.0, 0, 1, 0x100, 4, Export));

// Same layout as the breaker command with a single coil. Options, Time and Delay form a group of
// 3, followed by an optional group of 4 at 0x4903. When joined after ContactsVariables, these rows
// start at row 9 of ContactorVariables; group counts stay valid because they count rows from their
// own first row.
constexpr TRows<8> ContactorCommandVariables = Join(
  Row("Energize",                             1, 0x4900,         0, Bit,      1.0, 0, 1, 0x1,   1),
  Row("Options",                              3, 0x4900,         1, Unsigned, 1.0, 0, 1, 0x100, 3, Export),
  Run({"Time", "Delay"},                      3, 0x4901, 0x4902, 1, Real(1),  0.1, 0, 1, 0x100, 0, Export),
  Run({"Map position Open", "Map position Close", "Automation Open", "Automation Close"},
                                        3 | Opt, 0x4903, 0x4906, 1, Unsigned, 1.0, 0, 1, 0x100, 4, Export));

// "Contacts" holds the contacts count, a setting that is also shown as state.
constexpr TRows<9> ContactsVariables = Join(
  Run({"Contact 1", "Contact 2", "Contact 3", "Contact 4"},
                                              2, 0x4100, 0x4103, 0, Bit,      1.0, 0, 1, 0x1,   4),
  Row("Contacts",                             3, 0x4100,         1, Unsigned, 1.0, 0, 1, 0x101, 5, Export),
  Run({"Options 1", "Options 2", "Options 3", "Options 4"},
                                              3, 0x4101, 0x4104, 1, Unsigned, 1.0, 0, 1, 0x100, 0, Export));

// A contactor with four contacts is the contacts module followed by the contactor command.
constexpr TRows<17> ContactorVariables = Join(ContactsVariables, ContactorCommandVariables);

// Separate Row calls are needed because the raw types differ within the group. The group count 9
// on "Unit 1" covers all nine rows up to 0x740B. Each counter takes two registers, so the next
// unit starts four addresses on. Weights have scale 0.01, so 1.5 is held as 150. The counters are
// not exported.
constexpr TRows<9> PulseCounterVariables = Join(
  Row("Unit 1",                               3, 0x7400,         1, Unsigned, 1.0,  0, 1, 0x101, 9, Export),
  Row("Weight 1",                             3, 0x7401,         1, Real(2),  0.01, 0, 1, 0x101, 0, Export),
  Row("Counter 1",                            3, 0x7402,         4, Unsigned, 1.0,  0, 1, 0x1,   0),
  Row("Unit 2",                               3, 0x7404,         1, Unsigned, 1.0,  0, 1, 0x101, 0, Export),
  Row("Weight 2",                             3, 0x7405,         1, Real(2),  0.01, 0, 1, 0x101, 0, Export),
  Row("Counter 2",                            3, 0x7406,         4, Unsigned, 1.0,  0, 1, 0x1,   0),
  Row("Unit 3",                               3, 0x7408,         1, Unsigned, 1.0,  0, 1, 0x101, 0, Export),
  Row("Weight 3",                             3, 0x7409,         1, Real(2),  0.01, 0, 1, 0x101, 0, Export),
  Row("Counter 3",                            3, 0x740A,         4, Unsigned, 1.0,  0, 1, 0x1,   0));

// Reads the same discrete input 0x4002 as "Tripped" in BreakerStateVariables. Its period is also
// 1, so it is polled every second.
constexpr TRows<1> TrippedSignalVariables =
  Row("Tripped",                              2, 0x4002,         0, Bit,      1.0, 1, 1, 0x1,   1);

// Selected by every view, yet it starts no group, so the variables loop never reads it.
constexpr TRows<1> AdapterVariables =
  Row("Comm error",                           2, 0x0490,         0, Bit,      1.0, 0, 1, 0xFFFF, 0);

// Six tags: one for each input, then one for each input's alarm event. The entries follow input
// order, and their count must match the array size declared in ModelTables.h.
constexpr std::array<TTagDefinition, 6> InputModuleTags = {{
  {"Input 1 Tag", "Input1", "Input 1"},
  {"Input 2 Tag", "Input2", "Input 2"},
  {"Input 3 Tag", "Input3", "Input 3"},
  {"Event 1 Tag", "Event1", "Alarm on Input 1"},
  {"Event 2 Tag", "Event2", "Alarm on Input 2"},
  {"Event 3 Tag", "Event3", "Alarm on Input 3"},
}};

// One tag for each output, in output order. Unlike the input module, there are no event tags here.
constexpr std::array<TTagDefinition, 2> OutputModuleTags = {{
  {"Output 1 Tag", "Output1", "Output 1"},
  {"Output 2 Tag", "Output2", "Output 2"},
}};

// Shared by the contacts module and the contactor, whose tables both begin with the same four
// contact bits.
constexpr std::array<TTagDefinition, 4> ContactTags = {{
  {"Contact 1 Tag", "Contact1", "Contact 1"},
  {"Contact 2 Tag", "Contact2", "Contact 2"},
  {"Contact 3 Tag", "Contact3", "Contact 3"},
  {"Contact 4 Tag", "Contact4", "Contact 4"},
}};

// One tag for each of the ten event bits, "Event 1" to "Event 10", in EventBitRows. "Event VPS
// error" has no tag.
constexpr std::array<TTagDefinition, 10> MeterTags = {{
  {"Event 1 Tag", "Event1", "Alarm 1"},
  {"Event 2 Tag", "Event2", "Alarm 2"},
  {"Event 3 Tag", "Event3", "Alarm 3"},
  {"Event 4 Tag", "Event4", "Alarm 4"},
  {"Event 5 Tag", "Event5", "Alarm 5"},
  {"Event 6 Tag", "Event6", "Alarm 6"},
  {"Event 7 Tag", "Event7", "Alarm 7"},
  {"Event 8 Tag", "Event8", "Alarm 8"},
  {"Event 9 Tag", "Event9", "Alarm 9"},
  {"Event 10 Tag", "Event10", "Alarm 10"},
}};

} // namespace modeltables
