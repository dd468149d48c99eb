// The reference of bench/startup: a bare Qt Widgets window of the main window's size, shown
// at once. Its name is the one the start-up probe watches for its first frame.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setObjectName("BareWindow");
  window.resize(890, 640);
  window.show();
  return application.exec();
}
