// The variables loop end to end against the simulated installation: which variables a pass
// reads and in which groups, optional groups, the writes handed over through the slot, the
// diagnostic-LED and group-name requests, and the loop's start and stop.
#include "field/FieldJobs.h"
#include "field/FieldStructure.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/Variable.h"
#include "field/comm/CommThread.h"
#include "platform/Clock.h"
#include "tests/field/FieldFixture.h"
#include "tests/support/WaitFor.h"
#include "tools/fieldsim/ModelMaps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <functional>

namespace {

using fieldsim::TBytes;
using namespace testsupport::models;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::WaitFor;

constexpr uint8_t InterfaceAddress = fieldsim::TSimInstallation::DefaultInterfaceAddress;
// How long a test waits in real time for what the loop's thread does.
constexpr double LoopWaitSeconds = 20;

class VariablesLoop : public testsupport::TFieldProjectTest {
protected:
  // Runs the work on a communication thread of the test's own, as the container's current one.
  void RunOnThread(std::function<void(TCommThread&)> work) {
    TCommThread thread(
        [](TCommThread& t, void* context) {
          (*static_cast<std::function<void(TCommThread&)>*>(context))(t);
          return true;
        },
        &work);
    Project.SetCommThread(&thread);
    thread.SetPort(Port());
    thread.Start();
    thread.WaitFor();
    Project.SetCommThread(nullptr);
  }
  // Runs passes of the loop one after the other, with the loop's mode as given.
  void RunPasses(int passes, bool readOnceMode, bool resetReadOnceMarks) {
    Project.SetVariablesLoopMode(readOnceMode, resetReadOnceMarks);
    RunOnThread([&](TCommThread& thread) {
      for (int i = 0; i < passes; ++i)
        TModuleSets::VariablesLoopStep(thread, &Project);
    });
  }
  // The requests to a set's address, each cut to its first `length` bytes.
  std::vector<TBytes> Requests(uint8_t unit, size_t length = 5) const {
    std::vector<TBytes> requests = RequestPdus(unit);
    for (TBytes& pdu : requests)
      if (pdu.size() > length)
        pdu.resize(length);
    return requests;
  }

};

// A request of a standard read: function code, start, quantity.
TBytes Read(uint8_t functionCode, uint16_t start, uint16_t quantity) {
  return {functionCode, static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start), 0,
          static_cast<uint8_t>(quantity)};
}

