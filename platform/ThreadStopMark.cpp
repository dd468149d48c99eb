#include "platform/ThreadStopMark.h"

#include <signal.h>

namespace platform {
namespace {

constexpr int StopSignal = SIGURG;

} // namespace

void TThreadStopMark::Arm() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, StopSignal);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::lock_guard lock(Mutex);
  Thread = pthread_self();
  Armed = true;
}

void TThreadStopMark::Disarm() {
  std::lock_guard lock(Mutex);
  Armed = false;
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
