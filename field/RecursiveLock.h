#pragma once
// The multi-reader/single-writer lock of the project container and of each module set. Like
// the synchronizer the model was designed around, it is re-entrant per thread: a thread may
// take the read lock again, read inside its own write, and write again inside its write,
// because the model's operations call one another (a finder inside a deletion, a query inside
// a walk of the sets).
//
// A thread that holds only the read lock and asks for the write lock gives its read lock up
// for a moment and waits for the write lock; when its last write ends it takes the read lock
// back the same way. Another writer may run in between, so such a thread must not rely on
// what it read before. In this program every writer is the main thread, so nothing can get in.
//
// Lock order: the container's lock before a set's lock, never the container's while holding a
// set's.
#include <shared_mutex>

class TRecursiveLock {
public:
  TRecursiveLock() = default;
  // Destroying a lock that some thread still holds is a fault of the caller.
  ~TRecursiveLock() = default;
  TRecursiveLock(const TRecursiveLock&) = delete;
  TRecursiveLock& operator=(const TRecursiveLock&) = delete;

  void BeginRead();
  void EndRead();
  void BeginWrite();
  void EndWrite();

  // Whether the calling thread holds the lock for reading or writing (for checks).
  bool IsReadingOrWriting() const;
  bool IsWriting() const;

private:
  std::shared_mutex Mutex;
};

// Holds the read lock for one scope.
class TReadLock {
public:
  explicit TReadLock(TRecursiveLock& lock) : Lock(lock) { Lock.BeginRead(); }
  ~TReadLock() { Lock.EndRead(); }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

private:
  TRecursiveLock& Lock;
};

// Holds the write lock for one scope.
class TWriteLock {
public:
  explicit TWriteLock(TRecursiveLock& lock) : Lock(lock) { Lock.BeginWrite(); }
  ~TWriteLock() { Lock.EndWrite(); }
  TWriteLock(const TWriteLock&) = delete;
  TWriteLock& operator=(const TWriteLock&) = delete;

private:
  TRecursiveLock& Lock;
};
