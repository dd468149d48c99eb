#pragma once
// The requests that the main thread queues for the variables loop on a module or a module set,
// and the queue that carries them from one thread to the other.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

// Any other code may arrive in a queue; the loop takes it out without effect.
enum TExtCommRequest : int32_t {
  ecrLedOn = 0,
  ecrLedOff = 1,
  ecrLedToggle = 2,
  ecrWriteGroupName = 3, // on a set's own queue
};

// First in, first out. The main thread appends and the loop takes from the front, so every
// operation holds the queue's own lock; it is never held while anything else is locked.
class TRequestQueue {
public:
  void Push(TExtCommRequest request);
  // The oldest request, removed from the queue; nothing when the queue is empty.
  std::optional<TExtCommRequest> Pop();
  bool Empty() const;
  void Clear();

private:
  mutable std::mutex Mutex;
  std::deque<TExtCommRequest> Requests;
};
