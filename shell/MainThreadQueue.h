#pragma once
// Calls that worker threads hand to the main thread, run there in the order they were posted.
// They wait in a queue under a std::mutex and an eventfd, watched by the main thread's event
// loop, wakes it: nothing a worker writes travels through Qt's cross-thread event queue, whose
// locks ThreadSanitizer cannot see into, so every hand-over is one it checks.
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

class QSocketNotifier;

class TMainThreadCalls : public QObject {
public:
  // From any thread. A call may run an event loop of its own (a message box): the calls posted
  // meanwhile run from there, still in order.
  void Post(std::function<void()> call) { Post(nullptr, std::move(call)); }
  // A call made on behalf of `receiver` (the object it uses): dropped when the receiver forgets
  // its calls before it ran.
  void Post(const void* receiver, std::function<void()> call);
  // Main thread, from the receiver's destructor, once its workers can post no more: its calls
  // that have not run are dropped, so that none runs on the object gone.
  void Forget(const void* receiver);

private:
  friend TMainThreadCalls& MainThreadCalls();
  explicit TMainThreadCalls(QObject* application);
  ~TMainThreadCalls() override;
  void RunPosted();

  int Fd = -1;
  QSocketNotifier* Notifier = nullptr;
  std::mutex Mutex;
  struct TCall {
    const void* Receiver;
    std::function<void()> Run;
  };
  std::deque<TCall> Calls;
};

// The application's queue, a child of the application object. It is made by the first call,
// which must come from the main thread (the constructor of a form that starts workers), and
// throws std::logic_error otherwise.
TMainThreadCalls& MainThreadCalls();
