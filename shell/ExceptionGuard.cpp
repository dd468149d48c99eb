#include "shell/ExceptionGuard.h"

#include <QApplication>
#include <QMessageBox>

namespace {

std::function<void(const std::string&)>& ExceptionDisplay() {
  static std::function<void(const std::string&)> display;
  return display;
}

void ShowExceptionBox(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle), QString::fromStdString(message),
                  QMessageBox::Ok, QApplication::activeWindow());
  // The message may carry outside text (file names, device answers): never markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

} // namespace

void ShowApplicationException(const std::string& message) {
  try {
    if (ExceptionDisplay())
      ExceptionDisplay()(message);
    else
      ShowExceptionBox(message);
  } catch (...) {
    // The display is the last resort; an error inside it has nowhere left to go.
  }
}

void SetApplicationExceptionDisplay(std::function<void(const std::string&)> display) {
  ExceptionDisplay() = std::move(display);
}
