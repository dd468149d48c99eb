// GET INTERFACE INFO, the interface clock (GET and SET INTERFACE RTC) and the version jobs,
// end to end on the simulated installation; the clock arithmetic on its own.
#include "common/Calendar.h"
#include "field/FieldJobs.h"
#include "field/FieldStructure.h"
#include "field/InterfaceClock.h"
#include "tests/field/FieldFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using fieldsim::TBytes;
using fieldsim::TFault;
using fieldsim::TFaultKind;
using fieldsim::TSimInstallation;
using fieldsim::Version;
using platform::TLocalTime;
using testing::Contains;
using testing::ElementsAre;

// Formats a job result the way the log prints it: the high 16 bits as two hex digits and the low
// 16 bits as four, so 0x00010302 becomes "RESULT: 0x01-0302".
std::string ResultLine(TFieldJobResult result) {
  char line[32];
  std::snprintf(line, sizeof line, "RESULT: 0x%02X-%04X", result >> 16, result & 0xFFFF);
  return line;
}

// ---- Clock arithmetic ----

struct TClockCase {
  const char* Name;
  // Three 16-bit words: the year after 2000 in the high byte with the month in the low byte, then
  // day and hour, then minute and second, as the EncodeInterfaceClock case below lays out.
  TClockRegisters Registers;
  TLocalTime Now;
  // Minutes expected from MinutesBetween, or -1 when DecodeInterfaceClock rejects the date.
  int32_t Offset; // -1: no valid date
};

// Names each case by Name in test output instead of printing its bytes.
void PrintTo(const TClockCase& c, std::ostream* out) { *out << c.Name; }

class ClockOffset : public testing::TestWithParam<TClockCase> {};

// The offset is whole minutes with seconds truncated and the sign dropped. In SecondsDropped a
// clock at 10:30:00 against 10:31:20 is 80 s apart, which gives 1. In ClockAhead 10:32:00 against
// 10:30:59.999 is just over 60 s, which also gives 1.
TEST_P(ClockOffset, WholeMinutesWithoutSign) {
  const TClockCase& c = GetParam();
  TLocalTime clock;
  bool valid = DecodeInterfaceClock(c.Registers, clock);
  EXPECT_EQ(valid ? MinutesBetween(clock, c.Now) : -1, c.Offset);
}

// LeapDay compares 2024-02-29 00:00 with 2024-03-01 00:00, which is 1440 minutes. Each of the last
// five cases puts one field out of its range, so the decode reports no valid date.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockOffset,
    testing::Values(TClockCase{"SecondsDropped", {0x1902, 0x1C0A, 0x1E00}, {2025, 2, 28, 10, 31, 20, 0}, 1},
                    TClockCase{"ClockAhead", {0x1902, 0x1C0A, 0x2000}, {2025, 2, 28, 10, 30, 59, 999}, 1},
                    // 23:59 on the last day of the month against 00:01 the next day.
                    TClockCase{"AcrossMonthEnd", {0x1904, 0x1E17, 0x3B00}, {2025, 5, 1, 0, 1, 0, 0}, 2},
                    TClockCase{"AcrossYearEnd", {0x180C, 0x1F17, 0x3A00}, {2025, 1, 1, 0, 0, 30, 0}, 2},
                    TClockCase{"LeapDay", {0x1802, 0x1D00, 0x0000}, {2024, 3, 1, 0, 0, 0, 0}, 1440},
                    TClockCase{"Month13", {0x190D, 0x010A, 0x0000}, {2025, 2, 28, 10, 0, 0, 0}, -1},
                    TClockCase{"February30", {0x1902, 0x1E0A, 0x0000}, {2025, 2, 28, 10, 0, 0, 0}, -1},
                    TClockCase{"February29NotLeap", {0x1902, 0x1D0A, 0x0000}, {2025, 2, 28, 10, 0, 0, 0}, -1},
                    TClockCase{"Hour24", {0x1902, 0x0118, 0x0000}, {2025, 2, 1, 10, 0, 0, 0}, -1},
                    TClockCase{"Second60", {0x1902, 0x010A, 0x003C}, {2025, 2, 1, 10, 0, 0, 0}, -1}),
    [](const testing::TestParamInfo<TClockCase>& info) { return info.param.Name; });

