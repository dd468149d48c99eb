#include "shell/MainThreadQueue.h"

#include "shell/ExceptionGuard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

TMainThreadCalls::TMainThreadCalls(QObject* application)
    : QObject(application), Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (Fd < 0)
    throw std::system_error(errno, std::generic_category(), "eventfd");
  Notifier = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, [this] { RunPosted(); });
}

TMainThreadCalls::~TMainThreadCalls() {
  delete Notifier; // before its descriptor closes
  close(Fd);
}

void TMainThreadCalls::Post(const void* receiver, std::function<void()> call) {
  {
    std::lock_guard lock(Mutex);
    Calls.push_back({receiver, std::move(call)});
  }
  const uint64_t one = 1;
  // Cannot fail short of the counter's overflow, which each wake-up empties long before.
  [[maybe_unused]] const ssize_t written = write(Fd, &one, sizeof one);
}

void TMainThreadCalls::RunPosted() {
  uint64_t count = 0;
  // Emptied before the calls are taken: a Post after this read wakes the loop again.
  [[maybe_unused]] const ssize_t got = read(Fd, &count, sizeof count);
  // One call at a time, so that a run from a nested event loop goes on where this one is.
  for (;;) {
    std::unique_lock lock(Mutex);
    if (Calls.empty())
      return;
    std::function<void()> call = std::move(Calls.front().Run);
    Calls.pop_front();
    lock.unlock();
    // The wake-up was taken above: a call that threw would leave the others waiting for the
    // next Post. Its error is shown as any other of the event loop's.
    GuardEntry(call);
  }
}

void TMainThreadCalls::Forget(const void* receiver) {
  std::lock_guard lock(Mutex);
  std::erase_if(Calls, [receiver](const TCall& call) { return call.Receiver == receiver; });
}

TMainThreadCalls& MainThreadCalls() {
  static QPointer<TMainThreadCalls> calls;
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (!calls) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
      throw std::logic_error("the main thread's call queue is made on the main thread");
    calls = new TMainThreadCalls(application);
  }
  return *calls;
}