TEST_F(VariablesLoop, APassReadsTheDueVariablesInGroups) {
  // The breaker state is polled every second in any view; the input module only in the views
  // of its inputs (states) and of its settings.
  TModule* breakerState = Add(1, BreakerState, 0x101);
  TModule* input = Add(1, InputModule, 0x102);
  Installation.Modules[0].Map.DiscreteInputs[0x4001] = true;
  Installation.Modules[1].Map.DiscreteInputs[0x1001] = true;
  Installation.Modules[1].Map.HoldingRegisters[0x1002] = 25;
  ServeInstallation();
  struct TCase {
    uint32_t ViewMask;
    std::vector<TBytes> Requests;
  } cases[] = {
      {0, {Read(2, 0x4000, 3)}},
      {viewbit::States, {Read(2, 0x4000, 3), Read(2, 0x1000, 3)}},
      {viewbit::Settings, {Read(2, 0x4000, 3), Read(3, 0x1000, 9)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ViewMask);
    Project.SetViewMask(nullptr, c.ViewMask);
    Simulator.ClearRequests();
    RunPasses(2, true, true); // the second pass finds nothing left to read once
    EXPECT_EQ(Requests(1), c.Requests);
  }
  EXPECT_TRUE(Variable(breakerState, "Closed").GetBit());
  EXPECT_TRUE(Variable(breakerState, "Closed").IsValid());
  EXPECT_EQ(Variable(breakerState, "Closed").GetReadState(), commstate::Succeeded);
  EXPECT_TRUE(Variable(input, "Input 2").GetBit());
  EXPECT_DOUBLE_EQ(Variable(input, "Alarm time 1").GetReal(), 2.5);
  EXPECT_EQ(input->GetCommStatus(), commstate::Succeeded);
  EXPECT_FALSE(Project.IsFirstPass());
}

TEST_F(VariablesLoop, PeriodicModeReadsAgainWhenThePeriodHasRunOut) {
  Add(1, BreakerState, 0x101); // polled every second
  ServeInstallation();
  uint32_t start = Clock.TickMs();
  Project.SetVariablesLoop(true, false, true, Port());
  // Each pass sleeps 1 ms on the test clock; let five seconds of it pass.
  ASSERT_TRUE(WaitFor([&] { return Clock.TickMs() - start >= 5000; }, LoopWaitSeconds));
  Project.SetVariablesLoop(false, false, false, "");
  uint32_t elapsed = Clock.TickMs() - start;
  std::vector<TBytes> reads = Requests(1);
  EXPECT_THAT(reads, testing::Each(Read(2, 0x4000, 3)));
  // At once, then once for every second that ran out.
  EXPECT_GE(reads.size(), elapsed / 1011);
  EXPECT_LE(reads.size(), elapsed / 1000 + 1);
}

TEST_F(VariablesLoop, AnAbsentOptionalGroupCountsAsReadAndInvalid) {
  TModule* command = Add(1, 0x410B, 0x101, true, false); // a breaker command module without its map positions
  Project.SetViewMask(nullptr, viewbit::Settings);
  ServeInstallation();
  RunPasses(3, true, true);
  // Asked once: the device lacks the group, and read-once mode does not ask again.
  EXPECT_EQ(Requests(1), (std::vector<TBytes>{Read(3, 0x4800, 6), Read(3, 0x4806, 4)}));
  TVariable& mapPosition = Variable(command, "Map position Open");
  EXPECT_FALSE(mapPosition.IsValid());
  EXPECT_EQ(mapPosition.GetReadState(), commstate::Succeeded);
  EXPECT_TRUE(mapPosition.IsReadOnce());
  EXPECT_EQ(command->GetCommStatus(), commstate::Succeeded);
}

TEST_F(VariablesLoop, AMissingGroupIsTriedThreeTimesAndAgainNextPass) {
  Add(1, BreakerState, 0x101);
  TModule* input = Add(1, InputModule, 0x102, false); // not in the field
  Project.SetViewMask(nullptr, viewbit::States);
  ServeInstallation();
  RunPasses(2, true, true);
  EXPECT_EQ(Requests(1), (std::vector<TBytes>{Read(2, 0x4000, 3), Read(2, 0x1000, 3), Read(2, 0x1000, 3),
                                              Read(2, 0x1000, 3), Read(2, 0x1000, 3), Read(2, 0x1000, 3),
                                              Read(2, 0x1000, 3)}));
  TVariable& input1 = Variable(input, "Input 1");
  EXPECT_EQ(input1.GetReadState(), commstate::Failed);
  EXPECT_EQ(input1.GetReadError(), 0x0302);
  EXPECT_EQ(input->GetCommStatus(), commstate::Failed);
}

// What a page hands over through the slot becomes one write request of the right function.
TEST_F(VariablesLoop, SlotWritesBecomeOneRequestEach) {
  TModule* input = Add(1, InputModule, 0x101);
  TModule* output = Add(1, OutputModule, 0x102);
  TModule* meter = Add(2, Meter, 0x201);
  ServeInstallation();
  Project.SetVariablesLoop(true, false, true, Port());

  struct TCase {
    const char* Name;
    uint8_t Unit;
    std::function<bool()> Write;
    TBytes Request;
  } cases[] = {
      {"OneRegister", 1, [&] { return Variable(input, "Options 2").WriteUnsigned(0x12, TVariable::AllBits, nullptr); },
       {16, 0x10, 0x04, 0, 1, 2, 0, 0x12}},
      {"OneCoil", 1, [&] { return Variable(output, "Output 2").WriteBit(1); }, {5, 0x11, 0x01, 0xFF, 0}},
      {"TwoCoils", 1,
       [&] {
         Variable(output, "Output 1").SetPendingInteger(1, TVariable::AllBits);
         Variable(output, "Output 2").SetPendingInteger(0, TVariable::AllBits);
         return Variable(output, "Output 1").WriteBlock(2) &&
                Variable(output, "Output 1").GetWriteState() == commstate::Succeeded;
       },
       {15, 0x11, 0x00, 0, 2, 1, 0x01}},
      // The settings of a meter event: five variables, six registers.
      {"MeterEventBlock", 2,
       [&] {
         Variable(meter, "Measure Ev1").SetPendingInteger(3, TVariable::AllBits);
         Variable(meter, "Threshold Ev1").SetPendingReal(70000);
         Variable(meter, "Delay Ev1").SetPendingReal(4);
         Variable(meter, "Hysteresis Ev1").SetPendingReal(2.5);
         Variable(meter, "Options Ev1").SetPendingInteger(2, TVariable::AllBits);
         return Variable(meter, "Measure Ev1").WriteBlock(5);
       },
       {16, 0x50, 0x0D, 0, 6, 12, 0, 3, 0, 1, 0x11, 0x70, 0, 4, 0, 25, 0, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Simulator.ClearRequests();
    // Returns only once the loop has written and emptied the slot.
    EXPECT_TRUE(c.Write());
    std::vector<TBytes> requests = RequestPdus(c.Unit);
    EXPECT_THAT(requests, Contains(c.Request));
  }
  Project.SetVariablesLoop(false, false, false, "");

  EXPECT_EQ(WithInstallation([](auto& i) { return i.Modules[0].Map.HoldingRegisters[0x1004]; }), 0x12);
  EXPECT_EQ(WithInstallation([](auto& i) { return i.Modules[1].Map.Coils[0x1100]; }), true);
  EXPECT_EQ(WithInstallation([](auto& i) { return i.Modules[2].Map.HoldingRegisters[0x5011]; }), 25);
  TVariable& hysteresis = Variable(meter, "Hysteresis Ev1");
  EXPECT_TRUE(hysteresis.IsValid());
  EXPECT_DOUBLE_EQ(hysteresis.GetReal(), 2.5);
  EXPECT_EQ(hysteresis.GetWriteState(), commstate::Succeeded);
  EXPECT_EQ(Variable(input, "Options 2").GetUnsigned(TVariable::AllBits), 0x12u);
}

// A write of some bits keeps the device's others, read just before, whatever the variable held
// (never read here, or stale); a read that fails fails the write; a whole value is not read.
TEST_F(VariablesLoop, AMaskedSlotWriteKeepsTheDevicesOtherBits) {
  TModule* input = Add(1, InputModule, 0x101);
  Installation.Modules[0].Map.HoldingRegisters[0x1004] = 0x24;
  Installation.Modules[0].Map.HoldingRegisters[0x1007] = 0x0A;
  ServeInstallation();
  Project.SetVariablesLoop(true, false, true, Port());
  struct TCase {
    const char* Name;
    const char* Variable;
    uint32_t Value, Mask;
    std::vector<TBytes> Requests;
    uint16_t Device;
  } cases[] = {
      {"never read", "Options 2", 0x11, 0x11, {Read(3, 0x1004, 1), {16, 0x10, 0x04, 0, 1, 2, 0, 0x35}}, 0x35},
      {"stale", "Options 3", 0x10, 0x11, {Read(3, 0x1007, 1), {16, 0x10, 0x07, 0, 1, 2, 0, 0x1A}}, 0x1A},
      {"whole value", "Options 2", 0x07, TVariable::AllBits, {{16, 0x10, 0x04, 0, 1, 2, 0, 0x07}}, 0x07},
  };
  // Held as read before the device changed its bits.
  Variable(input, "Options 3").SetInteger(0xFFFF);
  Variable(input, "Options 3").SetValid(true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Simulator.ClearRequests();
    TVariable& options = Variable(input, c.Variable);
    EXPECT_TRUE(options.WriteUnsigned(c.Value, c.Mask, nullptr));
    std::vector<TBytes> requests = RequestPdus(1);
    for (TBytes& pdu : requests)
      pdu.resize(std::min<size_t>(pdu.size(), 8));
    EXPECT_EQ(requests, c.Requests);
    EXPECT_EQ(options.GetUnsigned(TVariable::AllBits), c.Device);
    EXPECT_EQ(WithInstallation([&](auto& i) { return i.Modules[0].Map.HoldingRegisters[options.GetDefinition().Register]; }),
              c.Device);
  }

  // The device does not answer the read: nothing is written, the write fails with the read's result.
  WithInstallation([](auto& i) { return i.Modules[0].Map.HoldingRegisters.erase(0x1004); });
  Simulator.ClearRequests();
  TVariable& options = Variable(input, "Options 2");
  EXPECT_FALSE(options.WriteUnsigned(0x01, 0x01, nullptr));
  EXPECT_EQ(options.GetWriteError(), 0x0302);
  EXPECT_EQ(RequestPdus(1), std::vector<TBytes>(3, Read(3, 0x1004, 1)));
  EXPECT_EQ(options.GetUnsigned(TVariable::AllBits), 0x07u) << "the value stays";
  Project.SetVariablesLoop(false, false, false, "");
}

// A failed write releases the page with its result. A module that answers it, even with a
// refusal, is there and talking: its status stays; one that is silent is marked failed and the
// link is lost.
TEST_F(VariablesLoop, AFailedSlotWriteReleasesTheWaitingPage) {
  TModule* input = Add(1, InputModule, 0x101);
  Installation.Modules[0].Map.HoldingRegisters.erase(0x1004);
  Installation.Modules[0].Map.RefusedWrites.insert(0x1007);
  ServeInstallation();
  struct TCase {
    const char* Variable;
    bool Silent;
    TCommResult Error;
    int32_t Status;
    bool LinkLost;
  } cases[] = {
      {"Options 2", false, 0x0302, commstate::Succeeded, false}, // a register the module does not have
      {"Options 3", false, 0x0303, commstate::Succeeded, false}, // a value it refuses
      {"Options 1", true, commresult::ReplyTooShort, commstate::Failed, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Variable);
    WithInstallation([&](fieldsim::TSimInstallation& installation) { installation.Modules[0].Silent = c.Silent; });
    input->SetCommStatus(commstate::Succeeded);
    Simulator.ClearRequests();
    Project.SetVariablesLoop(true, false, true, Port());
    TVariable& options = Variable(input, c.Variable);
    EXPECT_FALSE(options.WriteUnsigned(7, TVariable::AllBits, nullptr));
    Project.SetVariablesLoop(false, false, false, "");
    EXPECT_EQ(options.GetWriteState(), commstate::Failed);
    EXPECT_EQ(options.GetWriteError(), c.Error);
    const std::vector<TBytes> requests = RequestPdus(1);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const TBytes& pdu) { return pdu[0] == 16; }), 3)
        << "three tries";
    EXPECT_EQ(input->GetCommStatus(), c.Status);
    EXPECT_EQ(Project.IsLinkLost(), c.LinkLost);
  }
}

