// Writes through the variables loop's hand-over slot, served by a stand-in for the loop's
// thread that does what the loop does with the slot and the sets' requests. Run under
// ThreadSanitizer.
#include "common/FmtException.h"
#include "field/comm/CommThread.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ProjectFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Lives on the test's stack; the loop thread alone touches it until the loop is stopped.
struct TStandInLoop {
  TModuleSets* Project = nullptr;
  // A loop that cannot open its port or is stuck serves nothing.
  std::atomic<bool> Serving{true};
  TCommResult WriteResult = commresult::Success;
  int32_t GroupNameResult = commstate::Succeeded;
  std::vector<int32_t> SlotCounts;
};

bool StandInLoopStep(TCommThread& /*thread*/, void* context) {
  auto& loop = *static_cast<TStandInLoop*>(context);
  if (!loop.Serving.load())
    return false;
  // Like the loop, it walks the sets without a lock.
  for (const auto& set : loop.Project->GetSets())
    if (auto request = set->TakeRequest(); request == ecrWriteGroupName) set->SetRequestResult(loop.GroupNameResult);
  int32_t count = 0;
  if (TVariable* variable = loop.Project->ClaimSlot(count)) {
    loop.SlotCounts.push_back(count);
    const auto& variables = variable->GetModule()->GetVariables();
    for (int32_t i = 0; i < count; ++i) variables[variable->GetIndex() + i]->CompleteWrite(loop.WriteResult);
    loop.Project->EmptySlot();
  }
  return false;
}

class HandOverSlotTest : public testsupport::TProjectCommTest {
protected:
  void StartStandInLoop() {
    Loop.Project = &Project;
    auto thread = std::make_unique<TCommThread>(StandInLoopStep, &Loop);
    thread->SetPort("ttyNoSuchPort");
    Project.StartVariablesLoopThread(std::move(thread));
  }

  TStandInLoop Loop;
};

TEST_F(HandOverSlotTest, WithoutALoopSlotWritesFailAtOnce) {
  TModule& meter = AddModule(AddSet(11), 36);
  TVariable& threshold = Variable(meter, "Threshold Ev1");
  threshold.SetReal(4.0);
  threshold.SetValid(true);
  EXPECT_FALSE(threshold.WriteReal(7.5, nullptr));
  EXPECT_EQ(threshold.GetWriteState(), commstate::Failed);
  EXPECT_EQ(threshold.GetWriteError(), commresult::NotOpen);
  EXPECT_EQ(threshold.GetReal(), 4.0) << "the value stays";
  EXPECT_FALSE(Variable(meter, "Options").WriteUnsigned(1, TVariable::AllBits, nullptr));
  EXPECT_FALSE(Variable(meter, "Measure Ev1").WriteBlock(5));
  TModule& outputs = AddModule(*Project.GetSets()[0], 30);
  EXPECT_FALSE(Variable(outputs, "Output 1").WriteBit(1));

  TModuleSet& set = *Project.GetSets()[0];
  EXPECT_FALSE(set.WriteGroupName());
  EXPECT_EQ(set.GetRequestResult(), commstate::Failed);
  EXPECT_FALSE(set.TakeRequest()) << "nothing is left queued";
}

TEST_F(HandOverSlotTest, LoopWritesWhatThePageHandsOver) {
  TModuleSet& set = AddSet(11);
  TModule& meter = AddModule(set, 36);
  TModule& outputs = AddModule(set, 30);
  StartStandInLoop();

  TVariable& threshold = Variable(meter, "Threshold Ev1");
  EXPECT_TRUE(threshold.WriteReal(7.5, nullptr));
  EXPECT_EQ(threshold.GetReal(), 7.5);
  EXPECT_TRUE(threshold.IsValid());

  TVariable& options = Variable(meter, "Options");
  options.SetInteger(0x1234);
  EXPECT_TRUE(options.WriteUnsigned(0x05, 0x0F, nullptr));
  EXPECT_EQ(options.GetUnsigned(TVariable::AllBits), 0x1235u);
  EXPECT_TRUE(Variable(outputs, "Output 2").WriteBit(1));
  EXPECT_TRUE(Variable(outputs, "Output 2").GetBit());

  // The five settings of the first event, set as pending values and written as one block.
  const char* eventSettings[] = {"Measure Ev1", "Threshold Ev1", "Delay Ev1", "Hysteresis Ev1", "Options Ev1"};
  for (const char* name : eventSettings) Variable(meter, name).SetPendingInteger(0, TVariable::AllBits);
  Variable(meter, "Threshold Ev1").SetPendingReal(2.0);
  Variable(meter, "Delay Ev1").SetPendingReal(3.0);
  EXPECT_TRUE(Variable(meter, "Measure Ev1").WriteBlock(5));
  EXPECT_EQ(Variable(meter, "Delay Ev1").GetReal(), 3.0);
  for (const char* name : eventSettings) EXPECT_EQ(Variable(meter, name).GetWriteState(), commstate::Succeeded);

  Loop.WriteResult = 0x0304; // set before the next hand-over, which publishes it to the loop
  EXPECT_FALSE(threshold.WriteReal(9.0, nullptr));
  EXPECT_EQ(threshold.GetWriteError(), 0x0304);
  EXPECT_EQ(threshold.GetReal(), 2.0) << "the value of the block write stays";

  EXPECT_TRUE(set.WriteGroupName());
  Project.StopVariablesLoop();
  EXPECT_EQ(Loop.SlotCounts, (std::vector<int32_t>{1, 1, 1, 5, 1}));
}