TEST(InterfaceClock, EncodesYearModulo256AfterTheYear2000) {
  // 2025-04-25 09:05:07 packs as 25 and 4, then 25 and 9, then 5 and 7 (0x19 is 25). For 2300 the
  // year byte is 300 mod 256 = 44 = 0x2C, beside month 12.
  EXPECT_THAT(EncodeInterfaceClock({2025, 4, 25, 9, 5, 7, 0}), ElementsAre(0x1904, 0x1909, 0x0507));
  EXPECT_EQ(EncodeInterfaceClock({2300, 12, 31, 23, 59, 59, 0})[0], 0x2C0C);
}

TEST(Calendar, DayCountsRoundTrip) {
  // Days are counted from 1970-01-01, as 10957 for 2000-01-01 shows. The set takes in the day
  // before that epoch (-1), 1999-12-31 (10956) and the leap day 2000-02-29 (11016), and each must
  // convert back unchanged.
  for (int64_t days : {-1LL, 0LL, 10956LL, 11016LL, 20000LL, 100000LL}) {
    int32_t year = 0, month = 0, day = 0;
    calendar::CivilFromDays(days, year, month, day);
    EXPECT_EQ(calendar::DaysFromCivil(year, month, day), days);
  }
  EXPECT_EQ(calendar::DaysFromCivil(2000, 1, 1), 10957);
}

// ---- The jobs on the simulated installation ----

class InterfaceJobsTest : public testsupport::TFieldTest {
protected:
  // Writes the three clock words into the interface's holding registers from 144 on, the address
  // both clock jobs use (see the requests below), and stamps ClockSetAt with the steady clock's
  // present moment.
  void SetClockRegisters(const TClockRegisters& registers) {
    WithInstallation([&](TSimInstallation& installation) {
      for (size_t i = 0; i < registers.size(); ++i)
        installation.Interface.Map.HoldingRegisters[static_cast<uint16_t>(144 + i)] = registers[i];
      installation.Interface.ClockSetAt = std::chrono::steady_clock::now();
    });
  }
  // Filled in by the jobs and read back by the tests.
  TFieldStructure Structure;
};

TEST_F(InterfaceJobsTest, ClockOffsetOfTheInterface) {
  Serve(fieldsim::SampleInstallation());
  // The host is 80 seconds past the register clock set next, which gives the offset of 1.
  Clock.SetLocalTime({2025, 2, 28, 10, 31, 20, 0});
  SetClockRegisters({0x1902, 0x1C0A, 0x1E00});
  EXPECT_EQ(Project.GetInterfaceRtc(Structure, Port()), 0u);
  EXPECT_EQ(Structure.ClockOffset, 1);
  EXPECT_EQ(LogLines().front(), "GET INTERFACE RTC (COM port: " + Port() + ")");
  // Read at 248 without a session.
  EXPECT_THAT(InterfaceRequests(5), ElementsAre(TBytes{3, 0, 144, 0, 3}));

  SetClockRegisters({0x190D, 0x010A, 0x0000}); // month 13
  // The job still returns 0 for a month that is out of range; only ClockOffset = -1 marks the date
  // as invalid.
  EXPECT_EQ(Project.GetInterfaceRtc(Structure, Port()), 0u);
  EXPECT_EQ(Structure.ClockOffset, -1);
}

