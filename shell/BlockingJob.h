#pragma once
// Runs a field job for a page: the caller waits for its result, as if the job ran on the
// calling thread, but the window goes on painting meanwhile.
//
// A field job takes seconds on a large installation. Blocking the main thread for that long
// makes desktops flag the window as not responding and leaves it unpainted. So the job runs on
// a worker thread while the main thread runs a local event loop that paints and runs the
// program's timers but drops the user's input (mouse and keys): a click made while waiting is
// neither replayed when the job ends nor lands on whatever is under the mouse then. The
// page timers do not tick meanwhile (TPageTimer skips its ticks). The wait cursor shows for the
// whole job and is restored on every path. An exception thrown by the job reaches the caller.
//
// The job must not touch widgets: it runs on the worker thread. Called from any thread but
// the application's main thread, or while another blocking job runs, it runs the job directly.
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// Runs the job as above.
void RunBlockingJob(const std::function<void()>& job);

// The same for a job with a result.
template <class TJob>
auto RunBlocking(TJob&& job) -> std::invoke_result_t<TJob&> {
  using TResult = std::invoke_result_t<TJob&>;
  if constexpr (std::is_void_v<TResult>) {
    RunBlockingJob(job);
  } else {
    std::optional<TResult> result;
    RunBlockingJob([&] { result.emplace(job()); });
    return std::move(*result);
  }
}

// True while RunBlockingJob waits for a job on the main thread.
bool IsBlockingJobRunning();

// True while the user's work runs: a blocking job, or a busy action with the boxes it shows.
bool IsWorkRunning();

// How the window looks while a blocking job or a busy action runs: once the work has lasted
// BusyLookDelayMs (a quick job, an LED switched, leaves the page as it is), the window the user
// works in (the modal dialog the work started from, else the page's window) is dimmed as the
// dialogs' backdrop dims the page under them, since none of its controls takes input then;
// the busy action's line, which says what runs, stays lit. The window comes back as it was
// when the work ends. The shade is a child of that window named "BusyShade".
class TBusyLook;
constexpr int BusyLookDelayMs = 300;

// A user action made of blocking jobs and the work between them (Continue, Refresh, a save
// online), for as long as it lives: the wait cursor throughout, also between the jobs, and,
// once the action has run for BusyLookDelayMs, the busy look with the text of what runs in the
// page's hint or status line (a label), which gets its own text back when the action ends.
// Without a label the window is dimmed all over. Main thread only.
class TBusyAction {
public:
  TBusyAction(QLabel* line, QString what);
  ~TBusyAction();
  TBusyAction(const TBusyAction&) = delete;
  TBusyAction& operator=(const TBusyAction&) = delete;

  // The label that says what runs; null when there is none.
  QLabel* Line() const { return LineLabel; }

private:
  friend class TBusyLook;
  // Puts what runs into the line (once).
  void SayWhatRuns();

  QPointer<QLabel> LineLabel;
  QString What;
  QString LineText;
  bool Shown = false;
};

// A modal window that waits for the user during a busy action (a question or an error box in
// the middle of Continue) shows the normal cursor for as long as it lives, and the busy shade
// gives way to its own backdrop.
class TModalCursor {
public:
  TModalCursor();
  ~TModalCursor();
  TModalCursor(const TModalCursor&) = delete;
  TModalCursor& operator=(const TModalCursor&) = delete;

private:
  bool Pushed;
};

// A page's timer: a QTimer whose ticks are skipped while a blocking job runs, as a timer of a
// blocked thread would not tick.
class TPageTimer : public QObject {
public:
  TPageTimer(QObject* parent, int intervalMs, std::function<void()> onTimer);

  void Start() { Timer.start(); }
  void Stop() { Timer.stop(); }
  bool IsActive() const { return Timer.isActive(); }
  void SetInterval(int intervalMs) { Timer.setInterval(intervalMs); }
  int Interval() const { return Timer.interval(); }

private:
  QTimer Timer;
  std::function<void()> OnTimer;
};
