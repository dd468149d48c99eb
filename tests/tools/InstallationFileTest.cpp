/*
 * Tests the reader of installation text files. The reader turns statements such as `interface`,
 * `module`, `holding`, `refuse`, `name`, `link` and `alarm` into a `TSimInstallation`. The
 * checked-in sample file must produce the same tables and device maps as `SampleInstallation()`.
 * The demo and faulty files must hold the devices the run command relies on. A bad line must be
 * rejected with an exact message that gives its line number. Further tests check where alarms land
 * in the interface's input registers and where records sit in the encoded configuration table.
 */
#include "tools/fieldsim/InstallationFile.h"

#include <gmock/gmock.h>

#include <fstream>
#include <set>
#include <sstream>

using fieldsim::TSimDevice;
using fieldsim::TSimInstallation;

namespace {

// Lets each test give an installation as a string instead of a file.
TSimInstallation Read(const std::string& text) {
  std::istringstream in(text);
  return fieldsim::ReadInstallation(in);
}

// Compares the names, the four register maps and the versions one component at a time. Fields left
// out here are covered by the encoded tables in the caller.
void ExpectSameDevice(const TSimDevice& read, const TSimDevice& built) {
  EXPECT_EQ(read.StoresGroupNames, built.StoresGroupNames);
  EXPECT_EQ(read.GroupNames, built.GroupNames);
  EXPECT_EQ(read.Map.HoldingRegisters, built.Map.HoldingRegisters);
  EXPECT_EQ(read.Map.InputRegisters, built.Map.InputRegisters);
  EXPECT_EQ(read.Map.Coils, built.Map.Coils);
  EXPECT_EQ(read.Map.DiscreteInputs, built.Map.DiscreteInputs);
  // This is an `ASSERT`, so the loop below never indexes past the shorter list.
  ASSERT_EQ(read.Versions.size(), built.Versions.size());
  for (size_t i = 0; i < read.Versions.size(); ++i) {
    EXPECT_EQ(read.Versions[i].PartId, built.Versions[i].PartId);
    EXPECT_EQ(read.Versions[i].FirstVersion, built.Versions[i].FirstVersion);
    EXPECT_EQ(read.Versions[i].FirmwareVersion, built.Versions[i].FirmwareVersion);
    EXPECT_EQ(read.Versions[i].BootVersion, built.Versions[i].BootVersion);
  }
}

TEST(InstallationFile, SampleFileDescribesTheSampleInstallation) {
  // The path is relative to the test source directory, so the test does not depend on the working
  // directory.
  std::ifstream in(OVRA_TEST_SOURCE_DIR "/../tools/fieldsim/sample-installation.txt");
  ASSERT_TRUE(in);
  TSimInstallation read = fieldsim::ReadInstallation(in);
  TSimInstallation built = fieldsim::SampleInstallation();
  // Comparing the encoded bytes covers every field the program can read from these tables,
  // whatever their order in the structs.
  EXPECT_EQ(fieldsim::EncodeConfigurationTable(read), fieldsim::EncodeConfigurationTable(built));
  EXPECT_EQ(fieldsim::EncodeLinkTable(read), fieldsim::EncodeLinkTable(built));
  ASSERT_NO_FATAL_FAILURE(ExpectSameDevice(read.Interface, built.Interface));
  ASSERT_EQ(read.Modules.size(), built.Modules.size());
  for (size_t i = 0; i < read.Modules.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(ExpectSameDevice(read.Modules[i], built.Modules[i]));
    // Only modules carry a switch state, so it is checked here and not in `ExpectSameDevice`.
    EXPECT_EQ(read.Modules[i].SwitchState, built.Modules[i].SwitchState);
  }
}

TEST(InstallationFile, DemoFileOfTheRunCommandHasFiveSets) {
  std::ifstream in(OVRA_TEST_SOURCE_DIR "/../tools/fieldsim/demo-installation.txt");
  ASSERT_TRUE(in);
  TSimInstallation read = fieldsim::ReadInstallation(in);
  // Several modules can share one address, so the distinct addresses are the sets.
  std::set<uint8_t> sets;
  for (const auto& module : read.Modules)
    sets.insert(module.Address);
  EXPECT_EQ(read.Modules.size(), 13u); // with the display that keeps the group names, the breaker command module,
                                       // the universal module and the breakers' adapters
  EXPECT_EQ(sets, (std::set<uint8_t>{11, 12, 13, 14, 15}));
  EXPECT_EQ(read.Interface.GroupNames.size(), 5u);
  EXPECT_EQ(read.Interface.Links.size(), 1u);
  // Alarm records are 5 words from 0x2500, and a free record has 128 in its first high byte. The
  // fourth record (index 3) being free means records 0 to 2 hold the file's three alarms.
  EXPECT_EQ(read.Interface.Map.InputRegisters.at(0x2500 + 5 * 3) >> 8, 128) << "three alarms";
  EXPECT_TRUE(read.Interface.ClockFromComputer);
}

// The faulty installation: its devices addressed by software, one of them fresh, one silent,
// and a clock that the program finds behind the computer's.
TEST(InstallationFile, FaultyFileOfTheRunCommandHoldsAFreshAndASilentModule) {
  std::ifstream in(OVRA_TEST_SOURCE_DIR "/../tools/fieldsim/faulty-installation.txt");
  ASSERT_TRUE(in);
  TSimInstallation read = fieldsim::ReadInstallation(in);
  EXPECT_EQ(read.Interface.RotaryAddress, 0);
  EXPECT_FALSE(read.Interface.ClockFromComputer);
  EXPECT_EQ(read.Interface.Map.HoldingRegisters.at(144), 0x1901);
  size_t fresh = 0, silent = 0;
  for (const auto& module : read.Modules) {
    // `RotaryAddress` 0 on every device means each one is addressed by software, not by its
    // switch.
    EXPECT_EQ(module.RotaryAddress, 0) << module.Text;
    // Booleans add as 0 or 1, so these sums count the fresh and the silent modules.
    fresh += module.Address == fieldsim::FreshAddress;
    silent += module.Silent;
  }
  EXPECT_EQ(fresh, 1u);
  EXPECT_EQ(silent, 1u);
}

TEST(InstallationFile, InterfaceFlagsAndNamesAreRead) {
  // The text after `#` is a comment. `names` takes no value. A `name` line gives the group number
  // and then the rest of the line, spaces included.
  TSimInstallation installation = Read("interface pagewords=4 nolinktable noconfigtable names # comment\n"
                                       "name 3 Salle à manger\n");
  EXPECT_FALSE(installation.Interface.BrokenFirmware);
  // A one-line installation is enough to show that `broken` sets the flag that is unset above.
  EXPECT_TRUE(Read("interface broken versions=17:0.0.0:0.0.0:1.0.0\n").Interface.BrokenFirmware);
  EXPECT_EQ(installation.Interface.PageWords, 4);
  EXPECT_FALSE(installation.Interface.HasLinkTable);
  EXPECT_FALSE(installation.Interface.HasConfigurationTable);
  EXPECT_EQ(installation.Interface.GroupNames[3], u"Salle à manger");
  // With no `address=` setting the interface gets the default address.
  EXPECT_EQ(installation.Interface.Address, TSimInstallation::DefaultInterfaceAddress);
}

// "refuse" names registers of the device declared last that take no write.
TEST(InstallationFile, RefusedWritesBelongToTheDeviceDeclaredLast) {
  // `refuse` accepts hex and decimal alike: 4355 is 0x1103.
  TSimInstallation installation = Read("module address=1\nmodule address=2\nholding 0x1102=5 0x1103=6\n"
                                       "refuse 0x1102 4355\n");
  // The first module keeps an empty set, because `refuse` is attached to the module declared last,
  // not to every module.
  EXPECT_TRUE(installation.Modules[0].Map.RefusedWrites.empty());
  EXPECT_EQ(installation.Modules[1].Map.RefusedWrites, (std::set<uint16_t>{0x1102, 0x1103}));
}

// One rejected line and the exact `what()` text expected for it.
struct TBadLine {
  const char* Text;
  const char* Message;
};

// The line names the case; a long one only by its start.
void PrintTo(const TBadLine& c, std::ostream* out) { *out << std::string(c.Text).substr(0, 40); }

// Parameterised over `TBadLine`, so each bad line is reported as its own case.
class InstallationFileError : public ::testing::TestWithParam<TBadLine> {};

// The configuration record counts a text's words in one byte.
const std::string OverLongText = "module text=" + std::string(TSimDevice::MaxTextBytes + 1, 'T');

TEST_P(InstallationFileError, NamesTheLineAndTheMistake) {
  try {
    Read(std::string("# an installation\n") + GetParam().Text + "\n");
    FAIL() << "accepted: " << GetParam().Text;
  } catch (const std::runtime_error& error) {
    // The whole message is compared, so its wording, the line number and the quoted token must all
    // match.
    EXPECT_EQ(std::string(error.what()), GetParam().Message);
  }
}

// Number ranges depend on the field: addresses are 0 to 247 or 254, object codes fit 32 bits, ids
// 64 bits, registers 16 bits and coils one bit. Module and interface settings are checked
// separately: `pagewords` and `clock=` belong to the interface only.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallationFileError,
    ::testing::Values(
        TBadLine{"module address=248", "line 2: not an address from 0 to 247, or 254 for a fresh device: \"248\""},
        TBadLine{"interface address=255", "line 2: not an address from 0 to 247, or 254 for a fresh device: \"255\""},
        TBadLine{"module silent=1", "line 2: unknown module setting \"silent=1\""},
        TBadLine{"interface clock=noon", "line 2: unknown interface setting \"clock=noon\""},
        TBadLine{"module object=zz", "line 2: not a number from 0 to 4294967295: \"zz\""},
        TBadLine{"module id=-1", "line 2: not a number from 0 to 18446744073709551615: \"-1\""},
        TBadLine{"module colour=red", "line 2: unknown module setting \"colour=red\""},
        TBadLine{"module pagewords=3", "line 2: unknown module setting \"pagewords=3\""},
        TBadLine{"module versions=1:1.0:1.0.0:1.0.0", "line 2: not a version major.minor.build: \"1.0\""},
        TBadLine{"module versions=1:1.0.0", "line 2: not a component part:first:firmware:boot: \"1:1.0.0\""},
        TBadLine{"holding 0x100", "line 2: not address=value: \"0x100\""},
        TBadLine{"coil 1=2", "line 2: not a number from 0 to 1: \"2\""},
        TBadLine{"refuse 0x10000", "line 2: not a number from 0 to 65535: \"0x10000\""},
        TBadLine{"name 1 ABCDEFGHIJKLMNOPQ", "line 2: a group name has at most 16 characters"},
        TBadLine{"link 0x1", "line 2: \"link\" takes two ids"},
        TBadLine{"module\ninterface", "line 3: \"interface\" must come first"},
        TBadLine{"display address=1", "line 2: unknown statement \"display\""},
        TBadLine{OverLongText.c_str(), "line 2: a text has at most 510 bytes"},
        TBadLine{"alarm 2025-04-25", "line 2: an alarm takes a date year-month-day and a time hour:minute:second"},
        TBadLine{"alarm 2128-01-01 00:00:00", "line 2: not a number from 2000 to 2127: \"2128\""},
        TBadLine{"alarm 2025-04 00:00:00", "line 2: not three numbers separated by \"-\": \"2025-04\""},
        TBadLine{"alarm 2025-04-25 10:00:00 code=0x10000", "line 2: not a number from 0 to 65535: \"0x10000\""},
        TBadLine{"alarm 2025-04-25 10:00:00 colour=red", "line 2: unknown alarm setting \"colour=red\""}));

