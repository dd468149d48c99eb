// Universal modules of the simulated installation: the object code follows the configuration,
// and in a live installation the register map follows the model of the new object code.
#include "tests/support/FakeClock.h"
#include "tools/fieldsim/InstallationFile.h"
#include "tools/fieldsim/LiveValues.h"
#include "tools/fieldsim/SimInterface.h"
#include "tools/fieldsim/UniversalModules.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <sstream>

namespace {
using fieldsim::TBytes;
using fieldsim::TUniversalKind;
using ::testing::Optional;

// Sends a request to the simulator as the program would and gives the reply's PDU.
TBytes Send(fieldsim::TSimulator& simulator, uint8_t unit, const TBytes& pdu) {
  TBytes reply;
  uint8_t from = 0;
  fieldsim::SplitFrame(simulator.Answer(fieldsim::BuildFrame(unit, pdu)), from, reply);
  return reply;
}

// Writes a configuration code to the module with the id, through the interface.
TBytes Configure(fieldsim::TSimulator& simulator, uint64_t id, uint8_t code) {
  TBytes inner{103, 40, 5, 0, code};
  fieldsim::AppendId(inner, id);
  return Send(simulator, fieldsim::TSimInterface::InterfaceUnit, fieldsim::RoutedReply(0, 0, inner));
}

// Whether a read of one register or coil at the address gets its data rather than an exception.
bool Answers(fieldsim::TSimulator& simulator, uint8_t unit, uint8_t functionCode, uint16_t address) {
  const TBytes reply = Send(simulator, unit, {functionCode, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0, 1});
  return !reply.empty() && reply[0] == functionCode;
}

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
  auto configure = [&](uint8_t code) { return Configure(simulator, 0x10, code); };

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

// Alive, a universal module configured anew answers the registers of its new model and no
// longer those only its old model had; what its map held at addresses of the new model stays,
// and its values live on as the new model's.
TEST(UniversalModules, AConfiguredLiveModuleAnswersTheRegistersOfItsNewModel) {
  // Set 3: a command module as generic command; set 4: another, its map holding a contactor
  // command's time as well.
  std::istringstream file("module address=3 object=0x420A id=0x10 config=1 universal=command switch=0\n"
                          "holding 0x1100=7\n"
                          "module address=4 object=0x420A id=0x11 config=1 universal=command switch=0\n"
                          "holding 0x4901=55\n");
  fieldsim::TSimulator simulator;
  fieldsim::TSimInterface sim(simulator, fieldsim::ReadInstallation(file));
  for (fieldsim::TSimModule& module : sim.Installation().Modules)
    module.OpenLevels = {100, 103};
  testsupport::TFakeClock clock;
  // The sample catalogue's model types: generic command, breaker command, contactor command.
  fieldsim::TLiveInstallation live(simulator, sim, [](uint32_t objectCode) {
    return objectCode == 0x420A ? 30 : objectCode == 0x420B ? 31 : objectCode == 0x420E ? 32 : 0;
  }, clock);
  constexpr uint8_t Coils = 1, Holding = 3;
  ASSERT_EQ(Send(simulator, 3, {Holding, 0x11, 0x00, 0, 1}), (TBytes{Holding, 2, 0, 7}));
  EXPECT_FALSE(Answers(simulator, 3, Coils, 0x4800));

  // As a breaker command.
  ASSERT_EQ(Configure(simulator, 0x10, 12), (TBytes{66, 0, 1, 1}));
  EXPECT_EQ(sim.Installation().Modules[0].ObjectCode, 0x420Bu);
  struct TCase {
    uint8_t Unit, FunctionCode;
    uint16_t Address;
    bool Answered;
  } cases[] = {
      {3, Coils, 0x4800, true},   {3, Coils, 0x4801, true},    {3, Holding, 0x4805, true},
      {3, Coils, 0x1100, false},  {3, Holding, 0x1100, false}, {3, Holding, 0x1109, false},
      {4, Holding, 0x1100, true}, // the other module is still a generic command
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Answers(simulator, c.Unit, c.FunctionCode, c.Address), c.Answered)
        << int{c.Unit} << " " << int{c.FunctionCode} << " " << std::hex << c.Address;
  // Its command pulses reach the breaker of its set.
  EXPECT_EQ(Send(simulator, 3, {5, 0x48, 0x00, 0xFF, 0}), (TBytes{5, 0x48, 0x00, 0xFF, 0}));
  EXPECT_EQ(live.BreakerState(3), fieldsim::TLiveInstallation::TBreaker::Open);
  EXPECT_EQ(Send(simulator, 3, {Coils, 0x48, 0x00, 0, 1}), (TBytes{Coils, 1, 0}));

  // As a contactor command: the time its map held stays.
  ASSERT_EQ(Configure(simulator, 0x11, 3), (TBytes{66, 0, 1, 1}));
  EXPECT_EQ(Send(simulator, 4, {Holding, 0x49, 0x00, 0, 2}), (TBytes{Holding, 4, 0, 0, 0, 55}));
  EXPECT_DOUBLE_EQ(live.Value(sim.Installation().Modules[1], "Time"), 5.5);
  EXPECT_TRUE(Answers(simulator, 4, Coils, 0x4900));
  EXPECT_FALSE(Answers(simulator, 4, Holding, 0x1100));
}

} // namespace
