// The worker thread's contract with its owner: started once, waited for before it goes.
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// Runs until it is asked to stop; its owner waits for it only when told to.
class TStoppableThread : public platform::TThread {
public:
  explicit TStoppableThread(bool waitsInDestructor) : WaitsInDestructor(waitsInDestructor) {}
  ~TStoppableThread() override {
    if (WaitsInDestructor) {
      Terminate();
      WaitFor();
    }
  }

  // Returns once Execute runs: its virtual call is then behind it, so the destructors that
  // follow do not race with it, and only the base destructor's check can end the process.
  void WaitUntilRunning() const {
    while (!Running.load(std::memory_order_acquire))
      std::this_thread::yield();
  }

protected:
  void Execute() override {
    Running.store(true, std::memory_order_release);
    while (!Terminated())
      std::this_thread::yield();
  }

private:
  const bool WaitsInDestructor;
  std::atomic<bool> Running{false};
};

TEST(Thread, StartsOnlyOnce) {
  TStoppableThread thread(true);
  thread.Start();
  EXPECT_THROW(thread.Start(), std::logic_error);
}

TEST(ThreadDeathTest, AThreadNotWaitedForEndsTheProcessInsteadOfRunningOnAFreedObject) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TStoppableThread thread(false);
        thread.Start();
        thread.WaitUntilRunning();
      },
      "destroyed before its thread was waited for");
}

} // namespace