// Alarms fill the free records in order, each as the interface sends it (high byte first:
// year - 2000 and month, day and hour, minute and second, set and kind, code); the others
// stay free, marked 128 in their first high byte. A 21st alarm does not fit.
TEST(InstallationFile, AlarmsFillTheFreeRecordsOfTheTable) {
  // The third alarm has 30 February and hour 24. The reader accepts them and stores them as they
  // are.
  TSimInstallation installation = Read("alarm 2025-04-25 09:31:07 set=10 kind=5 code=3\n"
                                       "alarm 2025-08-09 08:09:09 set=0x0A kind=5 code=0x10\n"
                                       "alarm 2030-02-30 24:00:00 set=254 kind=0x12 code=0x1A2B\n");
  const auto& registers = installation.Interface.Map.InputRegisters;
  // Collects the five words of alarm record k, which starts at 0x2500 + 5k. `at()` fails the test
  // if any word is missing.
  auto record = [&](uint16_t k) {
    std::vector<uint16_t> words;
    for (uint16_t w = 0; w < 5; ++w)
      words.push_back(registers.at(static_cast<uint16_t>(0x2500 + 5 * k + w)));
    return words;
  };
  // 2025-04-25 09:31:07 gives 0x19 (25) and 0x04, then 0x19 and 0x09, then 0x1F (31) and 0x07.
  // These are followed by set 10 and kind 5, then code 3.
  EXPECT_EQ(record(0), (std::vector<uint16_t>{0x1904, 0x1909, 0x1F07, 0x0A05, 0x0003}));
  // Dates and times are decimal, also with a leading zero.
  EXPECT_EQ(record(1), (std::vector<uint16_t>{0x1908, 0x0908, 0x0909, 0x0A05, 0x0010}));
  // Set 254 and kind 0x12 share one word, 0xFE12, and the code fills the last word.
  EXPECT_EQ(record(2), (std::vector<uint16_t>{0x1E02, 0x1E18, 0x0000, 0xFE12, 0x1A2B}));
  for (uint16_t k = 3; k < 20; ++k)
    EXPECT_EQ(record(k), (std::vector<uint16_t>{0x8000, 0, 0, 0, 0})) << k;
  // 20 records of 5 words give 100 registers, so the alarms create no input register outside the
  // table.
  EXPECT_EQ(registers.size(), 100u);

  std::string full;
  for (int i = 0; i < 21; ++i)
    full += "alarm 2025-04-25 09:31:07\n";
  try {
    Read(full);
    FAIL() << "21 alarms accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "line 21: the alarm table holds 20 alarms");
  }
}

