// The simulated interface without a port: request PDUs in, reply PDUs out.
#include "tools/fieldsim/SimInterface.h"

#include <gmock/gmock.h>

using fieldsim::TBytes;
using fieldsim::TFault;
using fieldsim::TFaultKind;
using ::testing::ElementsAre;
using ::testing::Optional;

namespace {

constexpr uint8_t Interface = fieldsim::TSimInterface::InterfaceUnit;

class SimInterface : public ::testing::Test {
protected:
  // The reply PDU, or nothing when the unit stays silent.
  std::optional<TBytes> Ask(uint8_t unit, const TBytes& pdu) {
    TBytes frame = Simulator.Answer(fieldsim::BuildFrame(unit, pdu));
    uint8_t replyUnit = 0;
    TBytes reply;
    if (!fieldsim::SplitFrame(frame, replyUnit, reply))
      return std::nullopt;
    EXPECT_EQ(replyUnit, unit);
    return reply;
  }
  fieldsim::TSimInstallation& Model() { return Sim.Installation(); }

  fieldsim::TSimulator Simulator;
  fieldsim::TSimInterface Sim{Simulator, fieldsim::SampleInstallation()};
};

TBytes Routed(uint8_t group, uint16_t objectCode, const TBytes& inner) {
  return fieldsim::RoutedReply(group, objectCode, inner);
}

TEST_F(SimInterface, AnswersAt248ItsAddressAndTheModulesAddresses) {
  EXPECT_THAT(Ask(Interface, {3, 0, 144, 0, 1}), Optional(TBytes{3, 2, 0x19, 0x04}));
  // The first alarm record, free: 128 in its first byte.
  EXPECT_THAT(Ask(10, {4, 0x25, 0x00, 0, 1}), Optional(TBytes{4, 2, 0x80, 0}));
  EXPECT_THAT(Ask(2, {3, 0, 0, 0, 1}), Optional(TBytes{0x83, 2}));
  EXPECT_EQ(Ask(3, {3, 0, 0, 0, 1}), std::nullopt);
  // Only the standard function codes at a group address.
  EXPECT_THAT(Ask(1, {100, 0}), Optional(TBytes{0xE4, 1}));
  // Of the modules of a set, the one that has the register refuses a write it does not take,
  // not the one before it that lacks the register.
  Model().Modules[1].Map.RefusedWrites = {0x1100};
  EXPECT_THAT(Ask(1, {6, 0x11, 0x00, 0, 1}), Optional(TBytes{0x86, 3}));
  EXPECT_THAT(Ask(1, {6, 0x12, 0x00, 0, 1}), Optional(TBytes{0x86, 2}));
}

TEST(SimInstallation, ConfigurationRecordsCarryTheirWordCounts) {
  fieldsim::TSimInstallation installation;
  installation.Interface.ObjectCode = 0x00010A01; // more than 16 bits: two words
  installation.Interface.Id = 0x100;
  installation.Interface.Text = "IF01";
  fieldsim::TSimModule module;
  module.ObjectCode = 0x4201;
  module.Id = 0x0102030405060708;
  module.Address = 5;
  module.RotaryAddress = 3;
  module.Text = "HW0"; // odd: a 0 byte completes the word
  installation.Modules.push_back(module);
  EXPECT_EQ(fieldsim::EncodeConfigurationTable(installation),
            (TBytes{255, 0, 10, 2, 0x00, 0x01, 0x0A, 0x01, 2, 'I', 'F', '0', '1', 4, 0, 0, 0, 0, 0, 0, 1, 0,
                    255, 3, 5, 1, 0x42, 0x01, 2, 'H', 'W', '0', 0, 4, 1, 2, 3, 4, 5, 6, 7, 8}));
}

struct TPageCase {
  const char* Name;
  TBytes Table;
  uint8_t PageWords;
  uint8_t Page;
  TBytes Reply;
};

void PrintTo(const TPageCase& c, std::ostream* out) { *out << c.Name; }

class SimInterfacePage : public SimInterface, public ::testing::WithParamInterface<TPageCase> {};

TEST_P(SimInterfacePage, CarriesItsShareOfTheTable) {
  Model().Interface.ConfigurationTableOverride = GetParam().Table;
  Model().Interface.PageWords = GetParam().PageWords;
  ASSERT_THAT(Ask(Interface, {100, 0}), Optional(TBytes{100, 0}));
  ASSERT_THAT(Ask(Interface, {104, 0}), Optional(TBytes{104, 0}));
  EXPECT_THAT(Ask(Interface, {104, 41, 0, GetParam().Page}), Optional(GetParam().Reply));
}

const TPageCase pageCases[] = {
    {"First", {1, 2, 3, 4, 5}, 1, 1, {104, 41, 1, 1, 3, 1, 1, 2}},
    {"LastOddByteIsPadded", {1, 2, 3, 4, 5}, 1, 3, {104, 41, 1, 3, 3, 1, 5, 0}},
    {"PastTheEndHasStatus0", {1, 2, 3, 4, 5}, 1, 4, {104, 41, 0, 4, 3, 0}},
    {"EmptyTableIsOneEmptyPage", {}, 8, 1, {104, 41, 1, 1, 1, 0}},
    {"WholeTableOnOnePage", {1, 2, 3, 4}, 8, 1, {104, 41, 1, 1, 1, 2, 1, 2, 3, 4}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SimInterfacePage, ::testing::ValuesIn(pageCases),
                         [](const auto& info) { return info.param.Name; });

TEST_F(SimInterface, RequestsByIdReachEveryModuleThatTheyConcern) {
  const TBytes wrongCode{102, 0, 'X', 'X', 'X', 'X'};
  const TBytes rightCode{102, 0, 'T', 'B', '6', '3'};
  ASSERT_THAT(Ask(Interface, Routed(0, 0, {100, 0})), Optional(TBytes{66, 0, 1, 1}));
  EXPECT_THAT(Ask(Interface, Routed(0, 0, wrongCode)), Optional(TBytes{66, 0, 1, 0}));
  EXPECT_THAT(Ask(Interface, Routed(0, 0, rightCode)), Optional(TBytes{66, 0, 1, 1}));
  for (const fieldsim::TSimModule& module : Model().Modules)
    EXPECT_THAT(module.OpenLevels, ElementsAre(100, 102));
  // An id that no module has is acknowledged and changes nothing.
  TBytes assign{103, 36, 5, 0, 9};
  fieldsim::AppendId(assign, 0x999);
  EXPECT_THAT(Ask(Interface, Routed(0, 0, assign)), Optional(TBytes{66, 0, 1, 0}));
  ASSERT_THAT(Ask(Interface, Routed(0, 0, {100, 1})), Optional(TBytes{66, 0, 1, 1}));
  for (const fieldsim::TSimModule& module : Model().Modules)
    EXPECT_TRUE(module.OpenLevels.empty());
}

// A fresh module answers at 254 until its id is given an address; a silent module is listed
// but takes nothing: routed requests get exception 11, requests by id leave it out, and a set
// whose only module it is answers nothing.
TEST_F(SimInterface, AFreshModuleTakesItsAddressByIdAndASilentOneAnswersNothing) {
  fieldsim::TSimModule& fresh = Model().Modules[2];
  fresh.Address = fieldsim::FreshAddress;
  fresh.Map.HoldingRegisters[0] = 7;
  fresh.OpenLevels = {100, 103};
  EXPECT_THAT(Ask(fieldsim::FreshAddress, {3, 0, 0, 0, 1}), Optional(TBytes{3, 2, 0, 7}));
  TBytes assign{103, 36, 5, 0, 3};
  fieldsim::AppendId(assign, fresh.Id);
  EXPECT_THAT(Ask(Interface, Routed(0, 0, assign)), Optional(TBytes{66, 0, 1, 1}));
  EXPECT_EQ(fresh.Address, 3);
  EXPECT_EQ(Ask(fieldsim::FreshAddress, {3, 0, 0, 0, 1}), std::nullopt);
  EXPECT_THAT(Ask(3, {3, 0, 0, 0, 1}), Optional(TBytes{3, 2, 0, 7}));

  fresh.Silent = true;
  EXPECT_EQ(Ask(3, {3, 0, 0, 0, 1}), std::nullopt);
  EXPECT_THAT(Ask(Interface, Routed(3, static_cast<uint16_t>(fresh.ObjectCode), {101, 5})), Optional(TBytes{0xC2, 11}));
  assign[4] = 4;
  EXPECT_THAT(Ask(Interface, Routed(0, 0, assign)), Optional(TBytes{66, 0, 1, 0}));
  EXPECT_EQ(fresh.Address, 3);
  EXPECT_THAT(Ask(Interface, Routed(0, 0, {100, 1})), Optional(TBytes{66, 0, 1, 1}));
  EXPECT_THAT(fresh.OpenLevels, ElementsAre(100, 103)); // the leave went to the others only
}

TEST_F(SimInterface, SwitchStateAnswersOnlyToTheModulesOwnId) {
  Model().Modules[1].OpenLevels = {100, 107};
  TBytes request{107, 34, 4};
  fieldsim::AppendId(request, 0x10102);
  EXPECT_THAT(Ask(Interface, Routed(1, 0x420A, request)), Optional(Routed(1, 0x420A, {107, 34, 1, 0, 0})));
  request.back() = 0x01;
  EXPECT_THAT(Ask(Interface, Routed(1, 0x420A, request)), Optional(Routed(1, 0x420A, {0xEB, 3})));
}

TEST_F(SimInterface, FaultsWaitForTheRequestTheyMatch) {
  Model().Interface.OpenLevels = {100, 104};
  Model().Modules[2].OpenLevels = {100, 104};
  Simulator.QueueFault({TFaultKind::Exception, 16, {104, 41}});
  Simulator.QueueFault({TFaultKind::ModuleException, 2, {104, 5}, 2});
  Simulator.QueueFault({TFaultKind::Silence});
  // The first request without a matching fault takes the plain one.
  EXPECT_EQ(Ask(Interface, {104, 3}), std::nullopt);
  // The version read at the interface is not routed: the module fault keeps waiting.
  EXPECT_THAT(Ask(Interface, {104, 5}), Optional(::testing::SizeIs(15)));
  EXPECT_THAT(Ask(Interface, Routed(2, 0x4003, {104, 5})), Optional(Routed(2, 0x4003, {0xE8, 2})));
  EXPECT_THAT(Ask(Interface, {104, 41, 0, 1}), Optional(TBytes{0xE8, 16}));
  EXPECT_THAT(Ask(Interface, {104, 3}), Optional(TBytes{104, 3, 1, 0x40, 0x01}));
}

TEST_F(SimInterface, ShortTableDropsWordsFromThePage) {
  Model().Interface.OpenLevels = {100, 104};
  Model().Interface.ConfigurationTableOverride = TBytes{1, 2, 3, 4, 5, 6};
  Simulator.QueueFault({TFaultKind::ShortTable, 2, {104, 41}});
  EXPECT_THAT(Ask(Interface, {104, 41, 0, 1}), Optional(TBytes{104, 41, 1, 1, 1, 1, 1, 2}));
}

TEST_F(SimInterface, GroupNamesAreAtMost16Characters) {
  Model().Interface.OpenLevels = {100, 103};
  TBytes name{103, 7, 19, 0, 4};
  for (int i = 0; i < 17; ++i)
    fieldsim::AppendWord(name, 'A');
  fieldsim::AppendWord(name, 0);
  EXPECT_THAT(Ask(Interface, name), Optional(TBytes{0xE7, 3}));
  EXPECT_THAT(Ask(Interface, {103, 7, 3, 0, 4, 0, 'B', 0, 0}), Optional(TBytes{103, 7}));
  EXPECT_EQ(Model().Interface.GroupNames[4], u"B");
}

} // namespace
