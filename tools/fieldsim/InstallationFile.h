#pragma once
// A simulated installation as a small text file, so that a person can describe one for the
// fieldsim program. One statement a line; "#" starts a comment; numbers are decimal or 0x hex.
//
//   interface object=0x4001 id=0x100 address=10 text=IF01 names versions=1:1.0.0:2.1.3:1.0.2
//   module address=1 object=0x4201 id=0x10101 rotary=1 config=255 text=US01 switch=1
//   holding 0x0100=5 0x0101=6     registers and coils of the device declared last:
//   input 0x2500=1                "holding", "input" (input registers), "coil", "discrete"
//   refuse 0x1102 0x1103          holding registers of the device declared last that refuse
//                                 every write (exception 3)
//   name 1 Main board             a group name kept by the device declared last
//   link 0x10101 0x10102          a record of the interface's link table
//   alarm 2025-04-25 09:31:00 set=1 kind=5 code=3
//                                 an alarm in the next free record of the interface's table
//
// interface: object, id, address (0 to 247, or 254 for a fresh device), rotary, config, text,
// versions, names (it keeps the group names), pagewords=N, nolinktable, noconfigtable (it
// refuses those tables), clock=computer (the fieldsim program sets its clock to the
// computer's local time when it starts; "holding 144=..." sets another), broken (its firmware
// is broken: only its boot loader answers, at 248, until a firmware is written into it; give
// its own part the firmware 0.0.0). module: object, id, address, rotary, config, text,
// versions, names, switch (state of its configuration switches, 0 = left to software),
// universal=state|command|contactor (its object code follows the configuration written to
// it), silent (the interface lists it, but it answers nothing). A text has at most 510 bytes.
// versions: components
// separated by ",", each
// part:first:firmware:boot with versions as major.minor.build. An "interface" line, when
// there is one, comes first; without it the interface has the defaults of TSimInstallation.
// alarm: date year-month-day (year 2000 to 2127), time hour:minute:second, then set (the
// set's Modbus address), kind and code, each at most what its field holds (a byte, the code
// 16 bits); the date and time are kept as given, also an impossible one. At most 20 alarms.
#include "tools/fieldsim/Installation.h"

#include <istream>

namespace fieldsim {

// Throws std::runtime_error naming the line of the first mistake.
TSimInstallation ReadInstallation(std::istream& in);

// An alarm as the "alarm" statement writes it after its name ("2025-04-25 09:31:00 set=1
// kind=5 code=3"); throws std::runtime_error with the reason of a mistake.
TSimAlarm ReadAlarm(const std::string& text);

} // namespace fieldsim
