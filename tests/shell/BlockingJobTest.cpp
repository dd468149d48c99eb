// Field jobs run for a page: the caller waits, the window keeps painting, the user's input
// made meanwhile is dropped, the page timers wait for the job's end.
#include "shell/BlockingJob.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

TEST(BlockingJobTest, TheCallerGetsTheJobsResultFromAnotherThread) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  const int result = RunBlocking([&] {
    ranOn = std::this_thread::get_id();
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_NE(ranOn, caller);
  EXPECT_FALSE(IsBlockingJobRunning());
}

TEST(BlockingJobTest, TheWindowKeepsItsEventLoopButNoPageTimerTicks) {
  std::atomic<int> plainTicks{0};
  QTimer plainTimer; // stands for the painting and the window system's own events
  plainTimer.setInterval(1);
  QObject::connect(&plainTimer, &QTimer::timeout, [&] { ++plainTicks; });
  plainTimer.start();
  int pageTicks = 0;
  TPageTimer pageTimer(nullptr, 1, [&] { ++pageTicks; });
  pageTimer.Start();
  bool runningInside = false;
  RunBlockingJob([&] {
    testsupport::WaitFor([&] { return plainTicks.load() >= 3; }, 5);
    runningInside = true;
  });
  EXPECT_TRUE(runningInside);
  EXPECT_GE(plainTicks.load(), 3);
  EXPECT_EQ(pageTicks, 0);

  QTRY_VERIFY_WITH_TIMEOUT(pageTicks > 0, 5000);
}

TEST(BlockingJobTest, ClicksAndKeysMadeDuringTheJobAreDroppedNotReplayed) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new QPushButton("Refresh");
  auto* edit = new QLineEdit;
  layout->addWidget(button);
  layout->addWidget(edit);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  edit->setFocus();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

  // The user clicks and types while the job runs: through the window system (as a mouse
  // does) and straight to the widget (as a key press does).
  std::atomic<int> inputsMade{0};
  QTimer user;
  user.setInterval(1);
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (inputsMade.load() > 0)
      return;
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClicks(edit, "12");
    ++inputsMade;
  });
  user.start();
  RunBlockingJob([&] { testsupport::WaitFor([&] { return inputsMade.load() >= 1; }, 5); });
  user.stop();
  QCoreApplication::processEvents();

  EXPECT_EQ(inputsMade.load(), 1);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(edit->text().toStdString(), "");
  // After the job the same input works.
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClicks(edit, "12");
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(edit->text().toStdString(), "12");
}

TEST(BlockingJobTest, AFailingJobReachesTheCallerAndTheCursorIsRestored) {
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  bool cursorDuringJob = false;
  EXPECT_THROW(RunBlockingJob([&] {
                 cursorDuringJob = QGuiApplication::overrideCursor() != nullptr;
                 throw std::runtime_error("link lost");
               }),
               std::runtime_error);
  EXPECT_TRUE(cursorDuringJob);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(IsBlockingJobRunning());
}

TEST(BlockingJobTest, AJobStartedInsideAJobRunsDirectly) {
  std::thread::id outer, inner;
  RunBlockingJob([&] {
    outer = std::this_thread::get_id();
    RunBlockingJob([&] { inner = std::this_thread::get_id(); });
  });
  EXPECT_EQ(outer, inner);
}

// A user action of several jobs: the wait cursor from its start to its end, between its jobs
// too; a job that runs past the delay puts what runs into the page's line, which gets its own
// text back at the end; a quick action leaves the line alone; a modal box opened during the
// action shows the normal cursor.
TEST(BlockingJobTest, ABusyActionShowsTheCursorThroughoutAndSaysWhatRunsWhenItLasts) {
  QLabel line;
  line.setText("Module saved");
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  {
    const TBusyAction busy(&line, "Reading the installation…");
    RunBlockingJob([] {});
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << "between two jobs";
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(line.text().toStdString(), "Module saved") << "a quick job says nothing";
    {
      const TModalCursor boxOpen;
      EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // A long job: it ends once the line says what runs.
    std::atomic<bool> said{false};
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] { said = line.text() == "Reading the installation…"; });
    watch.start();
    RunBlockingJob([&] {
      testsupport::WaitFor([&] { return said.load(); });
    });
    EXPECT_TRUE(said.load());
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(line.text().toStdString(), "Module saved");

  // Without a line only the cursor shows; with no action running a modal box changes nothing.
  {
    const TBusyAction busy(nullptr, "Writing");
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  }
  {
    const TModalCursor boxOpen;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

} // namespace
