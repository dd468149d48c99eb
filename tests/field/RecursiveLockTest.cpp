#include "field/RecursiveLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Whether another thread gets the lock (read or write) within a short wait; a thread that is
// still blocked then gets it later, so the helper waits for it before returning.
bool OtherThreadGets(TRecursiveLock& lock, bool write, std::future<void>& pending) {
  auto got = std::make_shared<std::promise<void>>();
  std::future<void> gotFuture = got->get_future();
  pending = std::async(std::launch::async, [&lock, write, got] {
    if (write) {
      TWriteLock guard(lock);
      got->set_value();
    } else {
      TReadLock guard(lock);
      got->set_value();
    }
  });
  return gotFuture.wait_for(50ms) == std::future_status::ready;
}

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
    EXPECT_TRUE(OtherThreadGets(lock, false, other)) << "readers share";
    other.get();
    EXPECT_FALSE(OtherThreadGets(lock, true, other)) << "a writer waits for the readers";
  }
  other.get(); // the writer got in once both reads ended
  {
    TWriteLock write(lock);
    TReadLock nested(lock);
    EXPECT_FALSE(OtherThreadGets(lock, false, other)) << "a reader waits for the writer";
  }
  other.get();
}

TEST(RecursiveLock, ReaderThatWritesTakesTheWriteLockAndReadsAgainAfterwards) {
  TRecursiveLock lock;
  std::future<void> other;
  lock.BeginRead();
  lock.BeginWrite();
  EXPECT_TRUE(lock.IsWriting());
  EXPECT_FALSE(OtherThreadGets(lock, false, other));
  lock.EndWrite();
  other.get(); // readers share again
  EXPECT_TRUE(lock.IsReadingOrWriting());
  EXPECT_FALSE(lock.IsWriting());
  EXPECT_FALSE(OtherThreadGets(lock, true, other)) << "still held for reading";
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
