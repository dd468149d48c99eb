#include "field/RecursiveLock.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace {

enum class THeld { None, Shared, Exclusive };

// What one thread holds of one lock: how often it began reading and writing without ending,
// and how it holds the mutex underneath.
struct THold {
  const TRecursiveLock* Lock;
  int Reads = 0;
  int Writes = 0;
  THeld Held = THeld::None;
};

// A thread holds few locks at a time (the container's and one set's), so a short list does.
thread_local std::vector<THold> Holds;

THold* FindHold(const TRecursiveLock* lock) {
  auto it = std::find_if(Holds.begin(), Holds.end(), [lock](const THold& h) { return h.Lock == lock; });
  return it == Holds.end() ? nullptr : &*it;
}

THold& FindOrAddHold(const TRecursiveLock* lock) {
  if (THold* hold = FindHold(lock)) return *hold;
  return Holds.emplace_back(THold{lock});
}

void DropHold(const TRecursiveLock* lock) {
  std::erase_if(Holds, [lock](const THold& h) { return h.Lock == lock; });
}

} // namespace

void TRecursiveLock::BeginRead() {
  THold& hold = FindOrAddHold(this);
  if (hold.Held == THeld::None) {
    Mutex.lock_shared();
    hold.Held = THeld::Shared;
  }
  ++hold.Reads;
}

void TRecursiveLock::EndRead() {
  THold* hold = FindHold(this);
  assert(hold && hold->Reads > 0 && "EndRead without BeginRead");
  if (!hold || hold->Reads == 0) return;
  if (--hold->Reads == 0 && hold->Writes == 0) {
    Mutex.unlock_shared();
    DropHold(this);
  }
}

void TRecursiveLock::BeginWrite() {
  THold& hold = FindOrAddHold(this);
  if (hold.Held == THeld::Shared) {
    // std::shared_mutex cannot promote a shared hold; waiting for the exclusive one while
    // still holding it would wait for ourselves forever.
    Mutex.unlock_shared();
    hold.Held = THeld::None;
  }
  if (hold.Held == THeld::None) {
    Mutex.lock();
    hold.Held = THeld::Exclusive;
  }
  ++hold.Writes;
}

void TRecursiveLock::EndWrite() {
  THold* hold = FindHold(this);
  assert(hold && hold->Writes > 0 && "EndWrite without BeginWrite");
  if (!hold || hold->Writes == 0) return;
  if (--hold->Writes > 0) return;
  Mutex.unlock();
  if (hold->Reads > 0) {
    // The thread still reads: it began reading before it wrote.
    Mutex.lock_shared();
    hold->Held = THeld::Shared;
  } else {
    DropHold(this);
  }
}

bool TRecursiveLock::IsReadingOrWriting() const { return FindHold(this) != nullptr; }

bool TRecursiveLock::IsWriting() const {
  const THold* hold = FindHold(this);
  return hold && hold->Held == THeld::Exclusive;
}
