// Field jobs run for a page: the caller waits, the window keeps painting, the page timers
// wait for the job's end.
#include "shell/BlockingJob.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits on the worker thread until the main thread has handled `count` events of a kind.
void WaitFor(const std::atomic<int>& counter, int count) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (counter.load() < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
}

TEST(BlockingJobTest, TheCallerGetsTheJobsResultFromAnotherThread) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  const int result = RunBlocking([&] {
    ranOn = std::this_thread::get_id();
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_NE(ranOn, caller);
  EXPECT_FALSE(IsBlockingJobRunning());
}

TEST(BlockingJobTest, TheWindowKeepsItsEventLoopButNoPageTimerTicks) {
  std::atomic<int> plainTicks{0};
  QTimer plainTimer; // stands for the painting and the window system's own events
  plainTimer.setInterval(1);
  QObject::connect(&plainTimer, &QTimer::timeout, [&] { ++plainTicks; });
  plainTimer.start();
  int pageTicks = 0;
  TPageTimer pageTimer(nullptr, 1, [&] { ++pageTicks; });
  pageTimer.Start();
  bool runningInside = false;
  RunBlockingJob([&] {
    WaitFor(plainTicks, 3);
    runningInside = true;
  });
  EXPECT_TRUE(runningInside);
  EXPECT_GE(plainTicks.load(), 3);
  EXPECT_EQ(pageTicks, 0);

  QTRY_VERIFY_WITH_TIMEOUT(pageTicks > 0, 5000);
}

TEST(BlockingJobTest, AFailingJobReachesTheCallerAndTheCursorIsRestored) {
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  bool cursorDuringJob = false;
  EXPECT_THROW(RunBlockingJob([&] {
                 cursorDuringJob = QGuiApplication::overrideCursor() != nullptr;
                 throw std::runtime_error("link lost");
               }),
               std::runtime_error);
  EXPECT_TRUE(cursorDuringJob);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(IsBlockingJobRunning());
}

TEST(BlockingJobTest, AJobStartedInsideAJobRunsDirectly) {
  std::thread::id outer, inner;
  RunBlockingJob([&] {
    outer = std::this_thread::get_id();
    RunBlockingJob([&] { inner = std::this_thread::get_id(); });
  });
  EXPECT_EQ(outer, inner);
}

} // namespace