TEST(InstallationFile, ATextOfTheLargestSizeKeepsTheRecordsAfterIt) {
  // 509 bytes are padded to 510 (`MaxTextBytes`), which is 255 words, the largest count the
  // record's single count byte can hold.
  TSimInstallation installation = Read("module text=" + std::string(TSimDevice::MaxTextBytes - 1, 'T') +
                                       " id=1\nmodule id=2\n");
  fieldsim::TBytes table = fieldsim::EncodeConfigurationTable(installation);
  // Records of 16 bytes and their texts, padded to whole words: the interface's, the first
  // module's with its 255 text words, then the second module's with its id last.
  const size_t firstModule = 16, secondModule = firstModule + 16 + TSimDevice::MaxTextBytes;
  ASSERT_EQ(table.size(), secondModule + 16);
  // Offset 6 of a module record is the text's word count.
  EXPECT_EQ(table[firstModule + 6], 255);
  // The text runs from offset 7 for 510 bytes. The byte after it is the id's word count, and the
  // id starts one byte later.
  EXPECT_EQ(fieldsim::GetId(table, firstModule + 6 + 1 + TSimDevice::MaxTextBytes + 1), 1u);
  // With no text, the second module's count bytes sit at offsets 6 and 7, so its id starts at
  // offset 8.
  EXPECT_EQ(fieldsim::GetId(table, secondModule + 8), 2u);
}

} // namespace
