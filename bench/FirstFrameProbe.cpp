// Loaded into a Qt Widgets program with LD_PRELOAD by bench/startup: when the application
// object is built it starts watching for the first paint of the widget named by
// OVRA_PROBE_WIDGET (any widget when unset); once the event loop has finished that frame it
// prints the monotonic clock in nanoseconds ("first-frame NS") on standard output and ends
// the process at once with exit code 0. Nothing of the program is changed.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool IsWatched(const QWidget* widget, const QString& name) {
  if (name.isEmpty())
    return true;
  for (; widget; widget = widget->parentWidget())
    if (widget->objectName() == name)
      return true;
  return false;
}

class TFirstFrameProbe : public QObject {
public:
  explicit TFirstFrameProbe(QString name) : Name(std::move(name)) {}

  bool eventFilter(QObject* object, QEvent* event) override {
    if (!Seen && event->type() == QEvent::Paint && object->isWidgetType() &&
        IsWatched(static_cast<QWidget*>(object), Name)) {
      Seen = true;
      // The frame is complete once the paint pass that delivers this event has returned.
      QTimer::singleShot(0, [] {
        std::printf("first-frame %lld\n", MonotonicNs());
        std::fflush(stdout);
        _exit(0);
      });
    }
    return false;
  }

private:
  QString Name;
  bool Seen = false;
};

void InstallFirstFrameProbe() {
  const char* name = std::getenv("OVRA_PROBE_WIDGET");
  QCoreApplication::instance()->installEventFilter(new TFirstFrameProbe(QString::fromUtf8(name ? name : "")));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallFirstFrameProbe)
