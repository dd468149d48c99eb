/*
 * A first-in, first-out queue of requests: Push appends at the back, Pop takes the front or
 * returns nothing, and each operation takes the queue's mutex.
 */
#include "field/RequestQueue.h"

void TRequestQueue::Push(TExtCommRequest request) {
  std::lock_guard guard(Mutex);
  Requests.push_back(request);
}

std::optional<TExtCommRequest> TRequestQueue::Pop() {
  std::lock_guard guard(Mutex);
  if (Requests.empty()) return std::nullopt;
  TExtCommRequest request = Requests.front();
  Requests.pop_front();
  return request;
}

bool TRequestQueue::Empty() const {
  std::lock_guard guard(Mutex);
  return Requests.empty();
}

void TRequestQueue::Clear() {
  std::lock_guard guard(Mutex);
  Requests.clear();
}
