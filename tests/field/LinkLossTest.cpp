// A line that goes dead in the middle of a job whose per-device steps forgive a device its
// own failures: the job still ends with the port's failure, at the step that met it, and
// keeps what it read before.
#include "field/FieldJobs.h"
#include "field/FieldStructure.h"
#include "field/ModuleSet.h"
#include "tests/field/FieldFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace testsupport::models;

class LinkLossTest : public testsupport::TFieldProjectTest {
protected:
  // Set 1: two universal modules whose configuration switches are read over the bus; set 2:
  // the display that keeps the group names.
  void SetUp() override {
    TFieldProjectTest::SetUp();
    Add(1, UniversalState, 0x101);
    Add(1, UniversalState, 0x102);
    Installation.Modules[0].SwitchState = 0;
    Add(2, Display, 0x201);
    Installation.Modules[2].StoresGroupNames = true;
    Installation.Modules[2].GroupNames = {{1, u"First"}, {2, u"Second"}};
    Installation.Interface.Versions = {{1, 0x010000, 0x020103, 0x010002}};
    for (fieldsim::TSimModule& module : Installation.Modules)
      module.Versions = {{1, 0x010000, 0x010100, 0x010000}};
    ServeInstallation();
    ASSERT_EQ(Project.GetFieldStructure(Structure, Port()), 0u);
    Project.SetInterfaceModel(Interface);
    ASSERT_TRUE(Project.FindGroupNamesHolder());
  }

public:
  // For the cases' job runs.
  using TFieldProjectTest::Port;
  using TFieldProjectTest::Project;
  TFieldStructure Structure;
  TFieldVersionRecord Versions[3];
};

struct TLinkLossCase {
  const char* Name;
  // The request at which the line goes dead, counted from the job's first.
  unsigned DeadAt;
  std::function<TFieldJobResult(LinkLossTest&)> Run;
  // What the job had done before the line went dead.
  std::function<void(LinkLossTest&)> CheckKept;
};

void PrintTo(const TLinkLossCase& c, std::ostream* out) { *out << c.Name; }

class LinkLoss : public LinkLossTest, public testing::WithParamInterface<TLinkLossCase> {};

TEST_P(LinkLoss, EndsTheJobWithThePortFailure) {
  const TLinkLossCase& c = GetParam();
  Front->HangUpAtRequest(c.DeadAt);

  const TFieldJobResult result = c.Run(*this);

  // The dead line's request finds no answer; the next try cannot even be written.
  EXPECT_EQ(result, MakeFieldJobResult(3, commresult::WriteFailed)) << std::hex << result;
  c.CheckKept(*this);
}

// Entries 1 and 2 are the universal modules, 3 the display.
INSTANTIATE_TEST_SUITE_P(
    Jobs, LinkLoss,
    testing::Values(
        // Service, powerbus, the first module's switches, then the second's.
        TLinkLossCase{"GetFieldDipSwitches", 4,
                      [](LinkLossTest& t) { return t.Project.GetFieldDipSwitches(t.Structure, t.Port()); },
                      [](LinkLossTest& t) { EXPECT_TRUE(t.Structure.Entries[1].SwitchFlag); }},
        // The interface part (service, diagnostic, versions, leave), then the modules part:
        // service, diagnostic, the first module's versions, then the second's.
        TLinkLossCase{"GetFieldVersions", 8,
                      [](LinkLossTest& t) { return t.Project.GetFieldVersions(t.Structure, t.Port()); },
                      [](LinkLossTest& t) {
                        EXPECT_GT(t.Structure.Entries[0].VersionCount, 0u);
                        EXPECT_GT(t.Structure.Entries[1].VersionCount, 0u);
                        EXPECT_EQ(t.Structure.Entries[2].VersionCount, 0u);
                      }},
        // Service, diagnostic, then the versions.
        TLinkLossCase{"GetModuleVersion", 3,
                      [](LinkLossTest& t) { return t.Project.GetModuleVersion(2, Display, t.Versions, t.Port()); },
                      [](LinkLossTest& t) { EXPECT_EQ(t.Versions[0].FirmwareVersion, 0u); }},
        // Service, configuration, set 1's name, then set 2's.
        TLinkLossCase{"GetFieldGroupNames", 4, [](LinkLossTest& t) { return t.Project.GetFieldGroupNames(t.Port()); },
                      [](LinkLossTest& t) {
                        EXPECT_EQ(t.Project.FindSetByAddress(1)->GetName(), "First");
                        EXPECT_EQ(t.Project.FindSetByAddress(2)->GetName(), "Set 2");
                      }}),
    [](const testing::TestParamInfo<TLinkLossCase>& info) { return info.param.Name; });

} // namespace