TEST_F(VariablesLoop, DiagnosticLedRequestsAreServedOnePerModuleAndPass) {
  TModule* input = Add(1, InputModule, 0x101);
  TModule* absent = Add(1, OutputModule, 0x102, false);
  ServeInstallation();
  input->QueueRequest(ecrLedToggle);
  input->QueueRequest(ecrLedOff);
  absent->QueueRequest(ecrLedOn);

  RunPasses(1, false, false);
  EXPECT_TRUE(WithInstallation([](auto& i) { return i.Modules[0].LedOn; }));
  EXPECT_TRUE(input->GetLedState());
  EXPECT_EQ(input->GetCommStatus(), commstate::Succeeded);
  // The interface does not know the other module: the sequence fails at its first step.
  EXPECT_FALSE(absent->GetLedState());
  EXPECT_EQ(absent->GetCommStatus(), commstate::Failed);
  // Routed through the interface at its configured address: service, diagnostic, LED, leave.
  std::vector<TBytes> routed;
  for (const TBytes& pdu : RequestPdus(InterfaceAddress))
    routed.push_back(TBytes(pdu.begin() + 8, pdu.end()));
  EXPECT_EQ(routed, (std::vector<TBytes>{{100, 0}, {104, 0}, {104, 21, 1}, {100, 1}, {100, 0}, {100, 0}, {100, 0},
                                         {100, 1}, {100, 1}, {100, 1}}));

  RunPasses(1, false, false);
  EXPECT_FALSE(WithInstallation([](auto& i) { return i.Modules[0].LedOn; }));
  EXPECT_FALSE(input->GetLedState());
  Simulator.ClearRequests();
  RunPasses(1, false, false);
  EXPECT_THAT(RequestPdus(InterfaceAddress), IsEmpty());
}

