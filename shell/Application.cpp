/*
 * Names the application and runs every event delivery under GuardEntry, returning what Qt's own
 * notify reported.
 */
#include "shell/Application.h"

#include "shell/ExceptionGuard.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromUtf8(ApplicationTitle));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  GuardEntry([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}
