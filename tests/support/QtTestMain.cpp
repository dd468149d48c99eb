// The main of the test programs that run forms: one application object for every test, off
// screen unless the environment names another platform; a wait on the main thread processes
// the events meanwhile.
#include "tests/support/WaitFor.h"

#include <QApplication>
#include <QTest>

#include <gmock/gmock.h>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  testsupport::SetEventStep([] { QTest::qWait(2); });
  return RUN_ALL_TESTS();
}
