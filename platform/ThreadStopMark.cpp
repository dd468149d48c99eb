/*
 * Implements the stop mark with SIGURG, held blocked on the armed thread. The mutex keeps Raise
 * from signalling a thread that Disarm has already released, and the free function reads the
 * calling thread's pending set.
 */
#include "platform/ThreadStopMark.h"

#include <signal.h>

#include <cerrno>

namespace platform {
namespace {

constexpr int StopSignal = SIGURG;

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, StopSignal);
  return set;
}

} // namespace

void TThreadStopMark::Arm() {
  const sigset_t set = StopSignalSet();
  sigset_t before;
  // The signal is blocked before the thread is recorded, so a Raise that comes right after Arm
  // leaves it pending instead of delivering it.
  pthread_sigmask(SIG_BLOCK, &set, &before);
  std::lock_guard lock(Mutex);
  Thread = pthread_self();
  Armed = true;
  BlockedBefore = sigismember(&before, StopSignal) == 1;
}

void TThreadStopMark::Disarm() {
  bool blockedBefore;
  {
    std::lock_guard lock(Mutex);
    Armed = false;
    blockedBefore = BlockedBefore;
  }
  // No Raise reaches the thread any more: take the marks still pending, then unblock.
  const sigset_t set = StopSignalSet();
  const timespec now{0, 0};
  for (;;) {
    // A zero timeout makes this a poll: it takes one pending mark, or fails at once and ends the
    // loop; EINTR retries.
    const int taken = sigtimedwait(&set, nullptr, &now);
    if (taken != StopSignal && !(taken < 0 && errno == EINTR))
      break;
  }
  if (!blockedBefore)
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void TThreadStopMark::Raise() {
  std::lock_guard lock(Mutex);
  if (Armed)
    pthread_kill(Thread, StopSignal);
}

bool StopMarkedForThisThread() noexcept {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, StopSignal) == 1;
}

} // namespace platform
