// Calls handed from worker threads to the main thread: they run there, in the order each
// thread posted them, also when one of them runs an event loop of its own.
#include "shell/ExceptionGuard.h"
#include "shell/MainThreadQueue.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each of the 4 worker threads posts 200 calls, 800 in all. The calls capture `seen` and
// `allOnMain` by reference from this test's stack, so the test must not return before every one of
// them has run.
TEST(MainThreadCallsTest, CallsFromSeveralThreadsRunOnTheMainThreadInEachThreadsOrder) {
  TMainThreadCalls& calls = MainThreadCalls();
  constexpr int Threads = 4, PerThread = 200;
  std::vector<std::vector<int>> seen(Threads);
  bool allOnMain = true;
  std::vector<std::thread> workers;
  for (int t = 0; t < Threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < PerThread; ++i)
        calls.Post([&, t, i] {
          // Once a call runs off the main thread, the flag stays false through the `&&`, so a
          // single stray call fails the test.
          allOnMain = allOnMain && QThread::currentThread() == qApp->thread();
          // Each thread's calls append only to that thread's own vector, so `seen[t]` holds the
          // order in which thread t's calls ran.
          seen[t].push_back(i);
        });
    });
  // After the joins every Post has returned, but the calls may still be queued. Hence the wait
  // below, which counts the entries until all 4 × 200 are there.
  for (std::thread& worker : workers)
    worker.join();
  ASSERT_TRUE(testsupport::WaitFor([&] {
    size_t total = 0;
    for (const auto& one : seen)
      total += one.size();
    return total == Threads * PerThread;
  }));
  EXPECT_TRUE(allOnMain);
  // The expected sequence for each thread is 0, 1, …, 199.
  std::vector<int> inOrder(PerThread);
  for (int i = 0; i < PerThread; ++i)
    inOrder[i] = i;
  // Only the order within each thread is checked; calls from different threads may interleave in
  // any way.
  for (const auto& one : seen)
    EXPECT_EQ(one, inOrder);
}

TEST(MainThreadCallsTest, ACallThatRunsAnEventLoopLetsTheNextCallsRunFromThereInOrder) {
  TMainThreadCalls& calls = MainThreadCalls();
  std::vector<int> order;
  std::thread worker([&] {
    calls.Post([&] {
      order.push_back(1);
      QEventLoop nested; // as a message box runs one
      // Joining the helper thread makes sure the quit call is queued before `exec` starts. Without
      // it, the loop could start with nothing left in the queue to end it.
      std::thread([&] { calls.Post([&] { nested.quit(); }); }).join();
      nested.exec();
      order.push_back(4);
    });
    calls.Post([&] { order.push_back(2); });
    calls.Post([&] { order.push_back(3); });
  });
  worker.join();
  ASSERT_TRUE(testsupport::WaitFor([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// A receiver that goes away first forgets its calls not run yet; the calls of others still run.
TEST(MainThreadCallsTest, CallsOfAReceiverThatForgetsThemDoNotRun) {
  // `receiver` and `other` serve only as two distinct addresses that the calls are keyed by; their
  // values play no part.
  TMainThreadCalls& calls = MainThreadCalls();
  int gone = 0, kept = 0;
  const int receiver = 0, other = 0;
  std::thread worker([&] {
    calls.Post(&receiver, [&] { ++gone; });
    calls.Post(&other, [&] { ++kept; });
    calls.Post([&] { ++kept; });
    calls.Post(&receiver, [&] { ++gone; });
  });
  worker.join();
  // Forget runs after every post, so both calls keyed to `receiver` are still queued when it drops
  // them. The unkeyed call and the one keyed to `other` make up the 2 in `kept`.
  calls.Forget(&receiver);
  ASSERT_TRUE(testsupport::WaitFor([&] { return kept == 2; }));
  EXPECT_EQ(gone, 0);
}

TEST(MainThreadCallsTest, ACallThatThrowsIsShownAndTheCallsAfterItStillRun) {
  std::vector<std::string> shown;
  // The display hook collects the exception messages in place of showing them.
  SetApplicationExceptionDisplay([&](const std::string& message) { shown.push_back(message); });
  TMainThreadCalls& calls = MainThreadCalls();
  std::vector<int> order;
  std::thread([&] {
    calls.Post([&] {
      order.push_back(1);
      // The exception leaves the posted call; the test expects its message to reach the display
      // hook and the next call to run anyway.
      throw std::runtime_error("call failed");
    });
    calls.Post([&] { order.push_back(2); });
  }).join();

  EXPECT_TRUE(testsupport::WaitFor([&] { return order.size() == 2; }));
  // The hook captures the local `shown` by reference, so it is cleared before the test returns. A
  // later exception would otherwise write into a vector that no longer exists.
  SetApplicationExceptionDisplay({});
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(shown, std::vector<std::string>{"call failed"});
}

} // namespace