TEST_F(VariablesLoop, GroupNameRequestsWriteTheSetsName) {
  Add(1, InputModule, 0x101);
  TModule* display = Add(2, Display, 0x201);
  Installation.Interface.StoresGroupNames = true;
  Installation.Modules[1].StoresGroupNames = true;
  ServeInstallation();
  TModuleSet& first = *Project.GetSets()[0];
  TModuleSet& second = *Project.GetSets()[1];
  first.SetName("Hall");
  second.SetName("A name of twenty ch.");

  // No holder known: nothing to write, and that counts as done.
  first.QueueRequest(ecrWriteGroupName, false);
  RunPasses(1, false, false);
  EXPECT_EQ(first.GetRequestResult(), commstate::Succeeded);
  EXPECT_THAT(RequestPdus(TModbusClient::InterfaceUnit), IsEmpty());

  // The interface holds them: its own levels at 248, then the name.
  Project.GroupNamesHolder = 0;
  first.QueueRequest(ecrWriteGroupName, false);
  RunPasses(1, false, false);
  EXPECT_EQ(first.GetRequestResult(), commstate::Succeeded);
  EXPECT_EQ(WithInstallation([](auto& i) { return i.Interface.GroupNames[1]; }), u"Hall");
  EXPECT_THAT(InterfaceRequests(), ElementsAre(TBytes{100, 0}, TBytes{103, 0}, TBytes{103, 7}, TBytes{100, 1}));

  // A display holds them: routed to it, the name cut to 16 characters.
  Project.GroupNamesHolder = 2;
  Project.GroupNamesObjectCode = static_cast<uint32_t>(display->GetObjectCode());
  second.QueueRequest(ecrWriteGroupName, false);
  RunPasses(1, false, false);
  EXPECT_EQ(second.GetRequestResult(), commstate::Succeeded);
  EXPECT_EQ(WithInstallation([](auto& i) { return i.Modules[1].GroupNames[2]; }), u"A name of twenty");

  // One request of a set is served per pass.
  auto namesWritten = [&] {
    size_t writes = 0;
    for (const TBytes& pdu : RequestPdus(TModbusClient::InterfaceUnit))
      writes += pdu.size() > 10 && pdu[8] == 103 && pdu[9] == 7 ? 1 : 0;
    return writes;
  };
  Simulator.ClearRequests();
  second.QueueRequest(ecrWriteGroupName, false);
  second.QueueRequest(ecrWriteGroupName, false);
  RunPasses(1, false, false);
  EXPECT_EQ(namesWritten(), 1u);
  RunPasses(1, false, false);
  EXPECT_EQ(namesWritten(), 2u);

  // The page's wait for its request while the loop runs.
  Project.GroupNamesHolder = 0;
  WithInstallation([](auto& i) { i.Interface.StoresGroupNames = false; });
  Project.SetVariablesLoop(true, false, false, Port());
  EXPECT_FALSE(first.WriteGroupName());
  Project.SetVariablesLoop(false, false, false, "");
  EXPECT_EQ(first.GetRequestResult(), commstate::Failed);
}