TEST_F(InterfaceJobsTest, UnreadableClockGivesNoOffset) {
  Serve(fieldsim::SampleInstallation());
  // Three refusals with exception 2 outlast every retry. Three requests go out and the result
  // 0x00010302 is logged as 0x01-0302.
  for (int i = 0; i < 3; ++i)
    Simulator.QueueFault({TFaultKind::Exception, 2});
  // Preset to 5 to show that a failed read overwrites the offset with -1 rather than leaving it.
  Structure.ClockOffset = 5;
  EXPECT_EQ(Project.GetInterfaceRtc(Structure, Port()), 0x00010302u);
  EXPECT_EQ(Structure.ClockOffset, -1);
  EXPECT_EQ(InterfaceRequests().size(), 3u);
}

TEST_F(InterfaceJobsTest, SetClockWritesTheRegistersAndTheClockRunsOnFromThere) {
  Serve(fieldsim::SampleInstallation());
  const TLocalTime now{2025, 4, 25, 9, 5, 7, 0};
  EXPECT_EQ(Project.SetInterfaceRtc(now, Port()), 0u);
  // Function 16 writes three registers (six bytes) at 144, and its data words are the packed clock
  // for now, high byte first.
  EXPECT_THAT(InterfaceRequests(13), ElementsAre(TBytes{16, 0, 144, 0, 3, 6, 0x19, 0x04, 0x19, 0x09, 0x05, 0x07}));
  std::vector<std::string> log = LogLines();
  EXPECT_EQ(log.front(), "SET INTERFACE RTC (COM port: " + Port() + ")");
  EXPECT_THAT(log, Contains("RESULT: 0x00-0000"));

  // With the host clock at the very time just written, reading the clock back gives an offset of
  // 0.
  Clock.SetLocalTime(now);
  EXPECT_EQ(Project.GetInterfaceRtc(Structure, Port()), 0u);
  EXPECT_EQ(Structure.ClockOffset, 0);
}

TEST_F(InterfaceJobsTest, SetClockReturnsTheBareResult) {
  Serve(fieldsim::SampleInstallation());
  Simulator.QueueFault({TFaultKind::Exception, 2});
  // The job returns only the low 16 bits, 0x0302, while its log line shows the full 0x01-0302. A
  // port that cannot be opened gives 0x0101.
  EXPECT_EQ(Project.SetInterfaceRtc({2025, 4, 25, 9, 5, 7, 0}, Port()), 0x0302);
  EXPECT_THAT(LogLines(), Contains("RESULT: 0x01-0302"));
  EXPECT_EQ(InterfaceRequests().size(), 1u); // no retry
  EXPECT_EQ(Project.SetInterfaceRtc({2025, 4, 25, 9, 5, 7, 0}, "ttyOvraNoSuchPort"), 0x0101);
}

TEST_F(InterfaceJobsTest, InterfaceInfoReplacesTheStructure) {
  TSimInstallation installation = fieldsim::SampleInstallation();
  // A second component is added so that the entry's single version slot shows only the first one
  // is kept.
  installation.Interface.Versions.push_back({2, Version(1, 0, 0), Version(4, 5, 6), Version(1, 1, 1)});
  Serve(installation);
  // Three stale entries show that a successful job replaces the structure with one entry instead
  // of appending to it.
  Structure.Entries.resize(3);
  EXPECT_EQ(Project.GetInterfaceInfo(Structure, Port()), 0u);
  ASSERT_EQ(Structure.Count(), 1u);
  const TFieldStructureEntry& entry = Structure.Entries[0];
  EXPECT_EQ(entry.Address, 248);
  EXPECT_EQ(entry.ObjectCode, testsupport::models::Interface);
  EXPECT_EQ(entry.Model, Catalogue.Model(testsupport::models::Interface));
  ASSERT_EQ(entry.VersionCount, 1u); // room for the first component only
  EXPECT_EQ(entry.Versions[0].FirmwareVersion, Version(2, 1, 3));
  EXPECT_EQ(entry.PairNext, -1);
  EXPECT_TRUE(entry.Selectable);
  // Entering the service session, then the diagnostic session, the object code, the versions, and
  // finally leaving the service session.
  EXPECT_THAT(InterfaceRequests(), ElementsAre(TBytes{100, 0}, TBytes{104, 0}, TBytes{104, 3}, TBytes{104, 5},
                                               TBytes{100, 1}));
}

