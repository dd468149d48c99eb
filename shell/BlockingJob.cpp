#include "shell/BlockingJob.h"

#include "shell/Widgets.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>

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

// Drops the user's input (mouse, wheel, keys, touch, tablet) for as long as it lives, so that
// nothing clicked or typed during a job is replayed afterwards onto whatever is then under the
// mouse. A modal window opened during the job (a notice's box) gets its input as usual.
class TInputDropper : public QObject {
public:
  TInputDropper() : ModalAtStart(QApplication::activeModalWidget()) { QCoreApplication::instance()->installEventFilter(this); }
  ~TInputDropper() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    return IsUserInput(event->type()) && QApplication::activeModalWidget() == ModalAtStart;
  }

private:
  const QWidget* ModalAtStart;

  static bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
    }
  }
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
  TInputDropper inputDropper;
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
  loop.exec();
  worker.join();
  if (failure)
    std::rethrow_exception(failure);
}

TBusyAction::TBusyAction(QLabel* line, QString what) : Line(line), What(std::move(what)) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  if (!Line)
    return;
  // The delay runs in the event loop of the action's first blocking job, which paints the line.
  Delay.setSingleShot(true);
  Delay.setInterval(BusyLineDelayMs);
  QObject::connect(&Delay, &QTimer::timeout, [this] {
    if (!Line)
      return;
    LineText = Line->text();
    Line->setText(What);
    Shown = true;
  });
  Delay.start();
}

TBusyAction::~TBusyAction() {
  Delay.stop();
  // A line the action changed gets its text back unless the page wrote another meanwhile.
  if (Shown && Line && Line->text() == What)
    Line->setText(LineText);
  QGuiApplication::restoreOverrideCursor();
}

TModalCursor::TModalCursor() : Pushed(QGuiApplication::overrideCursor() != nullptr) {
  if (Pushed)
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
}

TModalCursor::~TModalCursor() {
  if (Pushed)
    QGuiApplication::restoreOverrideCursor();
}

TPageTimer::TPageTimer(QObject* parent, int intervalMs, std::function<void()> onTimer)
    : QObject(parent), OnTimer(std::move(onTimer)) {
  Timer.setInterval(intervalMs);
  connect(&Timer, &QTimer::timeout, this, [this] {
    if (!IsBlockingJobRunning())
      RunUserHandler(OnTimer);
  });
}