// The export of a module's settings writes each exported setting that takes effect.
TEST_F(VariablesLoop, ModuleExportWritesTheRelevantSettings) {
  TModule* output = Add(1, OutputModule, 0x101);
  ServeInstallation();
  // A project that holds every setting. "Time 1" takes effect ("Options 1" & 6 is 0),
  // "Time 2" does not.
  for (const auto& variable : output->GetVariables())
    variable->SetValid(true);
  Variable(output, "Options 1").SetInteger(0);
  Variable(output, "Time 1").SetReal(1.5);
  Variable(output, "Options 2").SetInteger(2);
  bool exported = false;
  RunOnThread([&](TCommThread& thread) { exported = output->ExportVariables(thread); });
  EXPECT_TRUE(exported);
  std::vector<uint16_t> written;
  for (const TBytes& pdu : RequestPdus(1)) {
    EXPECT_EQ(pdu[0], 16);
    written.push_back(static_cast<uint16_t>(pdu[1] << 8 | pdu[2]));
  }
  // The interlocks are not exported.
  EXPECT_THAT(written, ElementsAre(0x1100, 0x1101, 0x1102, 0x1103, 0x1105, 0x1106, 0x1108));
  EXPECT_EQ(WithInstallation([](auto& i) { return i.Modules[0].Map.HoldingRegisters[0x1102]; }), 15);

  WithInstallation([](auto& i) { i.Modules[0].Map.HoldingRegisters.erase(0x1108); });
  RunOnThread([&](TCommThread& thread) { exported = output->ExportVariables(thread); });
  EXPECT_FALSE(exported);
}

