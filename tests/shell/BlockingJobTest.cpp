// Field jobs run for a page: the caller waits, the window keeps painting, the user's input
// made meanwhile is dropped, the page timers wait for the job's end.
#include "shell/BlockingJob.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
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

double Lightness(const QImage& picture, const QRect& area) {
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      sum += picture.pixelColor(x, y).lightnessF();
  return sum / (area.width() * area.height());
}

// Work that lasts dims the window it runs in, as the dialogs' backdrop dims a page, all but the
// text of the line that says what runs; a quick job leaves the window as it is; a modal box
// opened meanwhile brings its own backdrop instead; when the work ends nothing of the look is
// left.
TEST(BlockingJobTest, LastingWorkDimsTheWindowAllButTheLineThatSaysWhatRuns) {
  QWidget window;
  window.resize(320, 200);
  auto* button = new QPushButton("Refresh", &window);
  button->setGeometry(10, 10, 100, 30);
  auto* line = new QLabel("Reading", &window);
  line->setGeometry(10, 100, 300, 30);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto shade = [&] { return window.findChild<QWidget*>("BusyShade"); };
  const QImage before = window.grab().toImage();

  RunBlockingJob([] {});
  EXPECT_EQ(shade(), nullptr) << "a quick job";

  QImage during;
  bool hiddenUnderABox = false, backAfterTheBox = false;
  {
    // The line says what runs in the words it had, so that its text can be compared.
    const TBusyAction busy(line, "Reading");
    std::atomic<int> seen{0};
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (seen.load() > 0 || !shade() || !shade()->isVisible())
        return;
      during = window.grab().toImage();
      {
        const TModalCursor box;
        hiddenUnderABox = shade()->isHidden();
      }
      backAfterTheBox = shade()->isVisible();
      seen = 1;
    });
    watch.start();
    RunBlockingJob([&] { testsupport::WaitFor([&] { return seen.load() >= 1; }, 5); });
    ASSERT_EQ(seen.load(), 1);
  }
  const QRect buttonArea = button->geometry();
  EXPECT_LT(Lightness(during, buttonArea), 0.9 * Lightness(before, buttonArea));
  const int textWidth = line->fontMetrics().horizontalAdvance(line->text());
  const QRect text(line->x(), line->y() + 10, textWidth, 10);
  const QRect pastText(line->x() + textWidth + 20, line->y() + 10, 100, 10);
  EXPECT_EQ(during.copy(text), before.copy(text)) << "the line is lit";
  EXPECT_LT(Lightness(during, pastText), 0.9 * Lightness(before, pastText));
  EXPECT_TRUE(hiddenUnderABox);
  EXPECT_TRUE(backAfterTheBox);

  EXPECT_EQ(shade(), nullptr);
  EXPECT_EQ(line->text().toStdString(), "Reading");
  EXPECT_EQ(window.grab().toImage(), before);
}

} // namespace
