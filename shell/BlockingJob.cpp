#include "shell/BlockingJob.h"

#include "shell/ModalBackdrop.h"
#include "shell/Widgets.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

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

namespace {

// The busy look's shade: the window dimmed, all but the lit line.
class TBusyShade : public QWidget {
public:
  explicit TBusyShade(QWidget* window) : QWidget(window) {
    setObjectName("BusyShade");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window->rect());
    window->installEventFilter(this);
  }

  void LightUp(QLabel* line) {
    if (Lit != line) {
      if (Lit)
        Lit->removeEventFilter(this);
      Lit = line;
      if (Lit)
        Lit->installEventFilter(this);
    }
    update();
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
      setGeometry(parentWidget()->rect());
    else if (watched == Lit && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                event->type() == QEvent::Show || event->type() == QEvent::Hide))
      update();
    return QWidget::eventFilter(watched, event);
  }

  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    QRegion shaded(rect());
    if (Lit && Lit->isVisible() && Lit->window() == window())
      shaded -= LitArea().translated(Lit->mapTo(window(), QPoint(0, 0)));
    painter.setClipRegion(shaded);
    painter.fillRect(rect(), BackdropDimColour());
  }

private:
  // Where the line's text stands, with a little room around it, in the line's coordinates.
  QRect LitArea() const {
    const int flags = static_cast<int>(Lit->alignment()) | (Lit->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect text = Lit->fontMetrics().boundingRect(Lit->contentsRect(), flags, Lit->text());
    return text.adjusted(-LitRoom, -LitRoom, LitRoom, LitRoom).intersected(Lit->rect());
  }

  static constexpr int LitRoom = 4;
  QPointer<QLabel> Lit;
};

QWidget* WindowAtWork(const QLabel* line) {
  if (QWidget* modal = QApplication::activeModalWidget())
    return modal;
  if (line)
    return line->window();
  if (QWidget* active = QApplication::activeWindow())
    return active;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog))
      return window;
  return nullptr;
}

} // namespace

// The busy look of the running work (main thread only): the blocking jobs and busy actions
// that run now, the delay before the look shows, and the shade.
class TBusyLook {
public:
  static void Enter(TBusyAction* action) {
    if (Depth++ == 0) {
      Delay = std::make_unique<QTimer>();
      Delay->setSingleShot(true);
      Delay->setInterval(BusyLookDelayMs);
      QObject::connect(Delay.get(), &QTimer::timeout, [] { Show(); });
      Delay->start();
    }
    if (action) {
      Actions.push_back(action);
      if (Shown)
        Show();
    }
  }

  static void Leave(TBusyAction* action) {
    if (action)
      Actions.erase(std::remove(Actions.begin(), Actions.end(), action), Actions.end());
    if (--Depth > 0) {
      if (Shade)
        Shade->LightUp(LitLine());
      return;
    }
    Delay.reset();
    delete Shade.data();
    Shown = false;
  }

  static bool Active() { return Depth > 0; }

  // A modal window waits for the user: its own backdrop dims the window meanwhile.
  static void Suspend() {
    if (Suspended++ == 0 && Shade)
      Shade->hide();
  }
  static void Resume() {
    if (--Suspended == 0 && Shade) {
      Shade->raise();
      Shade->show();
    }
  }

private:
  static QLabel* LitLine() {
    for (auto at = Actions.rbegin(); at != Actions.rend(); ++at)
      if (QLabel* line = (*at)->Line())
        return line;
    return nullptr;
  }

  static void Show() {
    Shown = true;
    for (TBusyAction* action : Actions)
      action->SayWhatRuns();
    if (!Shade) {
      QWidget* window = WindowAtWork(LitLine());
      if (!window)
        return;
      Shade = new TBusyShade(window);
    }
    Shade->LightUp(LitLine());
    Shade->raise();
    Shade->setVisible(Suspended == 0);
  }

  static inline int Depth = 0;
  static inline int Suspended = 0;
  static inline bool Shown = false;
  static inline std::unique_ptr<QTimer> Delay;
  static inline QPointer<TBusyShade> Shade;
  static inline std::vector<TBusyAction*> Actions;
};

bool IsWorkRunning() { return TBusyLook::Active(); }

void RunBlockingJob(const std::function<void()>& job) {
  if (!OnMainThread() || runningJobs > 0) {
    job();
    return;
  }
  TWaitCursor waitCursor;
  ++runningJobs;
  TBusyLook::Enter(nullptr);
  struct TCountGuard {
    ~TCountGuard() {
      TBusyLook::Leave(nullptr);
      --runningJobs;
    }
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

TBusyAction::TBusyAction(QLabel* line, QString what) : LineLabel(line), What(std::move(what)) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  TBusyLook::Enter(this);
}

TBusyAction::~TBusyAction() {
  TBusyLook::Leave(this);
  // A line the action changed gets its text back unless the page wrote another meanwhile.
  if (Shown && LineLabel && LineLabel->text() == What)
    LineLabel->setText(LineText);
  QGuiApplication::restoreOverrideCursor();
}

void TBusyAction::SayWhatRuns() {
  if (Shown || !LineLabel)
    return;
  LineText = LineLabel->text();
  LineLabel->setText(What);
  Shown = true;
}

// Only a window opened while work runs (under its wait cursor) suspends the busy look: work
// started from a modal dialog dims that dialog.
TModalCursor::TModalCursor() : Pushed(QGuiApplication::overrideCursor() != nullptr) {
  if (!Pushed)
    return;
  TBusyLook::Suspend();
  QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
}

TModalCursor::~TModalCursor() {
  if (!Pushed)
    return;
  QGuiApplication::restoreOverrideCursor();
  TBusyLook::Resume();
}

TPageTimer::TPageTimer(QObject* parent, int intervalMs, std::function<void()> onTimer)
    : QObject(parent), OnTimer(std::move(onTimer)) {
  Timer.setInterval(intervalMs);
  connect(&Timer, &QTimer::timeout, this, [this] {
    if (!IsBlockingJobRunning())
      RunUserHandler(OnTimer);
  });
}
