// Writes on a communication thread that the caller runs on, as a field job makes them,
// against the simulated installation.
#include "field/comm/CommThread.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ProjectFixture.h"
#include "tools/fieldsim/PtyFront.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs one action on a communication thread and waits for its end.
void RunOnThread(const std::string& port, const std::function<void(TCommThread&)>& action) {
  // The step callback takes a plain function pointer and a context. The capture-less lambda
  // converts to one and reaches the action through this struct.
  struct TContext {
    const std::function<void(TCommThread&)>* Action;
  } context{&action};
  TCommThread thread(
      [](TCommThread& t, void* c) {
        (*static_cast<TContext*>(c)->Action)(t);
        // Returning true ends the thread after this single step.
        return true;
      },
      &context);
  thread.SetPort(port);
  thread.Start();
  // Blocks until the step has run, so the action's references, and context on this stack, outlive
  // the thread's use of them.
  thread.WaitFor();
}

class DirectWriteTest : public testsupport::TProjectCommTest {
protected:
  // The gap after a failed exchange passes without being slept.
  testsupport::TFakeClock Clock;
  // Members are built in declaration order: the fake clock is installed before the simulator and
  // its pty front exist.
  testsupport::TClockGuard ClockInstalled{Clock};
  fieldsim::TSimulator Simulator;
  fieldsim::TPtyFront Front{Simulator};
  // Every module added to this set is addressed at bus unit 11.
  TModuleSet& Set = AddSet(11);

  void SetUp() override {
    TProjectCommTest::SetUp();
    // The simulator's lock is held while its maps are seeded.
    auto lock = Simulator.Lock();
    fieldsim::TUnitMap& unit = Simulator.Unit(11); // the set's address answers
    // These registers and the coil are given known starting values so that each write shows up as
    // a change.
    for (uint16_t address : {0x5000, 0x500E, 0x500F, 0x5010}) unit.HoldingRegisters[address] = 0;
    unit.Coils[0x1101] = false;
  }
  // The function codes of the requests the simulator received.
  std::vector<uint8_t> RequestFunctions() const {
    std::vector<uint8_t> functions;
    // Each frame begins with the unit address, so byte 1 is the function code.
    for (const auto& frame : Simulator.Requests()) functions.push_back(frame.at(1));
    return functions;
  }
};

TEST_F(DirectWriteTest, RegisterVariableIsWrittenWithFunction16AtTheSetAddress) {
  TModule& meter = AddModule(Set, 36);
  TVariable& threshold = Variable(meter, "Threshold Ev1");
  bool written = false;
  RunOnThread(Front.SlavePath(), [&](TCommThread& thread) { written = threshold.WriteReal(-2.5, &thread); });
  EXPECT_TRUE(written);
  EXPECT_EQ(RequestFunctions(), std::vector<uint8_t>{16});
  auto lock = Simulator.Lock();
  EXPECT_EQ(Simulator.Unit(11).HoldingRegisters[0x500E], 0x8000); // -3 in sign and magnitude (a half away from zero)
  EXPECT_EQ(Simulator.Unit(11).HoldingRegisters[0x500F], 0x0003);
  // The variable keeps the exact -2.5 it was given and is marked valid and succeeded, even though
  // the registers hold the rounded value.
  EXPECT_EQ(threshold.GetReal(), -2.5);
  EXPECT_TRUE(threshold.IsValid());
  EXPECT_EQ(threshold.GetWriteState(), commstate::Succeeded);
}

TEST_F(DirectWriteTest, BitVariableIsWrittenWithFunction5) {
  TModule& outputs = AddModule(Set, 30);
  TVariable& output = Variable(outputs, "Output 2");
  RunOnThread(Front.SlavePath(), [&](TCommThread& thread) { output.WriteUnsigned(1, TVariable::AllBits, &thread); });
  EXPECT_EQ(RequestFunctions(), std::vector<uint8_t>{5});
  auto lock = Simulator.Lock();
  // Function 5 set the coil at 0x1101, and the variable reads back as set.
  EXPECT_TRUE(Simulator.Unit(11).Coils[0x1101]);
  EXPECT_TRUE(output.GetBit());
}

TEST_F(DirectWriteTest, ExportWritesTheCurrentValueAgain) {
  TModule& meter = AddModule(Set, 36);
  meter.ApplyTypeDefaults();
  // After ApplyTypeDefaults, WriteValue sends each variable's current value. The registers then
  // show 1 and 0x3300.
  RunOnThread(Front.SlavePath(), [&](TCommThread& thread) {
    EXPECT_TRUE(Variable(meter, "Delay Ev1").WriteValue(&thread));
    EXPECT_TRUE(Variable(meter, "Options").WriteValue(&thread));
  });
  auto lock = Simulator.Lock();
  EXPECT_EQ(Simulator.Unit(11).HoldingRegisters[0x5010], 1);
  EXPECT_EQ(Simulator.Unit(11).HoldingRegisters[0x5000], 0x3300);
}

TEST_F(DirectWriteTest, FailedWriteIsTriedThreeTimesAndKeepsTheValue) {
  struct {
    int Exceptions;
    size_t Requests;
    int32_t State;
  } cases[] = {{3, 3, commstate::Failed}, {2, 3, commstate::Succeeded}, {1, 2, commstate::Succeeded}};
  for (const auto& c : cases) {
    // A new module is added to the same set for each case, so values left over from the earlier
    // cases do not matter.
    TModule& meter = AddModule(Set, 36);
    TVariable& options = Variable(meter, "Options");
    options.SetInteger(0x1100);
    options.SetValid(true);
    Simulator.ClearRequests();
    for (int i = 0; i < c.Exceptions; ++i) Simulator.QueueFault({fieldsim::TFaultKind::Exception, 4});
    RunOnThread(Front.SlavePath(), [&](TCommThread& thread) { options.WriteUnsigned(0x3300, TVariable::AllBits, &thread); });
    EXPECT_EQ(Simulator.Requests().size(), c.Requests) << c.Exceptions;
    EXPECT_EQ(options.GetWriteState(), c.State) << c.Exceptions;
    EXPECT_EQ(options.GetUnsigned(TVariable::AllBits), c.State == commstate::Succeeded ? 0x3300u : 0x1100u);
    if (c.State == commstate::Failed) {
      // The low byte is the queued exception code 4.
      EXPECT_EQ(options.GetWriteError(), 0x0304);
    }
  }
}

// The port cannot be opened. The write fails at once with an error that counts as a port failure,
// and the log shows the open attempt.
TEST_F(DirectWriteTest, PortFailureEndsTheTriesAtOnce) {
  TModule& meter = AddModule(Set, 36);
  TVariable& options = Variable(meter, "Options");
  RunOnThread("ttyNoSuchPort", [&](TCommThread& thread) { options.WriteUnsigned(1, TVariable::AllBits, &thread); });
  EXPECT_EQ(options.GetWriteState(), commstate::Failed);
  EXPECT_TRUE(commresult::IsPortFailure(options.GetWriteError()));
  EXPECT_NE(LogText().find("- Open COM port ttyNoSuchPort"), std::string::npos);
}

TEST(VariableWrite, WaitsTheRowsTimeAfterEachWriteInMillisecondSleeps) {
  testsupport::TFakeClock clock;
  testsupport::TClockGuard guard(clock);
  TVariableDefinition definition;
  definition.PostWriteMs = 5;
  // Five milliseconds of post-write time are slept as five separate 1 ms sleeps. The variable here
  // has no module.
  TVariable variable(definition, nullptr, 0);
  variable.WaitAfterWrite();
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{1, 1, 1, 1, 1}));
}

} // namespace