TEST_F(VariablesLoop, ModuleExportWritesOnlyWhatTheProjectKnows) {
  TModule* output = Add(1, OutputModule, 0x101);
  ServeInstallation();
  WithInstallation([](auto& i) {
    auto& registers = i.Modules[0].Map.HoldingRegisters;
    registers[0x1100] = 0x1001; // map position 1: a link
    registers[0x1101] = 0x000B; // options 1: N.C., maintained, interlocked
    registers[0x1102] = 10;     // time 1
    registers[0x1105] = 0x1002; // map position 2: a link the project knows is not there
    registers[0x1106] = 0x0030; // options 2: bits no page shows
    registers[0x1107] = 20;     // time 2
  });
  const auto before = WithInstallation([](auto& i) { return i.Modules[0].Map.HoldingRegisters; });
  // Read as holding no value from another installation.
  Variable(output, "Map position 2").SetNoValue();
  // Known in its state bit only: the device's other bits stay.
  Variable(output, "Options 2").StoreInteger(1, 0x1);
  // Valid; every other setting was never known.
  Variable(output, "Delay 1").StoreReal(0.5);
  bool exported = false;
  RunOnThread([&](TCommThread& thread) { exported = output->ExportVariables(thread); });
  EXPECT_TRUE(exported);
  EXPECT_THAT(Requests(1), ElementsAre(TBytes{16, 0x11, 0x03, 0, 1}, TBytes{16, 0x11, 0x05, 0, 1},
                                       Read(3, 0x1106, 1), TBytes{16, 0x11, 0x06, 0, 1}));
  auto after = WithInstallation([](auto& i) { return i.Modules[0].Map.HoldingRegisters; });
  EXPECT_EQ(after[0x1103], 5);
  EXPECT_EQ(after[0x1105], 0x8000);
  EXPECT_EQ(after[0x1106], 0x0031);
  for (uint16_t untouched : {0x1100, 0x1101, 0x1102, 0x1107, 0x1108})
    EXPECT_EQ(after[untouched], before.at(untouched)) << std::hex << untouched;
  // What was written is what the project now holds.
  EXPECT_TRUE(Variable(output, "Map position 2").HoldsNoValue());
  EXPECT_TRUE(Variable(output, "Options 2").IsValid());
  EXPECT_EQ(Variable(output, "Options 2").GetUnsigned(TVariable::AllBits), 0x31u);
}

TEST_F(VariablesLoop, APositionReadAsHoldingNoValueIsExportedAsTheMarker) {
  TModule* output = Add(1, OutputModule, 0x101);
  ServeInstallation();
  WithInstallation([](auto& i) { i.Modules[0].Map.HoldingRegisters[0x1100] = 0x8000; });
  output->SetViewMask(0x100);
  RunPasses(1, true, true);
  TVariable& position = Variable(output, "Map position 1");
  ASSERT_TRUE(position.HoldsNoValue());
  // The project goes to a device whose output 1 follows a trigger: it no longer does.
  WithInstallation([](auto& i) { i.Modules[0].Map.HoldingRegisters[0x1100] = 0x1001; });
  RunOnThread([&](TCommThread& thread) { output->ExportVariables(thread); });
  EXPECT_EQ(WithInstallation([](auto& i) { return i.Modules[0].Map.HoldingRegisters[0x1100]; }), 0x8000);
}

TEST_F(VariablesLoop, StartAndStopAreLoggedAndAStopIsSafeTwice) {
  Add(1, BreakerState, 0x101);
  ServeInstallation();
  Project.SetVariablesLoop(true, true, true, Port());
  EXPECT_TRUE(Project.IsVariablesLoopRunning());
  EXPECT_NE(Project.GetCommThread(), nullptr);
  // Starting again stops the running loop first.
  Project.SetVariablesLoop(true, false, false, Port());
  Project.SetVariablesLoop(false, false, false, "");
  Project.SetVariablesLoop(false, false, false, "");
  EXPECT_FALSE(Project.IsVariablesLoopRunning());
  EXPECT_EQ(Project.GetCommThread(), nullptr);
  std::vector<std::string> marks;
  for (const std::string& line : LogLines())
    if (line.find("VARIABLES LOOP") != std::string::npos)
      marks.push_back(line);
  std::string begin = "BEGIN VARIABLES LOOP (COM port: " + Port() + ")";
  EXPECT_THAT(marks, ElementsAre(begin, "END VARIABLES LOOP", begin, "END VARIABLES LOOP"));
}

// The system clock, except that an idle wait ends only when the loop is woken, never by its
// time running out: a loop that is not woken stays idle, so the test sees each wake-up for
// what it is, whatever the machine's speed.
class TWakeOnlyClock : public platform::IClock {
public:
  explicit TWakeOnlyClock(platform::IClock& system) : System(system) {}
  uint32_t TickMs() override { return System.TickMs(); }
  void SleepMs(uint32_t ms) override { System.SleepMs(ms); }
  void WaitMs(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, uint32_t /*ms*/,
              const std::function<bool()>& woken) override {
    ++Idles;
    condition.wait(lock, woken);
  }
  platform::TLocalTime LocalTime() override { return System.LocalTime(); }
  platform::TLocalTime UtcTime() override { return System.UtcTime(); }

  // Idle waits begun so far.
  std::atomic<int> Idles{0};

private:
  platform::IClock& System;
};

