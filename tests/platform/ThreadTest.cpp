// The worker thread's contract with its owner: started once, waited for before it goes.
#include "platform/Thread.h"

#include <gtest/gtest.h>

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

protected:
  void Execute() override {
    while (!Terminated())
      std::this_thread::yield();
  }

private:
  const bool WaitsInDestructor;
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
      },
      "destroyed before its thread was waited for");
}

} // namespace