struct TInfoCase {
  const char* Name;
  TFault Fault;
  // How many times Fault is queued; 3 keeps it in place through every retry.
  int Count;
  // 0 for success; otherwise the high word grows with the failing step (1 service to 4 versions in
  // these cases) and the low word holds the error.
  TFieldJobResult Result;
};
void PrintTo(const TInfoCase& c, std::ostream* out) { *out << c.Name; }

class InterfaceInfoSteps : public InterfaceJobsTest, public testing::WithParamInterface<TInfoCase> {};

// On failure the two stale entries stay; on success one entry replaces them. Either way the last
// request leaves the service session.
TEST_P(InterfaceInfoSteps, FailureLeavesTheStructure) {
  const TInfoCase& c = GetParam();
  Serve(fieldsim::SampleInstallation());
  for (int i = 0; i < c.Count; ++i)
    Simulator.QueueFault(c.Fault);
  Structure.Entries.resize(2);
  EXPECT_EQ(Project.GetInterfaceInfo(Structure, Port()), c.Result);
  EXPECT_THAT(LogLines(), Contains(ResultLine(c.Result)));
  EXPECT_EQ(Structure.Count(), c.Result ? 2u : 1u);
  EXPECT_EQ(InterfaceRequests().back(), (TBytes{100, 1})); // service always left
}

// A single fault is outlasted: by a retry in VersionsOnceSilent, and in ServiceOpenAlready
// exception 16 on entering the service session still ends in 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceInfoSteps,
    testing::Values(TInfoCase{"ServiceSilent", {TFaultKind::Silence, 0, {100, 0}}, 3, 0x00010201},
                    TInfoCase{"ServiceOpenAlready", {TFaultKind::Exception, 16, {100, 0}}, 1, 0},
                    TInfoCase{"DiagnosticRefused", {TFaultKind::Exception, 1, {104, 0}}, 3, 0x00020301},
                    TInfoCase{"ObjectCodeRefused", {TFaultKind::Exception, 2, {104, 3}}, 3, 0x00030302},
                    TInfoCase{"VersionsOnceSilent", {TFaultKind::Silence, 0, {104, 5}}, 1, 0},
                    TInfoCase{"VersionsRefused", {TFaultKind::Exception, 2, {104, 5}}, 3, 0x00040302}),
    [](const testing::TestParamInfo<TInfoCase>& info) { return info.param.Name; });

// ---- Versions ----

TEST(VersionRecords, UnpackedFromThreeValuesPerComponent) {
  // Each component takes three values. The first holds PartId in its top byte and FirstVersion in
  // its low 24 bits, and the firmware and boot versions come from the low 24 bits of the next two
  // (the 0xFF top byte is dropped). Seven values make two records, and the trailing 0x4 is not a
  // whole one.
  const uint32_t values[] = {0x02010203, 0xFF040506, 0x00070809, 0x03000001, 0x2, 0x3, 0x4};
  TFieldVersionRecord records[3];
  ASSERT_EQ(UnpackVersionRecords(values, std::size(values), records, 3), 2u);
  EXPECT_EQ(records[0].PartId, 2u);
  EXPECT_EQ(records[0].FirstVersion, 0x010203u);
  EXPECT_EQ(records[0].FirmwareVersion, 0x040506u);
  EXPECT_EQ(records[0].BootVersion, 0x070809u);
  EXPECT_EQ(records[1].PartId, 3u);
  EXPECT_EQ(records[1].FirstVersion, 1u);
}

