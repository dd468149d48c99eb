#pragma once
// The application object of the program.
#include <QApplication>

class TApplication : public QApplication {
public:
  // Sets the application's title.
  TApplication(int& argc, char** argv);

  // Every handler runs under GuardEntry already; this is the net below them, so that an
  // exception that escapes an unguarded handler is shown too instead of ending the program.
  bool notify(QObject* receiver, QEvent* event) override;
};
