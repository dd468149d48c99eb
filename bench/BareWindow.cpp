// The reference of bench/startup: a bare Qt Widgets window of the main window's size, shown
// at once.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(890, 640);
  window.show();
  return application.exec();
}
