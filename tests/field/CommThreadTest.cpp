#include "field/comm/CommThread.h"
#include "tests/support/CommLogFixture.h"
#include "tests/support/FakeClock.h"
#include "tools/fieldsim/PtyFront.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

struct TJob {
  std::vector<TCommResult> Results; // read by the test only after the thread has ended
  int StepsToRun = 1;
  std::atomic<int> Steps{0};
};

// One read per step, as a field job's step would make it.
bool ReadStep(TCommThread& thread, void* context) {
  auto& job = *static_cast<TJob*>(context);
  uint16_t word = 0;
  job.Results.push_back(thread.Client.ReadRegisters(1, 3, 0, 1, &word));
  job.Steps.fetch_add(1);
  return static_cast<int>(job.Results.size()) >= job.StepsToRun;
}

using CommThreadTest = testsupport::TCommLogTest;

} // namespace

TEST_F(CommThreadTest, RunsTheStepOnAnOpenPortUntilItReportsTheEnd) {
  fieldsim::TSimulator simulator;
  simulator.Unit(1).HoldingRegisters[0] = 42;
  fieldsim::TPtyFront front(simulator);

  TJob job;
  job.StepsToRun = 3;
  auto thread = std::make_unique<TCommThread>(ReadStep, &job);
  thread->SetPort(front.SlavePath());
  EXPECT_EQ(thread->GetRequestedPort(), front.SlavePath());
  thread->Start();
  thread->WaitFor();
  EXPECT_EQ(job.Results, (std::vector<TCommResult>{0, 0, 0}));
  thread.reset();
  EXPECT_EQ(LogLines().back(), "- Close COM port " + front.SlavePath());
}

TEST_F(CommThreadTest, JobOnAMissingPortFailsItsFirstStepWithNotOpen) {
  TJob job;
  TCommThread thread(ReadStep, &job);
  thread.SetPort("ttyNoSuchPort");
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(job.Results, (std::vector<TCommResult>{0x0101}));
  EXPECT_EQ(LogLines().front().rfind("- Open COM port ttyNoSuchPort: ERROR 0x0100: ", 0), 0u);
}

TEST_F(CommThreadTest, MissingPortIsRetriedAtMostOnceASecond) {
  testsupport::TFakeClock clock; // each 1 ms pause between steps advances it
  testsupport::TClockGuard guard(clock);
  TJob job;
  job.StepsToRun = 2500;
  TCommThread thread(ReadStep, &job);
  thread.SetPort("ttyNoSuchPort");
  thread.Start();
  thread.WaitFor();
  auto lines = LogLines();
  long opens = std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("- Open COM port", 0) == 0; });
  EXPECT_EQ(opens, 3); // at 0, 1000 and 2000 ms
}

namespace {

// Counts its calls and sees the sleeps before it: no port work, so every sleep is a pause.
struct TPauseProbe {
  testsupport::TFakeClock* Clock = nullptr;
  int StepsToRun = 1;
  std::vector<size_t> SleepsBeforeStep; // read by the test only after the thread has ended
};

bool PauseProbeStep(TCommThread& /*thread*/, void* context) {
  auto& probe = *static_cast<TPauseProbe*>(context);
  probe.SleepsBeforeStep.push_back(probe.Clock->Sleeps().size());
  return static_cast<int>(probe.SleepsBeforeStep.size()) >= probe.StepsToRun;
}

} // namespace

TEST_F(CommThreadTest, PausesOneMillisecondAfterEveryStepTheLastOneIncluded) {
  testsupport::TFakeClock clock;
  testsupport::TClockGuard guard(clock);
  for (int steps : {1, 3}) {
    SCOPED_TRACE(steps);
    const size_t sleepsBefore = clock.Sleeps().size();
    TPauseProbe probe{&clock, steps, {}};
    TCommThread thread(PauseProbeStep, &probe);
    thread.SetPort("ttyNoSuchPort");
    thread.Start();
    thread.WaitFor();
    const std::vector<uint32_t> all = clock.Sleeps();
    const std::vector<uint32_t> sleeps(all.begin() + static_cast<long>(sleepsBefore), all.end());
    EXPECT_EQ(sleeps, std::vector<uint32_t>(static_cast<size_t>(steps), TCommThread::PauseBetweenStepsMs));
    std::vector<size_t> expectedBefore;
    for (int step = 0; step < steps; ++step)
      expectedBefore.push_back(sleepsBefore + static_cast<size_t>(step));
    EXPECT_EQ(probe.SleepsBeforeStep, expectedBefore); // one pause between steps, one after the last
  }
}

TEST_F(CommThreadTest, OwnerCanStopALoopThatNeverEnds) {
  fieldsim::TSimulator simulator;
  simulator.Unit(1).HoldingRegisters[0] = 1;
  fieldsim::TPtyFront front(simulator);
  TJob job;
  job.StepsToRun = 1 << 30;
  TCommThread thread(ReadStep, &job);
  thread.SetPort(front.SlavePath());
  thread.Start();
  while (job.Steps.load() < 2 && !thread.Finished())
    std::this_thread::yield();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
}

namespace {

// Records the system thread the step runs on; a job ends after one step, a loop when stopped.
struct TThreadProbe {
  std::thread::id SystemThread; // read by the test after the thread ended, or after Started
  std::atomic<bool> Started{false};
  bool IsJob = true;
};

bool ProbeStep(TCommThread& /*thread*/, void* context) {
  auto& probe = *static_cast<TThreadProbe*>(context);
  if (!probe.Started.load()) {
    probe.SystemThread = std::this_thread::get_id();
    probe.Started.store(true);
  }
  return probe.IsJob;
}

std::thread::id RunJob() {
  TThreadProbe probe;
  TCommThread thread(ProbeStep, &probe);
  thread.SetPort("ttyNoSuchPort");
  thread.Start();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  return probe.SystemThread;
}

} // namespace

TEST_F(CommThreadTest, JobsOneAfterAnotherReuseOneSystemThreadAndThreadsAtOnceHaveTheirOwn) {
  const std::thread::id first = RunJob();
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_EQ(RunJob(), first);

  // A loop holds its system thread while it runs: a job started meanwhile gets another one.
  TThreadProbe loop;
  loop.IsJob = false;
  TCommThread loopThread(ProbeStep, &loop);
  loopThread.SetPort("ttyNoSuchPort");
  loopThread.Start();
  while (!loop.Started.load())
    std::this_thread::yield();
  const std::thread::id during = RunJob();
  EXPECT_NE(during, loop.SystemThread);
  EXPECT_NE(during, std::this_thread::get_id());
  loopThread.Terminate();
  loopThread.WaitFor();
  EXPECT_TRUE(loopThread.Finished());

  // Both are parked again: the next job takes one of them.
  const std::thread::id after = RunJob();
  EXPECT_TRUE(after == during || after == loop.SystemThread);
}
