// Closing the main window while a field job runs: the window stays as it is, dimmed and saying
// what runs, and asks nothing until the job has ended and its result has been shown; then the
// close goes on as usual, save question included.
#include "tests/pages/PageFixture.h"

#include "field/ModuleSets.h"
#include "pages/automation/Alarms.h"
#include "shell/BlockingJob.h"
#include "shell/FileDialog.h"
#include "shell/MessageBox.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "tests/support/WaitFor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {
using testing::HasSubstr;

constexpr uint32_t Meter = 0x5002;

class CloseDuringJobTest : public testsupport::TPageTest {
protected:
  TMenuForm& Menu = MenuForm();

  CloseDuringJobTest() {
    Installation.Interface.RotaryAddress = 10;
    AddModule(1, Meter, 0x10, 1);
    Serve();
  }

  static QWidget* Shade() { return MainForm().findChild<QWidget*>("BusyShade"); }
  static bool Dimmed() { return Shade() && !Shade()->isHidden(); }
  static std::string TextOf(QWidget* box) {
    const auto* message = box->findChild<QLabel*>("MessageLabel");
    return message ? message->text().toStdString() : std::string();
  }
};

// What the user sees of a close asked in the middle of the job.
struct TDuringJob {
  bool Asked = false;
  bool CloseAccepted = true;
  bool StayedThroughout = true;
  bool DimmedThroughout = true;
  std::string Line;
  size_t Questions = 0;   // message boxes while the job ran
  size_t FileDialogs = 0; // file dialogs while the job ran
};

// Two jobs: the menu's read, whose busy action says what runs and shows its error box before it
// ends, and the alarms page's refresh, a bare job whose error box opens after it.
TEST_F(CloseDuringJobTest, ACloseDuringAJobWaitsForItsResultThenAsksToSave) {
  struct TCase {
    const char* Name;
    std::function<void()> OpenPage;
    QPushButton* Button;
    const char* Result;
    QLabel* Line; // says what runs, if the page has such a line
    int Answer;
    bool Closes;
  };
  const TCase cases[] = {
      {"alarms", [] { MainForm().ShowPage(AlarmsForm().Scene()); }, AlarmsForm().RefreshButton,
       "Unable to read alarms from interface.", nullptr, mrCancel, false},
      {"menu",
       [] {
         MainForm().ShowHomePage();
         MenuForm().TabControl->SetItemIndex(1);
       },
       Menu.UsbImportButton, "Unable to communicate with the device", Menu.OnlineTitleLabel, mrYes, true},
  };
  const std::filesystem::path exported = Temp.Path() / "plant.xml";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ModuleSets().Modified = true;
    TFileDialog::ResetScript();
    TMessageBox::ResetScript();
    // The boxes are shown as a person sees them, modal over the window.
    TMessageBox::SetUnattendedRecorder({});
    MainForm().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&MainForm()));
    c.OpenPage();
    QSignalSpy closed(&MainForm(), &TMainForm::Closed);
    auto* closeAfterWork = MainForm().findChild<QTimer*>("CloseAfterWorkTimer");
    ASSERT_NE(closeAfterWork, nullptr);
    QSignalSpy closeTries(closeAfterWork, &QTimer::timeout);
    // The installation stops answering: the job lasts until its time-outs.
    Front->SetStopped(true);

    // Once the page is dimmed, the user closes the window as the window system would.
    TDuringJob during;
    QTimer user;
    user.setInterval(1);
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (!IsBlockingJobRunning())
        return;
      if (!during.Asked && Dimmed()) {
        during.Asked = true;
        during.CloseAccepted = MainForm().windowHandle()->close();
        if (c.Line)
          during.Line = c.Line->text().toStdString();
        SaveGrab(MainForm(), std::string("close-during-job-") + c.Name + ".png");
      }
      if (during.Asked) {
        during.StayedThroughout &= MainForm().isVisible();
        during.DimmedThroughout &= Dimmed();
        during.Questions = std::max(during.Questions, TMessageBox::Shown().size());
        during.FileDialogs = std::max(during.FileDialogs, TFileDialog::Requests().size());
      }
    });
    user.start();

    // The job's result: the user reads the error box while the close waits, then answers the
    // save question that follows it.
    std::string result;
    bool stayedUnderResult = false;
    size_t questionsUnderResult = 1;
    testsupport::OnNextModal([&](QWidget* box) {
      result = TextOf(box);
      // A box asked now is recorded, not shown.
      ResetMessageBoxes();
      const TBoxMark mark = BoxMark();
      const int tries = closeTries.count();
      testsupport::WaitFor([&] { return closeTries.count() >= tries + 2; });
      stayedUnderResult = MainForm().isVisible();
      questionsUnderResult = BoxesSince(mark).size();
      TMessageBox::SetNextAnswer(c.Answer);
      TFileDialog::SetNextFileName(exported.string());
      QTest::keyClick(box, Qt::Key_Escape);
    });

    Click(c.Button);
    user.stop();
    Front->SetStopped(false);

    EXPECT_TRUE(during.Asked) << "the page was never dimmed";
    EXPECT_FALSE(during.CloseAccepted);
    EXPECT_TRUE(during.StayedThroughout);
    EXPECT_TRUE(during.DimmedThroughout);
    if (c.Line) {
      EXPECT_EQ(during.Line, "Reading the installation…");
    }
    EXPECT_EQ(during.Questions, 0u);
    EXPECT_EQ(during.FileDialogs, 0u);
    EXPECT_THAT(result, HasSubstr(c.Result));
    EXPECT_TRUE(stayedUnderResult);
    EXPECT_EQ(questionsUnderResult, 0u);

    // Back in the main loop, the close goes on.
    ASSERT_TRUE(testsupport::WaitFor([] { return !TMessageBox::Shown().empty(); }));
    EXPECT_EQ(TMessageBox::Shown()[0].Text, "Do you want to export project to a file?");
    EXPECT_EQ(TMessageBox::Shown().size(), 1u);
    EXPECT_EQ(MainForm().isVisible(), !c.Closes);
    EXPECT_EQ(closed.count(), c.Closes ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(exported), c.Answer == mrYes);
    EXPECT_FALSE(closeAfterWork->isActive());
  }
}

} // namespace