// With nothing due the loop waits instead of passing again, and a queued request, the
// hand-over slot or a stop ends the wait.
TEST_F(VariablesLoop, AnIdleLoopWaitsUntilSomethingWakesIt) {
  platform::SetClock(nullptr);
  TWakeOnlyClock clock(platform::Clock());
  testsupport::TClockGuard clockInstalled(clock);
  // Whatever way the test ends, the loop stops before its clock goes.
  const std::unique_ptr<TModuleSets, void (*)(TModuleSets*)> stopLoop(
      &Project, [](TModuleSets* project) { project->StopVariablesLoop(); });
  TModule* input = Add(1, InputModule, 0x101);
  ServeInstallation();
  Project.SetVariablesLoopMode(true, true);
  auto thread = std::make_unique<TCommThread>(&TModuleSets::VariablesLoopStep, &Project);
  thread->SetPort(Port());
  Project.StartVariablesLoopThread(std::move(thread));
  ASSERT_TRUE(WaitFor([&] { return !Project.IsFirstPass(); }, LoopWaitSeconds));

  // Everything was read once: nothing falls due again in read-once mode, so the loop goes
  // idle (a loop that kept passing would never get here).
  ASSERT_TRUE(WaitFor([&] { return clock.Idles.load() > 0; }, LoopWaitSeconds));

  const int idlesBeforeRequest = clock.Idles.load();
  input->QueueRequest(ecrLedOn);
  ASSERT_TRUE(WaitFor([&] { return input->GetLedState(); }, LoopWaitSeconds)) << "a queued request wakes the loop";
  ASSERT_TRUE(WaitFor([&] { return clock.Idles.load() > idlesBeforeRequest; }, LoopWaitSeconds));

  auto writable = std::find_if(input->GetVariables().begin(), input->GetVariables().end(),
                               [](const auto& variable) { return variable->IsWritable(); });
  ASSERT_NE(writable, input->GetVariables().end());
  ASSERT_TRUE(Project.HandToVariablesLoop(**writable, 1)) << "a handed-over write wakes the loop";
  EXPECT_EQ((*writable)->GetWriteState(), commstate::Succeeded);

  // A stop that the loop did not see would hang here, and the test's time-out would name it.
  Project.StopVariablesLoop();
  EXPECT_FALSE(Project.IsVariablesLoopRunning());
}

// The link as the program knows it: lost when a module that answered goes silent while nothing
// else answers, or when a job meets a port that does not open; found with the next answer,
// which the loop goes looking for while nothing is due. A module that never answered does not
// make the link lost while the others answer.
TEST_F(VariablesLoop, TheLinkIsLostWhenAnsweringModulesGoSilentAndFoundWhenOneAnswers) {
  TModule* breaker = Add(1, BreakerState, 0x101);
  TModule* input = Add(2, InputModule, 0x201);
  TModule* silent = Add(3, InputModule, 0x301);
  Installation.Modules[2].Silent = true;
  Project.SetViewMask(nullptr, viewbit::States);
  ServeInstallation();
  RunPasses(1, true, true);
  EXPECT_EQ(silent->GetCommStatus(), commstate::Failed);
  EXPECT_FALSE(Project.IsLinkLost()) << "one silent module, the others answer";
  RunPasses(1, true, false);
  EXPECT_FALSE(Project.IsLinkLost()) << "only the module that never answered was asked";
  WithInstallation([](fieldsim::TSimInstallation& installation) { installation.Modules[2].Silent = false; });
  RunPasses(1, true, false);
  EXPECT_EQ(silent->GetCommStatus(), commstate::Succeeded);

  // The line goes quiet: the breaker, asked again, does not answer; the input, not asked, is
  // shown failed all the same.
  auto setSilent = [&](bool quiet) {
    WithInstallation([&](fieldsim::TSimInstallation& installation) {
      for (fieldsim::TSimModule& module : installation.Modules)
        module.Silent = quiet;
    });
  };
  setSilent(true);
  for (const auto& variable : breaker->GetVariables())
    variable->ClearReadOnce();
  RunPasses(1, true, false);
  EXPECT_TRUE(Project.IsLinkLost());
  EXPECT_EQ(input->GetCommStatus(), commstate::Succeeded) << "its own last exchange";
  EXPECT_EQ(Project.ShownCommStatus(input->GetCommStatus()), commstate::Failed);
  EXPECT_EQ(Project.ShownCommStatus(commstate::None), commstate::None);

  // Back: the breaker's failed reads are asked again and answered.
  setSilent(false);
  RunPasses(1, true, false);
  EXPECT_FALSE(Project.IsLinkLost());
  EXPECT_EQ(Project.ShownCommStatus(input->GetCommStatus()), commstate::Succeeded);

  // Lost with nothing due (a failed save): the pass reads one group of a module it did not ask;
  // that answers, so the other module shown failed meanwhile is asked again, once.
  Project.SetLinkLost(true);
  const size_t before = RequestPdus(1).size() + RequestPdus(2).size();
  RunPasses(1, true, false);
  EXPECT_EQ(RequestPdus(1).size() + RequestPdus(2).size(), before + 2);
  EXPECT_FALSE(Project.IsLinkLost());
  EXPECT_FALSE(Project.IsRecheckDue());
  RunPasses(1, true, false);
  EXPECT_EQ(RequestPdus(1).size() + RequestPdus(2).size(), before + 2) << "a healthy link is not asked again";

  // The jobs: a port that does not open loses the link, a job that is answered finds it.
  EXPECT_EQ(Project.SetInterfaceRtc({2025, 4, 25, 9, 5, 7, 0}, "ttyOvraNoSuchPort"), 0x0101);
  EXPECT_TRUE(Project.IsLinkLost());
  TFieldStructure structure;
  EXPECT_EQ(Project.GetFieldStructure(structure, Port()), 0u);
  EXPECT_FALSE(Project.IsLinkLost());
}

