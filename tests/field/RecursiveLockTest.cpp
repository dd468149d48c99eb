#include "field/RecursiveLock.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Another thread that takes the lock (read or write) and leaves it at once: the future is ready
// once it got in. A thread the lock keeps out gets in once the lock is left, so the test waits
// for it before the lock goes.
std::future<void> OtherThreadTakes(TRecursiveLock& lock, bool write) {
  return std::async(std::launch::async, [&lock, write] {
    if (write) {
      TWriteLock guard(lock);
    } else {
      TReadLock guard(lock);
    }
  });
}

// Whether the other thread gets in: awaited until it does, however busy the machine is.
bool GetsIn(const std::future<void>& other) {
  return other.wait_for(testsupport::HangLimit) == std::future_status::ready;
}

// Whether the other thread is still kept out after a short wait. On a busy machine one that is
// let in may take longer, which can hide a fault now and then but never fails a sound lock.
bool KeptOut(const std::future<void>& other) { return other.wait_for(50ms) == std::future_status::timeout; }

TEST(RecursiveLock, ThreadReadsAgainAndReadsInsideItsWrite) {
  TRecursiveLock lock;
  lock.BeginRead();
  lock.BeginRead();
  EXPECT_TRUE(lock.IsReadingOrWriting());
  lock.EndRead();
  EXPECT_TRUE(lock.IsReadingOrWriting());
  lock.EndRead();
  EXPECT_FALSE(lock.IsReadingOrWriting());

  lock.BeginWrite();
  lock.BeginRead();
  lock.BeginWrite();
  EXPECT_TRUE(lock.IsWriting());
  lock.EndWrite();
  lock.EndRead();
  EXPECT_TRUE(lock.IsWriting());
  lock.EndWrite();
  EXPECT_FALSE(lock.IsReadingOrWriting());
}

TEST(RecursiveLock, ReadersShareAndAWriterExcludesThem) {
  TRecursiveLock lock;
  std::future<void> other;
  {
    TReadLock read(lock);
    TReadLock again(lock);
    other = OtherThreadTakes(lock, false);
    ASSERT_TRUE(GetsIn(other)) << "readers share";
    other = OtherThreadTakes(lock, true);
    EXPECT_TRUE(KeptOut(other)) << "a writer waits for the readers";
  }
  other.get(); // the writer got in once both reads ended
  {
    TWriteLock write(lock);
    TReadLock nested(lock);
    other = OtherThreadTakes(lock, false);
    EXPECT_TRUE(KeptOut(other)) << "a reader waits for the writer";
  }
  other.get();
}

TEST(RecursiveLock, ReaderThatWritesTakesTheWriteLockAndReadsAgainAfterwards) {
  TRecursiveLock lock;
  std::future<void> other;
  lock.BeginRead();
  lock.BeginWrite();
  EXPECT_TRUE(lock.IsWriting());
  other = OtherThreadTakes(lock, false);
  EXPECT_TRUE(KeptOut(other));
  lock.EndWrite();
  other.get(); // readers share again
  EXPECT_TRUE(lock.IsReadingOrWriting());
  EXPECT_FALSE(lock.IsWriting());
  other = OtherThreadTakes(lock, true);
  EXPECT_TRUE(KeptOut(other)) << "still held for reading";
  lock.EndRead();
  other.get();
  EXPECT_FALSE(lock.IsReadingOrWriting());
}

// Run under ThreadSanitizer: the counter is a plain field guarded by nothing but the lock.
TEST(RecursiveLock, GuardsAPlainFieldBetweenThreads) {
  TRecursiveLock lock;
  int counter = 0;
  std::atomic<bool> sawTornUpdate{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        TWriteLock write(lock);
        TReadLock nested(lock);
        int before = counter;
        counter = before + 1;
        TWriteLock again(lock);
        counter = counter + 1;
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        TReadLock read(lock);
        TReadLock again(lock);
        if (counter % 2 != 0) sawTornUpdate = true; // a writer always adds 2 under its lock
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 3 * 500 * 2);
  EXPECT_FALSE(sawTornUpdate);
}

} // namespace
