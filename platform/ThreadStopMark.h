#pragma once
// A mark that one thread sets on another to ask it to stop, and that code of any module of the
// process reads on the marked thread. The updater thread's stop must reach the requests that
// the library OvraCfgU makes on it; the library holds its own copy of our code, so no variable
// of ours is shared with it, but the thread is. The mark is a signal (SIGURG) that the marked
// thread keeps blocked: it stays pending for that thread, interrupts nothing, and goes with
// the thread when it ends. Sent anywhere else, SIGURG is ignored. A thread that is disarmed and
// goes on (a pooled thread, a thread armed again for its next job) drops a mark still pending
// and gets its signal mask back, so it never starts its next work stopped.
#include <mutex>
#include <pthread.h>

namespace platform {

class TThreadStopMark {
public:
  // Called on the thread to be marked, before anything may ask it to stop.
  void Arm();
  // Called on the marked thread when its work ends: later Raise calls do nothing, a mark not
  // yet seen is dropped, and the signal is blocked again only if it was before Arm.
  void Disarm();
  // Marks the armed thread, from any thread; nothing when no thread is armed.
  void Raise();

private:
  std::mutex Mutex;
  bool Armed = false;
  pthread_t Thread{};
  // Whether the armed thread kept the signal blocked before Arm; read back on that thread.
  bool BlockedBefore = false;
};

// Whether the calling thread has been marked.
bool StopMarkedForThisThread() noexcept;

} // namespace platform
