#include "shell/BlockingJob.h"

#include "shell/Widgets.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>

#include <thread>

namespace {
int runningJobs = 0; // main thread only

// The wait cursor for as long as it lives.
struct TWaitCursor {
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

bool OnMainThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return application != nullptr && QThread::currentThread() == application->thread();
}
} // namespace

bool IsBlockingJobRunning() { return runningJobs > 0; }

void RunBlockingJob(const std::function<void()>& job) {
  if (!OnMainThread() || runningJobs > 0) {
    job();
    return;
  }
  TWaitCursor waitCursor;
  ++runningJobs;
  struct TCountGuard {
    ~TCountGuard() { --runningJobs; }
  } countGuard;

  QEventLoop loop;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued, so the quit cannot come before the loop runs.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (failure)
    std::rethrow_exception(failure);
}

TPageTimer::TPageTimer(QObject* parent, int intervalMs, std::function<void()> onTimer)
    : QObject(parent), OnTimer(std::move(onTimer)) {
  Timer.setInterval(intervalMs);
  connect(&Timer, &QTimer::timeout, this, [this] {
    if (!IsBlockingJobRunning())
      RunUserHandler(OnTimer);
  });
}
