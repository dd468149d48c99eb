// Universal modules of the simulated installation: the object code follows the configuration.
#include "tools/fieldsim/InstallationFile.h"
#include "tools/fieldsim/SimInterface.h"
#include "tools/fieldsim/UniversalModules.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <sstream>

namespace {
using fieldsim::TBytes;
using fieldsim::TUniversalKind;
using ::testing::Optional;

TEST(UniversalModules, ObjectCodeOfEachKindAndCode) {
  struct TCase {
    TUniversalKind Kind;
    uint8_t Code;
    uint32_t ObjectCode;
  } cases[] = {
      {TUniversalKind::State, 255, 0x4201}, {TUniversalKind::State, 3, 0x4203},   {TUniversalKind::State, 9, 0},
      {TUniversalKind::State, 15, 0x420D},  {TUniversalKind::Command, 3, 0x420E}, {TUniversalKind::Command, 12, 0x420B},
      {TUniversalKind::Contactor, 2, 0},    {TUniversalKind::Contactor, 13, 0x420F}, {TUniversalKind::Contactor, 16, 0},
      {TUniversalKind::None, 1, 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(fieldsim::UniversalObjectCode(c.Kind, c.Code), c.ObjectCode)
        << static_cast<int>(c.Kind) << " " << static_cast<int>(c.Code);
}

TEST(UniversalModules, AWrittenConfigurationChangesTheObjectCodeOrIsRefused) {
  std::istringstream file("module address=1 object=0x420A id=0x10 config=255 universal=command switch=0\n");
  fieldsim::TSimulator simulator;
  fieldsim::TSimInterface sim(simulator, fieldsim::ReadInstallation(file));
  fieldsim::TSimModule& module = sim.Installation().Modules[0];
  ASSERT_EQ(module.Universal, TUniversalKind::Command);
  module.OpenLevels = {100, 103};
  auto configure = [&](uint8_t code) {
    TBytes inner{103, 40, 5, 0, code};
    fieldsim::AppendId(inner, 0x10);
    TBytes reply;
    uint8_t unit = 0;
    fieldsim::SplitFrame(simulator.Answer(fieldsim::BuildFrame(248, fieldsim::RoutedReply(0, 0, inner))), unit, reply);
    return reply;
  };

  EXPECT_EQ(configure(3), (TBytes{66, 0, 1, 1}));
  EXPECT_EQ(module.ObjectCode, 0x420Eu);
  EXPECT_EQ(module.ConfigCode, 3);
  // The table of the configuration records reports the new object code.
  const TBytes table = fieldsim::EncodeConfigurationTable(sim.Installation());
  const TBytes record{3, 0, 1, 1, 0x42, 0x0E}; // code, rotary, address, one word of object code
  EXPECT_NE(std::search(table.begin(), table.end(), record.begin(), record.end()), table.end());

  module.Universal = TUniversalKind::Contactor;
  EXPECT_EQ(configure(2), (TBytes{66, 0, 1, 0}));
  EXPECT_EQ(module.ConfigCode, 3);
}

} // namespace