// A pulled cable (the port stays open, nothing answers): a failed LED request loses the link
// and shows its module failed; once a device answers again, every module that shows a failure
// is asked again in that pass (an adapter, which has nothing to read, for its versions), and
// only the one that really does not answer stays failed.
TEST_F(VariablesLoop, AfterALossEveryFailedModuleIsAskedAgainOnceADeviceAnswers) {
  TModule* breaker = Add(1, BreakerState, 0x101);
  TModule* input = Add(2, InputModule, 0x201);
  TModule* silent = Add(3, InputModule, 0x301);
  TModule* adapter = Add(4, Adapter, 0x401);
  Installation.Modules[2].Silent = true;
  Installation.Modules[3].Versions = {{1, 0x010000, 0x010005, 0x010000}};
  Project.SetViewMask(nullptr, viewbit::States);
  ServeInstallation();
  RunPasses(1, true, true);
  ASSERT_EQ(breaker->GetCommStatus(), commstate::Succeeded);
  ASSERT_EQ(input->GetCommStatus(), commstate::Succeeded);
  ASSERT_EQ(silent->GetCommStatus(), commstate::Failed);

  Front->SetStopped(true);
  breaker->QueueRequest(ecrLedOn);
  adapter->QueueRequest(ecrLedOn);
  RunPasses(1, true, false);
  EXPECT_TRUE(Project.IsLinkLost()) << "the interface did not answer the routed request";
  EXPECT_EQ(breaker->GetCommStatus(), commstate::Failed);
  EXPECT_EQ(adapter->GetCommStatus(), commstate::Failed);
  EXPECT_EQ(Project.ShownCommStatus(input->GetCommStatus()), commstate::Failed);

  Front->SetStopped(false);
  RunPasses(1, true, false);
  EXPECT_FALSE(Project.IsLinkLost());
  EXPECT_EQ(breaker->GetCommStatus(), commstate::Succeeded) << "asked again";
  EXPECT_EQ(adapter->GetCommStatus(), commstate::Succeeded) << "asked again";
  EXPECT_EQ(input->GetCommStatus(), commstate::Succeeded);
  EXPECT_EQ(silent->GetCommStatus(), commstate::Failed) << "it really does not answer";
}

// A job that nothing answers loses the link, whatever its silence; one that some device
// answered does not, though it failed.
TEST_F(VariablesLoop, AJobThatNothingAnswersLosesTheLink) {
  Add(1, InputModule, 0x101);
  Installation.Modules[0].Silent = true;
  Installation.Interface.Versions = {{1, 0x010000, 0x020103, 0x010002}};
  ServeInstallation();
  Front->SetStopped(true);
  TFieldStructure structure;
  EXPECT_EQ(Project.GetFieldStructure(structure, Port()), MakeFieldJobResult(1, commresult::ReplyTooShort));
  EXPECT_TRUE(Project.IsLinkLost());
  Front->SetStopped(false);
  // The interface answers; the module behind it does not.
  TFieldVersionRecord versions[3];
  EXPECT_EQ(Project.GetModuleVersion(1, static_cast<uint16_t>(InputModule), versions, Port()), 0u);
  EXPECT_FALSE(Project.IsLinkLost());
  ASSERT_EQ(Project.GetFieldStructure(structure, Port()), 0u);
  EXPECT_EQ(Project.GetFieldVersions(structure, Port()), 0u);
  ASSERT_EQ(structure.Entries.size(), 2u);
  EXPECT_TRUE(structure.Entries[1].NotAnswering);
  EXPECT_FALSE(structure.Entries[0].NotAnswering);
}

} // namespace