TEST_F(HandOverSlotTest, ALoopThatServesNothingFailsTheWritesAfterItsBound) {
  testsupport::TFakeClock clock(false);
  testsupport::TClockGuard guard(clock);
  TModuleSet& set = AddSet(11);
  TModule& meter = AddModule(set, 36);
  Loop.Serving.store(false);
  StartStandInLoop();

  TVariable& threshold = Variable(meter, "Threshold Ev1");
  threshold.SetReal(4.0);
  const uint32_t start = clock.TickMs();
  EXPECT_FALSE(threshold.WriteReal(7.5, nullptr));
  EXPECT_GE(clock.TickMs() - start, Project.LoopWaitBoundMs());
  EXPECT_EQ(threshold.GetWriteState(), commstate::Failed);
  EXPECT_EQ(threshold.GetWriteError(), commresult::LoopTimeOut) << "a time-out, not a port that did not open";
  EXPECT_EQ(threshold.GetReal(), 4.0);
  int32_t count = 0;
  EXPECT_EQ(Project.ClaimSlot(count), nullptr) << "the page took its variable back";

  EXPECT_FALSE(set.WriteGroupName());
  EXPECT_EQ(set.GetRequestResult(), commstate::Failed);
  Project.SetFirstPass(true);
  EXPECT_FALSE(Project.WaitForFirstPass());

  // Once the loop serves again, writes go through.
  Loop.Serving.store(true);
  EXPECT_TRUE(threshold.WriteReal(7.5, nullptr));
  Project.StopVariablesLoop();
}

// The bound is one pass of the loop over every module at the wire's speed plus a margin: it
// grows with the modules' read groups, and a large line is bounded in minutes, not hours.
TEST_F(HandOverSlotTest, TheWaitBoundIsOnePassAtTheWiresSpeedPlusAMargin) {
  EXPECT_EQ(Project.LoopWaitBoundMs(), TModuleSets::LoopWaitMarginMs) << "no module: the margin";
  TModuleSet& set = AddSet(11);
  AddModule(set, 36);
  const uint32_t oneMeter = Project.LoopWaitBoundMs() - TModuleSets::LoopWaitMarginMs;
  // A meter's groups: each a request, a reply and the pause after it, tens of milliseconds.
  EXPECT_GT(oneMeter, 20u);
  EXPECT_LT(oneMeter, 2000u);
  for (int i = 1; i < 408; ++i)
    AddModule(set, 36);
  EXPECT_EQ(Project.LoopWaitBoundMs(), TModuleSets::LoopWaitMarginMs + 408 * oneMeter);
  EXPECT_LT(Project.LoopWaitBoundMs(), 15u * 60 * 1000) << "408 modules: minutes at most";
}

TEST_F(HandOverSlotTest, BlocksPastTheModuleOrTheLargestRequestAreRefused) {
  TModuleSet& set = AddSet(11);
  TModule& meter = AddModule(set, 36);
  TModule& tripUnit = AddModule(set, 1011);
  StartStandInLoop();
  EXPECT_FALSE(Variable(meter, "Options").WriteBlock(2)) << "past the last variable";
  EXPECT_FALSE(Variable(meter, "Options").WriteBlock(0));

  // The trip unit's holding registers from "I factor" on take more than one request can carry.
  TVariable& factor = Variable(tripUnit, "I factor");
  const auto& variables = tripUnit.GetVariables();
  int32_t count = 0;
  for (int32_t bytes = 0; bytes <= TVariable::MaxBlockBytes; ++count) {
    ASSERT_LT(factor.GetIndex() + count, static_cast<int32_t>(variables.size()));
    bytes += variables[factor.GetIndex() + count]->GetRawSize();
  }
  EXPECT_FALSE(factor.WriteBlock(count));
  Project.StopVariablesLoop();
  EXPECT_TRUE(Loop.SlotCounts.empty());
}

TEST_F(HandOverSlotTest, StructureCannotChangeWhileTheLoopRuns) {
  TModuleSet& set = AddSet(11);
  TModule& inputs = AddModule(set, 22);
  StartStandInLoop();
  EXPECT_TRUE(Project.IsVariablesLoopRunning());
  EXPECT_NE(Project.GetCommThread(), nullptr);

  EXPECT_THROW(Project.AddSet(std::make_unique<TModuleSet>()), FmtException);
  EXPECT_THROW(Project.DeleteSet(&set), FmtException);
  EXPECT_THROW(Project.DeleteAllSets(), FmtException);
  EXPECT_THROW(set.AddModule(NewModule(30)), FmtException);
  EXPECT_THROW(set.DeleteModule(&inputs), FmtException);
  EXPECT_THROW(inputs.SetModel(Model(30), false), FmtException);
  EXPECT_EQ(inputs.GetModel(), Model(22));
  EXPECT_EQ(Project.GetSets().size(), 1u);
  EXPECT_EQ(set.GetModules().size(), 1u);

  Project.StopVariablesLoop();
  EXPECT_FALSE(Project.IsVariablesLoopRunning());
  EXPECT_EQ(Project.GetCommThread(), nullptr);
  EXPECT_NE(LogText().find("END VARIABLES LOOP"), std::string::npos);
  set.DeleteModule(&inputs);
  EXPECT_TRUE(set.GetModules().empty());
}

TEST_F(HandOverSlotTest, ProjectStopsItsLoopWhenItIsDestroyed) {
  auto project = std::make_unique<TModuleSets>();
  TStandInLoop loop;
  loop.Project = project.get();
  auto thread = std::make_unique<TCommThread>(StandInLoopStep, &loop);
  thread->SetPort("ttyNoSuchPort");
  project->StartVariablesLoopThread(std::move(thread));
  project.reset();
  EXPECT_NE(LogText().find("END VARIABLES LOOP"), std::string::npos);
}

} // namespace