class VersionJobsTest : public InterfaceJobsTest {
protected:
  // Reads the field structure first so the version jobs have entries, then clears the requests.
  // Because the helper holds an ASSERT, its callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void ReadStructure(TSimInstallation installation) {
    Serve(std::move(installation));
    ASSERT_EQ(Project.GetFieldStructure(Structure, Port()), 0u);
    Simulator.ClearRequests();
  }
};

TEST_F(VersionJobsTest, FieldVersionsOfEveryDevice) {
  TSimInstallation installation = fieldsim::SampleInstallation();
  // Each component is PartId, first, firmware, boot. Entry 0 keeps three, so the fourth is
  // dropped.
  installation.Interface.Versions = {{1, 1, 2, 3}, {2, 4, 5, 6}, {3, 7, 8, 9}, {4, 10, 11, 12}};
  ASSERT_NO_FATAL_FAILURE(ReadStructure(installation));
  EXPECT_EQ(Project.GetFieldVersions(Structure, Port()), 0u);
  EXPECT_EQ(Structure.Entries[0].VersionCount, 3u); // four reported, three kept
  EXPECT_EQ(Structure.Entries[0].Versions[2].FirmwareVersion, 8u);
  const TFieldStructureEntry& display = Structure.Entries[3];
  ASSERT_EQ(display.VersionCount, 2u);
  EXPECT_EQ(display.Versions[1].PartId, 2u);
  EXPECT_EQ(display.Versions[0].FirmwareVersion, Version(3, 0, 1));
  EXPECT_THAT(LogLines(), Contains("GET FIELD VERSIONS (COM port: " + Port() + ")"));
}

TEST_F(VersionJobsTest, InterfaceFailureWinsAndSilentModuleKeepsItsRecords) {
  ASSERT_NO_FATAL_FAILURE(ReadStructure(fieldsim::SampleInstallation()));
  // Entry 1 is the first module of set 1.
  Structure.Entries[1].VersionCount = 1;
  // Planted to show that a silent module's records are not cleared.
  Structure.Entries[1].Versions[0].FirmwareVersion = 77;
  // The interface's version read is refused through every retry and a module stays silent. The job
  // still reads the other modules, and it returns the interface's failure.
  for (int i = 0; i < 3; ++i)
    Simulator.QueueFault({TFaultKind::Exception, 2, {104, 5}});
  for (int i = 0; i < 3; ++i)
    Simulator.QueueFault({TFaultKind::Silence, 0, {104, 5}, 1});
  EXPECT_EQ(Project.GetFieldVersions(Structure, Port()), 0x00030302u);
  // The interface's entry loses its records when its read fails.
  EXPECT_EQ(Structure.Entries[0].VersionCount, 0u);
  EXPECT_EQ(Structure.Entries[3].VersionCount, 2u); // the modules part ran
  EXPECT_EQ(Structure.Entries[1].Versions[0].FirmwareVersion, 77u);
  EXPECT_EQ(Structure.Entries[2].Versions[0].FirmwareVersion, Version(1, 1, 0));
}

TEST_F(VersionJobsTest, ModuleVersion) {
  Serve(fieldsim::SampleInstallation());
  TFieldVersionRecord records[3];
  // Planted to show that records the reply does not fill are zeroed.
  records[2].PartId = 9;
  EXPECT_EQ(Project.GetModuleVersion(2, testsupport::models::Display, records, Port()), 0u);
  EXPECT_EQ(records[1].FirmwareVersion, Version(1, 2, 0));
  EXPECT_EQ(records[2].PartId, 0u);
  EXPECT_EQ(LogLines().front(), "GET MODULE VERSION (COM port: " + Port() + ")");

  // A module that is not there: 0 with zero records once the sessions succeeded.
  records[0].PartId = 9;
  EXPECT_EQ(Project.GetModuleVersion(9, testsupport::models::Display, records, Port()), 0u);
  EXPECT_EQ(records[0].PartId, 0u);
  EXPECT_EQ(records[0].FirmwareVersion, 0u);
}

} // namespace
