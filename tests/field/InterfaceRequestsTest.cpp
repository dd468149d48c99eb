// Each interface request against a scripted interface: the exact request PDU it sends and
// the result it makes of a reply.
#include "tests/field/InterfaceLink.h"

#include <functional>

using fieldsim::TBytes;
using testsupport::TInterfaceLink;

namespace {

// The interface's own unit, the only one TScriptedUnit answers.
constexpr uint8_t Unit = TModbusClient::InterfaceUnit;
// Sent as IdBytes, high byte first.
constexpr uint64_t Id = 0x0102030405060708;

// The routed PDU around an inner request or reply (function 66 to group 5, object code 0x4201).
TBytes Routed(const TBytes& inner, uint8_t group = 5, uint16_t objectCode = 0x4201) {
  // Uses the simulator's own routed layout, so request and reply match. ModuleServiceEnter both
  // sends and expects Routed({100, 0}).
  return fieldsim::RoutedReply(group, objectCode, inner);
}

// Group 0 and object code 0 address a module by ID instead of by group. Such requests are
// acknowledged with ByIdAck.
TBytes ById(const TBytes& inner) { return Routed(inner, 0, 0); }

// Appends tail to head, for example the ID bytes after a request header.
TBytes Concat(TBytes head, const TBytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const TBytes IdBytes{1, 2, 3, 4, 5, 6, 7, 8};
// A longer acknowledgement fails with 0x0204 (ByIdAcknowledgementTooLong), while the last byte's
// value is not examined (ByIdAcknowledgementIsNotExamined).
const TBytes ByIdAck{66, 0, 1, 0x5A};

// One call with the exact PDU it must send, the single reply scripted for it, and its expected
// result. LinkTest with value 0 sends 0x13, and with a nonzero value sends 0x12 with the value
// high byte first. LinkModulesRequest sends 16 to link and 17 to unlink, with all-ones IDs when
// there are no modules.
struct TRequestCase {
  const char* Name;
  std::function<TCommResult(TModbusClient&)> Call;
  TBytes Request;
  TBytes Reply;
  TCommResult Expected;
};

// Output sinks shared by the captureless lambdas; the tests never check their values.
std::string Ignored;
uint8_t state, second;

// Results seen here: 0 is success, and 0x04xx is a reply that fails a check (0x0402 wrong echo or
// status, 0x0401 too short). An exception from the interface gives 0x03 plus its code ({0xE4, 16}
// gives 0x0310), and one inside a routed reply gives 0x05 plus its code. 0x0500 means a module
// answered another function, and 0x0102 means the request was refused before sending.
const TRequestCase requestCases[] = {
    // Sessions at the interface: the access code follows only on entering.
    {"ServiceEnter", [](TModbusClient& c) { return c.ServiceSession(Unit, true); }, {100, 0}, {100, 0}, 0},
    {"ConfigurationExit", [](TModbusClient& c) { return c.ConfigurationSession(Unit, false); }, {103, 1}, {103, 1}, 0},
    {"DiagnosticEchoWrong", [](TModbusClient& c) { return c.DiagnosticSession(Unit, true); }, {104, 0}, {104, 1},
     0x0402},
    {"PrivateEnterSendsCode", [](TModbusClient& c) { return c.PrivateSession(Unit, true); },
     {105, 0, 'K', 'M', '4', '7'}, {105, 0}, 0},
    {"PrivateExitSendsNoCode", [](TModbusClient& c) { return c.PrivateSession(Unit, false); }, {105, 1}, {105, 1},
     0},
    {"EnterRefusedWith16", [](TModbusClient& c) { return c.ServiceSession(Unit, true); }, {100, 0}, {0xE4, 16},
     0x0310},
    // The interface's records.
    {"ObjectCodeStatusNot1",
     [](TModbusClient& c) {
       // Status byte 0 in the reply fails with 0x0402; ObjectCodeComesFromTheLastTwoBytes shows
       // status 1 passing.
       uint16_t code;
       return c.ReadInterfaceObjectCode(Unit, code);
     },
     {104, 3}, {104, 3, 0, 0x0A, 0x01}, 0x0402},
    {"AssignInterfaceAddress", [](TModbusClient& c) { return c.AssignInterfaceAddress(Unit, 12); },
     {105, 16, 0, 0, 0, 1, 2, 0, 12}, {105, 16, 0, 0, 0, 1}, 0},
    {"AssignInterfaceAddressEchoWrong", [](TModbusClient& c) { return c.AssignInterfaceAddress(Unit, 12); },
     {105, 16, 0, 0, 0, 1, 2, 0, 12}, {105, 16, 0, 0, 0, 2}, 0x0402},
    {"VersionsNoComponent",
     [](TModbusClient& c) {
       // A reply with zero words holds no component and is refused with 0x0401.
       uint32_t values[9];
       size_t count = 9;
       return c.ReadInterfaceVersions(Unit, values, count);
     },
     {104, 5}, {104, 5, 0}, 0x0401},
    {"VersionsWordCountNotMultipleOf6",
     [](TModbusClient& c) {
       // Seven words are not a whole number of six-word components, so 0x0402 follows.
       uint32_t values[9];
       size_t count = 9;
       return c.ReadInterfaceVersions(Unit, values, count);
     },
     {104, 5}, {104, 5, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x0402},
    // Group names at the interface: 103, 8, word count, 0, group, name words, 0 word.
    {"GroupNameOfOtherGroup", [](TModbusClient& c) { return c.ReadInterfaceGroupName(Unit, 5, Ignored, 17); },
     {103, 8, 0, 5}, {103, 8, 3, 0, 6, 0, 'A', 0, 0}, 0x0402},
    {"GroupNameWithoutNameWord", [](TModbusClient& c) { return c.ReadInterfaceGroupName(Unit, 5, Ignored, 17); },
     {103, 8, 0, 5}, {103, 8, 1, 0, 5}, 0x0405},
    {"GroupNameLongerThanCapacity",
     [](TModbusClient& c) { return c.ReadInterfaceGroupName(Unit, 5, Ignored, 2); }, {103, 8, 0, 5},
     {103, 8, 4, 0, 5, 0, 'A', 0, 'B', 0, 0}, 0x0406},
    {"GroupNameNotTerminated", [](TModbusClient& c) { return c.ReadInterfaceGroupName(Unit, 5, Ignored, 17); },
     {103, 8, 0, 5}, {103, 8, 3, 0, 5, 0, 'A', 0, 'B'}, 0x0407},
    {"WriteGroupName", [](TModbusClient& c) { return c.WriteInterfaceGroupName(Unit, 5, "Ké"); },
     {103, 7, 4, 0, 5, 0, 'K', 0, 0xE9, 0, 0}, {103, 7}, 0},
    {"WriteGroupNameWrongEcho", [](TModbusClient& c) { return c.WriteInterfaceGroupName(Unit, 5, "K"); },
     {103, 7, 3, 0, 5, 0, 'K', 0, 0}, {103, 6}, 0x0402},
    // Routed to a module: 66, length, 0, group, object code, 0, inner request.
    {"ModuleServiceEnter", [](TModbusClient& c) { return c.ModuleServiceSession(Unit, 5, 0x4201, true); },
     Routed({100, 0}), Routed({100, 0}), 0},
    {"ModuleFactoryEnterById", [](TModbusClient& c) { return c.ModuleFactorySession(Unit, 0, 0, true); },
     ById({102, 0, 'T', 'B', '6', '3'}), ByIdAck, 0},
    {"ModulePowerbusExit", [](TModbusClient& c) { return c.ModulePowerbusSession(Unit, 5, 0x4201, false); },
     Routed({107, 1}), Routed({107, 1}), 0},
    {"ModuleEnterRefusedWith16",
     [](TModbusClient& c) { return c.ModuleDiagnosticSession(Unit, 5, 0x4201, true); }, Routed({104, 0}),
     Routed({0xE8, 16}), 0x0510},
    {"ModuleSessionEchoWrong",
     [](TModbusClient& c) { return c.ModuleConfigurationSession(Unit, 5, 0x4201, true); }, Routed({103, 0}),
     Routed({103, 1}), 0x0402},
    {"ByIdAcknowledgementTooLong", [](TModbusClient& c) { return c.ModuleServiceSession(Unit, 0, 0, true); },
     ById({100, 0}), {66, 0, 2, 0, 0}, 0x0204},
    {"RoutedReplyOfOtherModule",
     [](TModbusClient& c) { return c.ModuleServiceSession(Unit, 5, 0x4201, true); }, Routed({100, 0}),
     Routed({100, 0}, 6), 0x0402},
    {"InterfaceRefusesRoutedRequest",
     [](TModbusClient& c) { return c.ModuleServiceSession(Unit, 5, 0x4201, true); }, Routed({100, 0}),
     {0xC2, 11}, 0x030B},
    {"ModuleAnswersAnotherFunction",
     [](TModbusClient& c) { return c.ModuleServiceSession(Unit, 5, 0x4201, true); }, Routed({100, 0}),
     Routed({101, 0}), 0x0500},
    {"LedOn", [](TModbusClient& c) { return c.SetModuleDiagnosticLed(Unit, 5, 0x4201, true); },
     Routed({104, 21, 1}), Routed({104, 21, 1}), 0},
    {"LedOffEchoWrong", [](TModbusClient& c) { return c.SetModuleDiagnosticLed(Unit, 5, 0x4201, false); },
     Routed({104, 21, 0}), Routed({104, 21, 1}), 0x0402},
    {"LedRefusedWithShortExceptionReply",
     [](TModbusClient& c) { return c.SetModuleDiagnosticLed(Unit, 5, 0x4201, true); }, Routed({104, 21, 1}),
     Routed({0xE8, 2}), 0x0401},
    {"ModuleVersionsRefused",
     [](TModbusClient& c) {
       // The module's exception 2 inside the routed reply gives 0x0502.
       uint32_t values[9];
       size_t count = 9;
       return c.ReadModuleVersions(Unit, 5, 0x4201, values, count);
     },
     Routed({104, 5}), Routed({0xE8, 2}), 0x0502},
    {"ModuleVersionsCountPastReply",
     [](TModbusClient& c) {
       // The reply claims 12 words (24 bytes) but carries only 12 bytes, which gives 0x0405.
       uint32_t values[9];
       size_t count = 9;
       return c.ReadModuleVersions(Unit, 5, 0x4201, values, count);
     },
     Routed({104, 5}), Routed({104, 5, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0x0405},
    {"AssignModuleAddress", [](TModbusClient& c) { return c.AssignModuleAddress(Unit, Id, 7); },
     ById(Concat({103, 36, 5, 0, 7}, IdBytes)), ByIdAck, 0},
    {"AssignModuleConfiguration", [](TModbusClient& c) { return c.AssignModuleConfiguration(Unit, Id, 3); },
     ById(Concat({103, 40, 5, 0, 3}, IdBytes)), ByIdAck, 0},
    {"PrepareLinkTest", [](TModbusClient& c) { return c.LinkTest(Unit, 5, 0x4201, 0); },
     Routed({102, 18, 0x13, 0, 2, 0, 0}), Routed({102, 18, 0x13, 0, 2, 0, 0}), 0},
    {"FireLinkTest", [](TModbusClient& c) { return c.LinkTest(Unit, 5, 0x4201, 0x0103); },
     Routed({102, 18, 0x12, 0, 2, 1, 3}), Routed({102, 18, 0x12, 0, 2, 1, 3}), 0},
    {"StartLinkProgramming", [](TModbusClient& c) { return c.StartLinkProgramming(Unit); }, ById({103, 48}),
     ByIdAck, 0},
    {"LinkModules",
     [](TModbusClient& c) { return c.LinkModulesRequest(Unit, 5, 0x4201, Id, 6, 0x420A, 0x1112131415161718, true); },
     ById({103, 52, 16, 5, 0x42, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 6, 0x42, 0x0A, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
           0x17, 0x18}),
     ByIdAck, 0},
    {"UnlinkModulesWithoutModules",
     [](TModbusClient& c) { return c.LinkModulesRequest(Unit, 0, 0, UINT64_MAX, 0, 0, UINT64_MAX, false); },
     ById(Concat(Concat({103, 52, 17, 0, 0, 0}, TBytes(8, 0xFF)), Concat({0, 0, 0}, TBytes(8, 0xFF)))), ByIdAck,
     0},
    {"SwitchStateNotValid",
     [](TModbusClient& c) { return c.ReadConfigSwitchState(Unit, 5, 0x4201, Id, state, second); },
     Routed(Concat({107, 34, 4}, IdBytes)), Routed({107, 34, 0, 0, 0}), 0x0402},
    {"DisplayGroupName", [](TModbusClient& c) { return c.ReadDisplayGroupName(Unit, 12, 0x0B01, 3, Ignored, 17); },
     Routed({103, 8, 0, 3}, 12, 0x0B01), Routed({103, 8, 2, 0, 3, 0, 0}, 12, 0x0B01), 0},
    {"WriteDisplayGroupName",
     [](TModbusClient& c) { return c.WriteDisplayGroupName(Unit, 12, 0x0B01, 3, "A"); },
     Routed({103, 7, 3, 0, 3, 0, 'A', 0, 0}, 12, 0x0B01), Routed({103, 7}, 12, 0x0B01), 0},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TRequestCase& c, std::ostream* out) { *out << c.Name; }

class InterfaceRequest : public TInterfaceLink, public ::testing::WithParamInterface<TRequestCase> {};

// The responder is set and one reply scripted before Connect, so exactly one request PDU must
// reach the simulator, whatever the result.
TEST_P(InterfaceRequest, SendsItsPduAndChecksTheReply) {
  const TRequestCase& c = GetParam();
  Simulator.SetUnitResponder(&Script);
  Script.Reply(c.Reply);
  Connect();
  EXPECT_EQ(c.Call(Client), c.Expected);
  std::vector<TBytes> sent = RequestPdus();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], c.Request);
  // Script is declared after Simulator and is destroyed first, so the simulator's pointer to it is
  // cleared.
  Simulator.SetUnitResponder(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterfaceRequest, ::testing::ValuesIn(requestCases),
                         [](const ::testing::TestParamInfo<TRequestCase>& info) { return info.param.Name; });

class InterfaceRequestOutput : public TInterfaceLink {
protected:
  void SetUp() override {
    TInterfaceLink::SetUp();
    Simulator.SetUnitResponder(&Script);
  }
  void TearDown() override {
    // The base teardown closes the client and removes the front before the responder is cleared.
    TInterfaceLink::TearDown();
    Simulator.SetUnitResponder(nullptr);
  }
};

TEST_F(InterfaceRequestOutput, ObjectCodeComesFromTheLastTwoBytes) {
  // Third byte 1 is the passing status, and 0x0A, 0x01 are read high byte first as 0x0A01.
  Script.Reply({104, 3, 1, 0x0A, 0x01});
  Connect();
  uint16_t code = 0;
  EXPECT_EQ(Client.ReadInterfaceObjectCode(Unit, code), 0);
  EXPECT_EQ(code, 0x0A01);
}

TEST_F(InterfaceRequestOutput, ObjectCodeReplyShorterThanFiveBytesIsRefused) {
  // With only four bytes the code is incomplete, so 0x0401 follows and code keeps its sentinel.
  Script.Reply({104, 3, 1, 0x0A});
  Connect();
  uint16_t code = 0x7777;
  EXPECT_EQ(Client.ReadInterfaceObjectCode(Unit, code), 0x0401);
  EXPECT_EQ(code, 0x7777);
}

TEST_F(InterfaceRequestOutput, VersionsStopAtTheCallersCapacity) {
  // Two components (12 words = 6 values), room for 9: all 6; room for 4: the first 4.
  TBytes reply{104, 5, 12};
  // Each value is four bytes, high byte first, so value v reads as v. The reply is scripted twice,
  // once for each call.
  for (uint8_t v = 1; v <= 6; ++v)
    reply.insert(reply.end(), {0, 0, 0, v});
  Script.Reply(reply);
  Script.Reply(reply);
  Connect();
  uint32_t values[9] = {};
  // count goes in as the room available and comes back as the number of values stored.
  size_t count = 9;
  ASSERT_EQ(Client.ReadInterfaceVersions(Unit, values, count), 0);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(values[5], 6u);
  uint32_t fewer[4] = {};
  count = 4;
  ASSERT_EQ(Client.ReadInterfaceVersions(Unit, fewer, count), 0);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(fewer[3], 4u);
}

TEST_F(InterfaceRequestOutput, ModuleVersionsTakeTheInnerRecord) {
  // Six words make one component's three values, each four bytes high first: 0x01010000,
  // 0x00010400 and 0x00010002.
  Script.Reply(Routed({104, 5, 6, 0x01, 0x01, 0x00, 0x00, 0, 0x01, 0x04, 0x00, 0, 0x01, 0x00, 0x02}));
  Connect();
  uint32_t values[3] = {};
  size_t count = 3;
  ASSERT_EQ(Client.ReadModuleVersions(Unit, 5, 0x4201, values, count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(values[0], 0x01010000u);
  EXPECT_EQ(values[1], 0x00010400u);
  EXPECT_EQ(values[2], 0x00010002u);
}

TEST_F(InterfaceRequestOutput, GroupNameIsDecodedFromUtf16) {
  // "Zoé" and a character outside the basic plane (a surrogate pair).
  Script.Reply({103, 8, 7, 0, 5, 0, 'Z', 0, 'o', 0, 0xE9, 0xD8, 0x3D, 0xDE, 0x00, 0, 0});
  Connect();
  std::string name;
  ASSERT_EQ(Client.ReadInterfaceGroupName(Unit, 5, name, 17), 0);
  EXPECT_EQ(name, "Zoé\xF0\x9F\x98\x80");
}

TEST_F(InterfaceRequestOutput, UnterminatedGroupNameCopiesNothing) {
  Script.Reply({103, 8, 3, 0, 5, 0, 'A', 0, 'B'});
  Connect();
  std::string name = "old";
  // The 0x0407 failure leaves name as it was.
  EXPECT_EQ(Client.ReadInterfaceGroupName(Unit, 5, name, 17), 0x0407);
  EXPECT_EQ(name, "old");
}

TEST_F(InterfaceRequestOutput, SixteenCharacterGroupNameIsA39BytePdu) {
  Script.Reply({103, 7});
  Connect();
  ASSERT_EQ(Client.WriteInterfaceGroupName(Unit, 5, "ABCDEFGHIJKLMNOP"), 0);
  ASSERT_EQ(RequestPdus().size(), 1u);
  // 39 bytes are function and subfunction, a word-count byte, the group word, 16 name words and
  // the zero word. The count at index 2 is therefore 1 + 16 + 1 = 18.
  EXPECT_EQ(RequestPdus()[0].size(), 39u);
  EXPECT_EQ(RequestPdus()[0][2], 18);
}

TEST_F(InterfaceRequestOutput, GroupNameLongerThan16UnitsIsNotSent) {
  Connect();
  // 16 characters, but the last one takes two UTF-16 units.
  EXPECT_EQ(Client.WriteInterfaceGroupName(Unit, 5, "ABCDEFGHIJKLMNO\xF0\x9F\x98\x80"), 0x0102);
  EXPECT_TRUE(RequestPdus().empty());
  EXPECT_EQ(Client.GetMinGapMs(), TModbusClient::GapAfterFailureMs);
}

TEST_F(InterfaceRequestOutput, SwitchStateIsTheLastByte) {
  // Third byte 1 passes; SwitchStateNotValid shows that 0 fails with 0x0402.
  Script.Reply(Routed({107, 34, 1, 0x22, 0x00}));
  Connect();
  uint8_t switchState = 9, secondByte = 9;
  // The switch state comes from the last byte (0x00) and the second byte from the one before it
  // (0x22).
  ASSERT_EQ(Client.ReadConfigSwitchState(Unit, 5, 0x4201, Id, switchState, secondByte), 0);
  EXPECT_EQ(switchState, 0);
  EXPECT_EQ(secondByte, 0x22);
}

TEST_F(InterfaceRequestOutput, ByIdAcknowledgementIsNotExamined) {
  // An acknowledgement byte of 0xFF still succeeds.
  Script.Reply({66, 0, 1, 0xFF});
  Connect();
  EXPECT_EQ(Client.StartLinkProgramming(Unit), 0);
}

TEST_F(InterfaceRequestOutput, AccessCodesComeFromTheBuiltInKeys) {
  // TearDown puts the keys back from SavedKeys.
  BuiltInKeys().PrivateAccessCode = "AB12";
  BuiltInKeys().FactoryAccessCode = "CD34";
  Script.Reply({105, 0});
  Script.Reply(Routed({102, 0}));
  Connect();
  EXPECT_EQ(Client.PrivateSession(Unit, true), 0);
  EXPECT_EQ(Client.ModuleFactorySession(Unit, 5, 0x4201, true), 0);
  std::vector<TBytes> sent = RequestPdus();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (TBytes{105, 0, 'A', 'B', '1', '2'}));
  // The factory code travels inside the routed PDU, after 102, 0.
  EXPECT_EQ(sent[1], Routed({102, 0, 'C', 'D', '3', '4'}));
}

TEST_F(InterfaceRequestOutput, AccessCodeOfAnotherLengthIsNotSent) {
  Connect();
  BuiltInKeys().PrivateAccessCode = "KM4";
  // Codes must be exactly four characters: three and five are both refused with 0x0102, and
  // nothing reaches the simulator.
  EXPECT_EQ(Client.PrivateSession(Unit, true), 0x0102);
  BuiltInKeys().FactoryAccessCode = "TB633";
  EXPECT_EQ(Client.ModuleFactorySession(Unit, 5, 0x4201, true), 0x0102);
  EXPECT_TRUE(RequestPdus().empty());
}

} // namespace
