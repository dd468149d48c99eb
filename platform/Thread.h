#pragma once
// A worker thread in the shape the program's threads expect: created suspended, started
// once, asked to stop through a flag that its Execute polls, waited for by its owner.
#include <atomic>
#include <string>
#include <thread>

namespace platform {

class TParkedWorker;

class TThread {
public:
  TThread() = default;
  // A started thread must be stopped and waited for (Terminate, WaitFor) by the derived
  // destructor: this one ends the process when it is not, instead of letting the thread run on
  // a destroyed object.
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts Execute on its thread; a second call throws std::logic_error. Throws
  // std::system_error when the system cannot give a thread.
  void Start();
  // Tests: the next Start in the process throws std::system_error as when the system cannot
  // give a thread; the starts after it run as usual.
  static void FailNextStart();
  void Terminate() {
    TerminateFlag.store(true, std::memory_order_release);
    TerminateRequested();
  }
  bool Terminated() const { return TerminateFlag.load(std::memory_order_acquire); }
  // Waits for Execute to return; does nothing when the thread was never started.
  void WaitFor();
  bool Finished() const { return FinishedFlag.load(std::memory_order_acquire); }

protected:
  // For threads that are started often and live briefly: Execute runs on a system thread that
  // the process keeps parked between runs instead of on a new one. A new system thread waits a
  // whole scheduler time slice (milliseconds) for its first run when the processors are busy;
  // a parked one is woken like any sleeping thread, in tens of microseconds.
  struct TReuseParkedWorker {};
  explicit TThread(TReuseParkedWorker) : ReuseParkedWorker(true) {}

  virtual void Execute() = 0;
  // Called by Terminate on the caller's thread, after the flag is set: a thread that waits for
  // something wakes itself here so that it sees the flag at once.
  virtual void TerminateRequested() {}
  // Names the calling thread for debuggers (at most 15 characters are kept).
  static void NameThreadForDebugging(const std::string& name);

private:
  const bool ReuseParkedWorker = false;
  std::thread Worker;
  TParkedWorker* Parked = nullptr; // the parked worker running Execute, until WaitFor
  bool Started = false; // only the owner's thread starts and waits
  std::atomic<bool> TerminateFlag{false};
  std::atomic<bool> FinishedFlag{false};
};

} // namespace platform
