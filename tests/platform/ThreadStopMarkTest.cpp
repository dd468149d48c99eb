// The stop mark between threads: the marked thread sees it, and once disarmed the thread goes
// on unmarked, with the signal mask it had, whether or not a mark came.
#include "platform/ThreadStopMark.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

namespace {

bool StopSignalBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGURG) == 1;
}

void BlockStopSignal(bool blocked) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGURG);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

TEST(ThreadStopMarkTest, OnlyTheArmedThreadIsMarkedAndOnlyWhileArmed) {
  platform::TThreadStopMark mark;
  mark.Raise(); // nothing armed: nothing happens
  std::thread worker([&] {
    mark.Arm();
    EXPECT_FALSE(platform::StopMarkedForThisThread());
    std::thread([&] { mark.Raise(); }).join();
    EXPECT_TRUE(platform::StopMarkedForThisThread());
    mark.Disarm();
  });
  worker.join();
  EXPECT_FALSE(platform::StopMarkedForThisThread());
}

// A thread used again (as a pooled worker, or armed anew for its next job) starts its next
// work unmarked, with the mask it had before it was armed.
TEST(ThreadStopMarkTest, ADisarmedThreadGoesOnUnmarkedWithItsOwnMask) {
  struct TCase {
    const char* Name;
    bool BlockedBefore; // the thread kept the signal blocked before Arm
    bool Raised;        // a mark came while armed and was not taken
  } cases[] = {
      {"marked, signal open before", false, true},
      {"marked, signal blocked before", true, true},
      {"not marked, signal open before", false, false},
      {"not marked, signal blocked before", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    platform::TThreadStopMark mark;
    std::thread worker([&] {
      BlockStopSignal(c.BlockedBefore);
      mark.Arm();
      if (c.Raised)
        std::thread([&] { mark.Raise(); }).join();
      EXPECT_EQ(platform::StopMarkedForThisThread(), c.Raised);
      mark.Disarm();
      EXPECT_FALSE(platform::StopMarkedForThisThread());
      EXPECT_EQ(StopSignalBlocked(), c.BlockedBefore);

      // The next job on the same thread.
      mark.Arm();
      EXPECT_FALSE(platform::StopMarkedForThisThread());
      mark.Raise();
      EXPECT_TRUE(platform::StopMarkedForThisThread());
      mark.Disarm();
      EXPECT_FALSE(platform::StopMarkedForThisThread());
    });
    worker.join();
  }
}

} // namespace
