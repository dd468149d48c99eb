// The firmware upgrade dialog: the sequence against a scripted component (counts, questions,
// results, abort, keys, set-up errors, extraction from the packages), the window kept alive
// while the component writes on its worker thread, the time estimate on the fake clock, and
// the whole way with the upgrader plug-in loaded by dlopen writing into the simulated
// installation over the pseudo-terminal.
#include "tests/pages/PageFixture.h"
#include "tests/support/ForwardingUpgrader.h"
#include "tests/support/WaitFor.h"
#include "tests/support/ZipFixture.h"

#include "field/comm/CommLog.h"
#include "pages/commissioning/FwUpgrad.h"
#include "shellcore/GlobalRecords.h"
#include "shell/MainThreadQueue.h"
#include "shell/MessageBox.h"
#include "shellcore/UiTextHandler.h"
#include "shell/Widgets.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

using testsupport::TPageTest;
using testsupport::WaitFor;
using testing::HasSubstr;
using TList = TFirmwareUpgradeForm::TFirmwareList;

// What a scripted component does with one firmware.
enum class TOutcome {
  Success,
  Error,     // ends with an error trace
  Return2,   // RunActionWithBooloaderVersion returns 2, no event
  Abort,     // the user aborts during the progress; the component then ends with an error
};

// The component calls its events on the dialog's worker thread; what a person does meanwhile
// happens on the main thread, which this waits for. It runs after the dialog has taken the
// events reported before (the same queue carries them).
void OnMainThread(const std::function<void()>& action) {
  std::mutex mutex;
  std::condition_variable done;
  bool ran = false;
  MainThreadCalls().Post([&] {
    action();
    std::lock_guard lock(mutex);
    ran = true;
    done.notify_one();
  });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return ran; });
}

// A device that stops answering: the component waits in it until the test lets it go.
class TStall {
public:
  void Enter() {
    std::unique_lock lock(Mutex);
    Stalled = true;
    Changed.notify_all();
    Changed.wait(lock, [this] { return Released; });
  }
  bool IsStalled() {
    std::lock_guard lock(Mutex);
    return Stalled;
  }
  void Release() {
    std::lock_guard lock(Mutex);
    Released = true;
    Changed.notify_all();
  }

private:
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Stalled = false, Released = false;
};

struct TScript {
  int32_t InitResult = 0;
  std::vector<TOutcome> Outcomes; // one per RunActionWithBooloaderVersion, in order
  // On the main thread at the second progress event of every firmware, and after every
  // progress event.
  std::function<void()> OnSecondPack;
  std::function<void()> AfterPack;
  int Packs = 4;
  uint32_t MsPerPack = 0;             // the fake clock moves on this much per progress event
  testsupport::TFakeClock* Clock = nullptr;
  TStall* StallAtSecondPack = nullptr;
  // Recorded.
  TFwUpgradeProperties Properties;
  std::vector<std::string> Runs;  // "part boot current entry-bytes" per call
  int Stops = 0;
  int CleanUps = 0;
};

class TScriptedUpgrader final : public IFirmwareUpgrader {
public:
  explicit TScriptedUpgrader(std::shared_ptr<TScript> script) : Script(std::move(script)) {}

  int32_t Init() override {
    Script->Properties = Properties;
    return Script->InitResult;
  }
  int32_t RunActionWithBooloaderVersion(uint8_t idFrw, const std::string& currentAppVersion,
                                        const std::string& currentBootLoaderVersion, const std::string& pathHex,
                                        uint16_t, uint8_t interfaceAddress, uint8_t) override {
    std::ifstream in(pathHex, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const size_t call = Script->Runs.size();
    Script->Runs.push_back(std::to_string(idFrw) + " " + currentBootLoaderVersion + " " + currentAppVersion + " " +
                           bytes.str() + " " + std::to_string(interfaceAddress));
    const TOutcome outcome = call < Script->Outcomes.size() ? Script->Outcomes[call] : TOutcome::Success;
    if (outcome == TOutcome::Return2)
      return 2;
    Stopped = false;
    OnTraceActivity("Writing", enResultAction_msgInfo);
    for (int pack = 1; pack <= Script->Packs && !Stopped; ++pack) {
      if (Script->Clock)
        Script->Clock->Advance(Script->MsPerPack);
      OnProgressPackUpgrade(pack, Script->Packs);
      if (Script->AfterPack)
        OnMainThread(Script->AfterPack);
      if (pack == 2 && Script->OnSecondPack)
        OnMainThread(Script->OnSecondPack);
      if (pack == 2 && Script->StallAtSecondPack)
        Script->StallAtSecondPack->Enter();
    }
    if (outcome == TOutcome::Success && !Stopped)
      OnTraceActivity("Done", enResultAction_msgSuccess);
    else
      OnTraceActivity(Stopped ? "Stopped" : "Boom", enResultAction_msgError);
    return 0;
  }
  bool StopUpgrade() override {
    ++Script->Stops;
    Stopped = true;
    return true;
  }
  bool CleanUp() override {
    ++Script->CleanUps;
    return true;
  }

private:
  std::shared_ptr<TScript> Script;
  std::atomic<bool> Stopped{false}; // StopUpgrade comes from the main thread
};

class FirmwareUpgradeDialog : public TPageTest {
protected:
  TFirmwareUpgradeForm& Dialog = FirmwareUpgradeForm();
  std::shared_ptr<TScript> Script = std::make_shared<TScript>();
  testsupport::TTempDir Packages;
  decltype(TFirmwareUpgradeForm::CreateUpgrader) SavedFactory = TFirmwareUpgradeForm::CreateUpgrader;

  FirmwareUpgradeDialog() {
    // The dialog as the program shows it, with the sample style (whose progress bars are
    // also painted without the threads of Qt's own that the default style's fill starts).
    LoadSampleResources();
    TFirmwareUpgradeForm::CreateUpgrader = [script = Script] { return std::make_unique<TScriptedUpgrader>(script); };
    testsupport::WriteZip(Packages / "a.fwz", {{"fwz.xml", "<FWZ/>", true, ""}, {"A1.bin", "image A1", true, ""}, {"A2.bin", "image A2", false, ""}});
    testsupport::WriteZip(Packages / "b.fwz", {{"B.BIN", "image B", true, "QPL7"}});
    // A stored entry whose bytes no longer match their CRC.
    testsupport::WriteZip(Packages / "crc.fwz", {{"A1.bin", "image A1", false, ""}});
    std::fstream damaged(Packages / "crc.fwz", std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(damaged)), std::istreambuf_iterator<char>());
    damaged.seekp(static_cast<std::streamoff>(bytes.find("image A1")));
    damaged.put('I');
  }
  ~FirmwareUpgradeDialog() override {
    Dialog.hide();
    TFirmwareUpgradeForm::CreateUpgrader = SavedFactory;
  }

  // Device A (address 5) with two firmware, device B (address 6) with one; every boot
  // version known, so that no field job runs.
  TList ThreeFirmware() {
    TList list(3);
    list[0] = {0x4101, "Device A", 5, 1, 0x010000, 0x010100, 0x010200, 0, 2, Packages / "a.fwz", "A1.bin", 8};
    list[1] = {0x4101, "Device A", 5, 2, 0x010000, 0x010100, 0x010200, 1, 2, Packages / "a.fwz", "A2.bin", 8};
    list[2] = {0x4003, "Device B", 6, 17, 0, 0x020000, 0x020100, 0, 1, Packages / "b.fwz", "b.bin", 7};
    return list;
  }

  // Shows the dialog (without a modal loop) and lets the sequence run until OK shows.
  void RunSequence(TList& list) {
    Dialog.Prepare(list);
    Dialog.show();
    ASSERT_TRUE(WaitFor([&] { return IsShown(Dialog.OkButton); }, 20));
  }
  std::vector<std::string> Questions() const {
    std::vector<std::string> texts;
    for (const TShownMessage& message : TMessageBox::Shown())
      texts.push_back(message.Text);
    return texts;
  }
};

TEST_F(FirmwareUpgradeDialog, ResultsOfTheSequence) {
  const std::string failed2of2 = "An error occurred upgrading firmware 2/2 of Device A at address 5.\nError: Boom\n\n"
                                 "Would you like to continue to upgrade other firmware?";
  struct TCase {
    const char* Name;
    std::vector<TOutcome> Outcomes;
    std::vector<int> Answers;
    int Upgraded, Failed, Runs, Result;
    std::vector<std::string> Questions;
    const char* Counts;
  } cases[] = {
      {"all written", {}, {}, 3, 0, 3, mrOk, {}, "Upgraded firmware: 3, failed: 0, remaining: 0"},
      {"second fails, Yes", {TOutcome::Success, TOutcome::Error}, {mrYes}, 2, 1, 3, mrCancel, {failed2of2},
       "Upgraded firmware: 2, failed: 1, remaining: 0"},
      // The third is never started and stays counted as remaining.
      {"second fails, No", {TOutcome::Success, TOutcome::Error}, {mrNo}, 1, 1, 2, mrCancel, {failed2of2},
       "Upgraded firmware: 1, failed: 1, remaining: 1"},
      {"the component cannot open the port",
       {TOutcome::Success, TOutcome::Success, TOutcome::Return2},
       {mrYes},
       2, 1, 3, mrCancel,
       {"An error occurred upgrading firmware of Device B at address 6.\nError: Unable to open COM port\n\n"
        "Would you like to continue to upgrade other firmware?"},
       "Upgraded firmware: 2, failed: 1, remaining: 0"},
      {"aborted during the first", {TOutcome::Abort}, {mrYes}, 0, 0, 1, mrAbort,
       {"Aborting firmware upgrading procedure may cause module failure.\nAre you sure you want to abort upgrading "
        "procedure?"},
       "Upgraded firmware: 0, failed: 0, remaining: 3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    *Script = TScript{};
    Script->Outcomes = c.Outcomes;
    ResetMessageBoxes();
    for (int answer : c.Answers)
      TMessageBox::SetNextAnswer(answer);
    if (!c.Outcomes.empty() && c.Outcomes[0] == TOutcome::Abort)
      Script->OnSecondPack = [this] { Click(Dialog.AbortButton); };
    TList list = ThreeFirmware();
    ASSERT_NO_FATAL_FAILURE(RunSequence(list));
    const std::string folder = Dialog.TempFolder();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(Dialog.Upgraded(), c.Upgraded);
    EXPECT_EQ(Dialog.Failed(), c.Failed);
    EXPECT_EQ(static_cast<int>(Script->Runs.size()), c.Runs);
    EXPECT_EQ(Dialog.OkResult(), c.Result);
    EXPECT_EQ(Questions(), c.Questions);
    EXPECT_EQ(Dialog.OverallLabel2->text().toStdString(), c.Counts);
    EXPECT_FALSE(IsShown(Dialog.AbortButton));
    EXPECT_TRUE(Dialog.EtcLabel->text().isEmpty());
    EXPECT_EQ(Script->Stops, c.Result == mrAbort ? 1 : 0);
    Click(Dialog.OkButton);
    EXPECT_EQ(Dialog.result(), c.Result);
    EXPECT_FALSE(Dialog.isVisible());
    // Closing cleans up: the folder with the extracted files is gone, the component released.
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(Script->CleanUps, 1);
    EXPECT_FALSE(Dialog.HasUpgrader());
  }
}

TEST_F(FirmwareUpgradeDialog, TheComponentGetsTheExtractedFilesAndTheProperties) {
  global::Preferences().ComPort = "COM7";
  TList list = ThreeFirmware();
  ASSERT_NO_FATAL_FAILURE(RunSequence(list));
  // Part 17 with an unknown boot version is not read: 0.0.0; the encrypted entry is read with
  // the package password, the entry name matched without regard to case.
  EXPECT_THAT(Script->Runs, testing::ElementsAre("1 1.0.0 1.1.0 image A1 248", "2 1.0.0 1.1.0 image A2 248",
                                                 "17 0.0.0 2.0.0 image B 248"));
  EXPECT_EQ(Script->Properties.CommPort, 7);
  EXPECT_EQ(Script->Properties.CommPortPath, "/dev/COM7");
  EXPECT_EQ(Script->Properties.BaudRate, 38400);
  EXPECT_EQ(Script->Properties.ProtocolMode, 1);
  EXPECT_THAT(Script->Properties.FileXMLConf, testing::EndsWith("/PARDEL/DeviceDescription.xml"));
  EXPECT_EQ(std::filesystem::status(Dialog.TempFolder()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(Dialog.DeviceLabel1->text().toStdString(), "Upgrading Device B at address 6");
}

TEST_F(FirmwareUpgradeDialog, PackageErrorsFailTheFirmwareAndTheNextOneStarts) {
  struct TCase {
    std::string Package, Entry, Error;
  } cases[] = {
      {Packages / "missing.fwz", "A1.bin", "Unable to open archive file"},
      {Packages / "a.fwz", "A3.bin", "Unable to locate firmware file"},
      {Packages / "a.fwz", "../A1.bin", "Unknown error"},
      {Packages / "a.fwz", "", "Unknown error"},
      {Packages / "crc.fwz", "A1.bin", "Error reading firmware file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    *Script = TScript{};
    ResetMessageBoxes();
    TMessageBox::SetNextAnswer(mrYes);
    TList list = ThreeFirmware();
    list[0].PackagePath = c.Package;
    list[0].EntryName = c.Entry;
    ASSERT_NO_FATAL_FAILURE(RunSequence(list));
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_THAT(Questions()[0], HasSubstr("firmware 1/2 of Device A at address 5.\nError: " + c.Error + "\n"));
    EXPECT_EQ(Script->Runs.size(), 2u);
    EXPECT_EQ(Dialog.Upgraded(), 2);
    Click(Dialog.OkButton);
  }
}

// While the sequence runs Escape asks the abort question and Enter does nothing, wherever the
// focus is (the question's default answer is Yes: Enter, Enter must not abort); once it has
// ended both close the dialog with the result.
TEST_F(FirmwareUpgradeDialog, EscapeAsksAndEnterDoesNothingWhileTheSequenceRuns) {
  struct TCase {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    bool FocusOnAButton;
    bool Asks;
  } cases[] = {
      {Qt::Key_Escape, Qt::NoModifier, true, true},     {Qt::Key_Return, Qt::NoModifier, true, false},
      {Qt::Key_Enter, Qt::KeypadModifier, true, false}, {Qt::Key_Escape, Qt::NoModifier, false, true},
      {Qt::Key_Return, Qt::NoModifier, false, false},
  };
  const std::string confirmAbort = "Aborting firmware upgrading procedure may cause module failure.\nAre you sure you "
                                   "want to abort upgrading procedure?";
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::unique_ptr<char[]>(QTest::toString(c.Key)).get() << (c.FocusOnAButton ? " on a button" : " on the dialog"));
    *Script = TScript{};
    ResetMessageBoxes();
    // Where a key goes: the dialog's focus widget, or the dialog when it has none.
    auto press = [&] {
      if (!c.FocusOnAButton && Dialog.focusWidget())
        Dialog.focusWidget()->clearFocus();
      QTest::keyClick(Dialog.focusWidget() ? Dialog.focusWidget() : static_cast<QWidget*>(&Dialog), c.Key, c.Modifiers);
    };
    // While the first firmware runs: the key; a question is answered Yes, as Enter would.
    Script->OnSecondPack = [&] {
      if (Script->Runs.size() == 1) {
        TMessageBox::SetNextAnswer(mrYes);
        press();
      }
    };
    TList list = ThreeFirmware();
    ASSERT_NO_FATAL_FAILURE(RunSequence(list));
    if (c.Asks) {
      EXPECT_EQ(Questions(), std::vector<std::string>{confirmAbort});
      EXPECT_EQ(Dialog.OkResult(), mrAbort);
      EXPECT_EQ(Script->Stops, 1);
    } else {
      EXPECT_TRUE(Questions().empty());
      EXPECT_EQ(Dialog.OkResult(), mrOk);
      EXPECT_EQ(Script->Stops, 0);
    }
    // Ended: the key closes the dialog with the result, and asks nothing.
    const size_t asked = Questions().size();
    press();
    EXPECT_FALSE(Dialog.isVisible());
    EXPECT_EQ(Dialog.result(), Dialog.OkResult());
    EXPECT_EQ(Questions().size(), asked);
  }
}

// The component writes on the dialog's worker thread. While it hangs in a device that does not
// answer, the window takes its events: the progress is drawn, Abort asks its question and stops
// the component, and the sequence ends once the component has ended the firmware.
TEST_F(FirmwareUpgradeDialog, TheWindowStaysLiveAndAbortWorksWhileTheComponentHangs) {
  TStall stall;
  Script->StallAtSecondPack = &stall;
  TList list = ThreeFirmware();
  ResetMessageBoxes();
  Dialog.Prepare(list);
  Dialog.show();
  ASSERT_TRUE(WaitFor([&] { return stall.IsStalled(); }));
  // Events go on: a timer ticks, and the progress of the second pack is drawn.
  bool ticked = false;
  QTimer::singleShot(10, &Dialog, [&] { ticked = true; });
  WaitFor([&] { return ticked && Dialog.DeviceProgressBar->value() == 500; }, 5);
  EXPECT_TRUE(ticked);
  EXPECT_EQ(Dialog.DeviceProgressBar->value(), 500);
  EXPECT_EQ(Dialog.DeviceLabel2->text().toStdString(), "Writing (50 %)");
  EXPECT_TRUE(SaveGrab(Dialog, "FirmwareUpgradeDeviceStalled.png"));
  TMessageBox::SetNextAnswer(mrYes);
  Click(Dialog.AbortButton);
  EXPECT_EQ(Questions().size(), 1u);
  EXPECT_EQ(Script->Stops, 1);
  EXPECT_TRUE(IsShown(Dialog.AbortButton)); // until the component has ended the firmware
  stall.Release();
  EXPECT_TRUE(WaitFor([&] { return IsShown(Dialog.OkButton); }));
  EXPECT_EQ(Dialog.OkResult(), mrAbort);
  EXPECT_EQ(Dialog.Upgraded() + Dialog.Failed(), 0);
  EXPECT_EQ(Script->Runs.size(), 1u);
  Click(Dialog.OkButton);
}

// The first firmware starts from the queue of posted events, before the dialog's timers or
// its first frame: the worker need not wait for the window to be painted.
TEST_F(FirmwareUpgradeDialog, TheFirstFirmwareStartsAheadOfTheFirstFrame) {
  TList list = ThreeFirmware();
  Dialog.Prepare(list);
  Dialog.show();
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(Dialog.IsStarting());
  EXPECT_EQ(Dialog.DeviceLabel1->text().toStdString(), "Upgrading Device A at address 5 (firmware 1/2)");
  EXPECT_TRUE(WaitFor([&] { return IsShown(Dialog.OkButton); }, 20));
  EXPECT_EQ(Dialog.OkResult(), mrOk);
  EXPECT_EQ(Script->Runs.size(), 3u) << "each firmware started once";
  Click(Dialog.OkButton);
}

// However fast the component reports, the bar and the step line are drawn at most every
// DisplayIntervalMs; the last progress is drawn before the step that ends the firmware.
TEST_F(FirmwareUpgradeDialog, TheProgressIsDrawnAtMostEveryDisplayInterval) {
  Script->Packs = 2000;
  TList list = ThreeFirmware();
  list.resize(1);
  int drawn = 0;
  std::vector<int> lastValues;
  QObject::connect(Dialog.DeviceProgressBar, &QProgressBar::valueChanged, [&](int value) {
    ++drawn;
    lastValues.push_back(value);
  });
  Script->AfterPack = nullptr;
  QElapsedTimer elapsed;
  elapsed.start();
  ASSERT_NO_FATAL_FAILURE(RunSequence(list));
  const qint64 ms = elapsed.elapsed();
  // The tick's reset to 0, the first progress, one drawing per interval, the last one.
  EXPECT_LE(drawn, ms / TFirmwareUpgradeForm::DisplayIntervalMs + 4) << ms << " ms";
  ASSERT_FALSE(lastValues.empty());
  EXPECT_EQ(lastValues.back(), 1000);
  EXPECT_EQ(Dialog.DeviceLabel2->text().toStdString(), "Done");
  Click(Dialog.OkButton);
}

// Hidden from outside while the component writes (the program ends): the component is told to
// stop and released only once its call has returned.
TEST_F(FirmwareUpgradeDialog, HiddenWhileWritingReleasesTheComponentAfterItsCall) {
  TList list = ThreeFirmware();
  bool releasedInsideTheCall = false;
  Script->OnSecondPack = [&] {
    Dialog.hide();
    releasedInsideTheCall = !Dialog.HasUpgrader();
  };
  Dialog.Prepare(list);
  const std::string folder = Dialog.TempFolder();
  Dialog.show();
  WaitFor([&] { return !Dialog.HasUpgrader(); });
  EXPECT_FALSE(releasedInsideTheCall);
  EXPECT_FALSE(Dialog.HasUpgrader());
  EXPECT_EQ(Script->Stops, 1);
  EXPECT_EQ(Script->CleanUps, 1);
  EXPECT_EQ(Script->Runs.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(TMessageBox::Shown().empty());
}

TEST_F(FirmwareUpgradeDialog, EmptyListEndsAtOnceWithOk) {
  TList list;
  ASSERT_NO_FATAL_FAILURE(RunSequence(list));
  EXPECT_EQ(Dialog.OkResult(), mrOk);
  EXPECT_TRUE(Script->Runs.empty());
}

TEST_F(FirmwareUpgradeDialog, SetUpErrors) {
  struct TCase {
    int32_t InitResult;
    const char* Text;
  } cases[] = {{1, "Invalid COM port"}, {4, "XML file does not exist"}, {7, "Unable to create temporary directory"},
               {9, "Unknow error"}, {-1, "Unknow error"}};
  TList list = ThreeFirmware();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.InitResult);
    Script->InitResult = c.InitResult;
    try {
      Dialog.Prepare(list);
      ADD_FAILURE() << "no set-up error";
    } catch (const std::exception& error) {
      EXPECT_STREQ(error.what(), c.Text);
    }
    EXPECT_FALSE(Dialog.HasUpgrader());
  }
  // Through the module list's call: the box, no dialog.
  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrOk);
  EXPECT_EQ(RunFirmwareUpgrade(list), mrNone);
  EXPECT_THAT(Questions(), testing::ElementsAre("An error occurred initializing upgrade procedure.\nError: Unknow error"));
  EXPECT_FALSE(Dialog.isVisible());
}

TEST_F(FirmwareUpgradeDialog, WithoutAComponentTheSetUpFailsWithAClearText) {
  const std::string missing = LogDir / "OvraFwUpgrade.so";
  TFirmwareUpgradeForm::CreateUpgrader = [missing] { return LoadFirmwareUpgrader(missing); };
  TList list = ThreeFirmware();
  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrOk);
  EXPECT_EQ(RunFirmwareUpgrade(list), mrNone);
  ASSERT_EQ(Questions().size(), 1u);
  EXPECT_THAT(Questions()[0], testing::StartsWith("An error occurred initializing upgrade procedure.\nError: No firmware "
                                                  "upgrade library is installed."));
  // A file that is no shared library is refused the same way.
  std::ofstream(LogDir / "OvraFwUpgrade.so") << "not a library";
  EXPECT_THROW(LoadFirmwareUpgrader(LogDir / "OvraFwUpgrade.so"), EFirmwareUpgraderMissing);
}

TEST(FirmwareUpgradeTexts, PortNumbersAndEstimates) {
  EXPECT_EQ(FirmwareCommPortNumber("COM7"), 7);
  EXPECT_EQ(FirmwareCommPortNumber("COM12"), 12);
  EXPECT_EQ(FirmwareCommPortNumber("ttyUSB0"), 1);
  EXPECT_EQ(FirmwareCommPortNumber("/dev/pts/3"), 1);
  EXPECT_EQ(FirmwareCommPortNumber("CO"), 1);
  EXPECT_EQ(FirmwareEstimateText(75), " 1 min, 15 s");
  EXPECT_EQ(FirmwareEstimateText(60), " 1 min, 0 s");
  EXPECT_EQ(FirmwareEstimateText(59), " 59 s");
  EXPECT_EQ(FirmwareEstimateText(10), " 10 s");
  EXPECT_EQ(FirmwareEstimateText(8), " < 10 s");
  EXPECT_EQ(FirmwareUpgradeErrorText(8), "Unknown error");
  EXPECT_EQ(FirmwareUpgradeErrorText(-2), "Unknown error");
  EXPECT_EQ(FirmwareSetupErrorText(7), "Unknow error");
}

// The estimate label after each progress event of one firmware of 8 bytes in 4 packs, the
// clock moving on a fixed time per pack.
TEST_F(FirmwareUpgradeDialog, TimeEstimateOnTheFakeClock) {
  const std::string etc = "Estimated time of completion: ";
  struct TCase {
    uint32_t MsPerPack;
    std::vector<std::string> Labels; // after packs 1 to 4
  } cases[] = {
      // Pack 2: 1 s for 4 bytes with 4 left, 1 s; no estimate before: "calculating...".
      // Pack 3: 2 s for 6 bytes with 2 left, 0.67 s, agreeing within 5 s: shown. Pack 4:
      // nothing left, the label stays.
      {1000, {"", etc + " calculating...", etc + " < 10 s", etc + " < 10 s"}},
      // 40 s, then 26.7 s: they differ by 13 s, no estimate is shown.
      {40000, {"", etc + " calculating...", etc + " calculating...", etc + " calculating..."}},
      // Not one whole second measured: nothing is computed.
      {300, {"", "", "", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.MsPerPack);
    *Script = TScript{};
    Script->Clock = &LoopClock;
    Script->MsPerPack = c.MsPerPack;
    std::vector<std::string> labels;
    Script->AfterPack = [&] { labels.push_back(Dialog.EtcLabel->text().toStdString()); };
    TList list = ThreeFirmware();
    list.resize(1);
    ASSERT_NO_FATAL_FAILURE(RunSequence(list));
    EXPECT_EQ(labels, c.Labels);
    EXPECT_TRUE(Dialog.EtcLabel->text().isEmpty());
    Click(Dialog.OkButton);
  }
}

// The plug-in, loaded with dlopen as the program loads it, with the events passed through so
// that the test can take a picture of the dialog half way.
class TObservedUpgrader final : public testsupport::TForwardingUpgrader {
public:
  TObservedUpgrader(std::unique_ptr<IFirmwareUpgrader> inner, std::function<void(int32_t, int32_t)> onProgress)
      : TForwardingUpgrader(std::move(inner)), OnProgress(std::move(onProgress)) {}

protected:
  void Progress(int32_t current, int32_t total) override {
    TForwardingUpgrader::Progress(current, total);
    OnMainThread([this, current, total] { OnProgress(current, total); });
  }

private:
  std::function<void(int32_t, int32_t)> OnProgress;
};

class FirmwareUpgradeOnline : public FirmwareUpgradeDialog {
protected:
  static constexpr uint32_t Old = 0x010100, New = 0x010200;

  FirmwareUpgradeOnline() {
    global::Config().AppDataDir = LogDir.Path().string();
    AddSet(2, "Feeders", {0x4101});
    Installation.Modules.back().Versions = {{1, 0x010000, Old, 0x010203}};
    Serve();
    TFirmwareUpgradeForm::CreateUpgrader = [this] {
      return std::make_unique<TObservedUpgrader>(LoadFirmwareUpgrader(OVRA_FWUPGRADE_PLUGIN),
                                                 [this](int32_t current, int32_t total) {
                                                   if (current == total / 2 && OnHalfWay)
                                                     OnHalfWay();
                                                 });
    };
  }
  TFirmwareUpgradeForm::TFirmwareToUpgrade Firmware(uint8_t address) const {
    return {0x4101, "Input module IN-3", address, 1, 0, Old, New, 0, 1, OVRA_SAMPLE_FIRMWARE, "FW_4101_01_010200.bin",
            6144};
  }
  uint32_t DeviceVersion() {
    return WithInstallation([](fieldsim::TSimInstallation& installation) {
      return installation.FindModule(2, 0x4101)->Versions[0].FirmwareVersion;
    });
  }
  bool Grabbed = false;
  std::function<void()> OnHalfWay = [this] {
    if (!Grabbed)
      Grabbed = SaveGrab(Dialog, "FirmwareUpgrade.png");
  };
};

TEST_F(FirmwareUpgradeOnline, ThePlugInWritesTheFirmwareIntoTheSimulatedDevice) {
  // The first firmware names a device that is not there; the component refuses it, the user
  // goes on, and the second is written.
  TList list{Firmware(9), Firmware(2)};
  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrYes);
  EXPECT_EQ(DeviceVersion(), Old);
  ASSERT_NO_FATAL_FAILURE(RunSequence(list));
  EXPECT_EQ(DeviceVersion(), New);
  EXPECT_EQ(Dialog.Upgraded(), 1);
  EXPECT_EQ(Dialog.Failed(), 1);
  EXPECT_EQ(Dialog.OkResult(), mrCancel);
  EXPECT_THAT(Questions(), testing::ElementsAre(HasSubstr("Error: Device Part Id not found\n")));
  EXPECT_EQ(Dialog.DeviceLabel2->text().toStdString(), "Firmware 1.2.0 written");
  EXPECT_TRUE(Grabbed);
  // The boot version was read from the device before the upgrade and kept in the list.
  EXPECT_EQ(list[1].BootVersion, 0x010203u);
  const std::string log = CommLogText();
  EXPECT_THAT(log, HasSubstr("boot version: 1.2.3, FW version: 1.1.0)"));
  EXPECT_THAT(log, HasSubstr("- Firmware 1.2.0 written"));
  const std::string folder = Dialog.TempFolder();
  Click(Dialog.OkButton);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// The device takes block 5 but its reply is lost: the component sends the block again, the
// device acknowledges the block it already holds, and the upgrade goes on to the end.
TEST_F(FirmwareUpgradeOnline, ALostReplyToABlockDoesNotFailTheUpgrade) {
  const fieldsim::TBytes block5{0x45, 2, 2, 0x41, 0x01, 1, 0, 5};
  Simulator.QueueFault({fieldsim::TFaultKind::Silence, 0, block5});
  TList list{Firmware(2)};
  ResetMessageBoxes();
  ASSERT_NO_FATAL_FAILURE(RunSequence(list));
  EXPECT_EQ(Dialog.OkResult(), mrOk);
  EXPECT_TRUE(Unanswered.empty()) << (Unanswered.empty() ? "" : Unanswered[0]);
  EXPECT_EQ(DeviceVersion(), New);
  int sent = 0;
  for (const auto& [unit, pdu] : Requests())
    sent += pdu.size() >= block5.size() && std::equal(block5.begin(), block5.end(), pdu.begin());
  EXPECT_EQ(sent, 2);
  Click(Dialog.OkButton);
}

TEST_F(FirmwareUpgradeOnline, AnAbortStopsThePlugInAndTheDeviceKeepsItsFirmware) {
  TList list{Firmware(2), Firmware(2)};
  ResetMessageBoxes();
  OnHalfWay = [this] {
    TMessageBox::SetNextAnswer(mrYes);
    Click(Dialog.AbortButton);
  };
  ASSERT_NO_FATAL_FAILURE(RunSequence(list));
  EXPECT_EQ(Dialog.OkResult(), mrAbort);
  EXPECT_EQ(Dialog.Upgraded() + Dialog.Failed(), 0);
  EXPECT_EQ(DeviceVersion(), Old);
  // The plug-in ends the stopped firmware with one error trace, and the second never starts.
  const std::string log = CommLogText();
  EXPECT_THAT(log, HasSubstr("- !Stop upgrade"));
  EXPECT_THAT(log, HasSubstr("- Upgrade stopped [aborting]\n"));
  EXPECT_EQ(log.find("START FIRMWARE UPGRADE", log.find("- !Stop upgrade")), std::string::npos);
  EXPECT_EQ(log.find("Upgrade stopped", log.find("Upgrade stopped") + 1), std::string::npos);
  Click(Dialog.OkButton);
  EXPECT_EQ(Dialog.result(), mrAbort);
}

TEST_F(FirmwareUpgradeOnline, TextsFollowTheLanguage) {
  OnHalfWay = nullptr; // the picture is the English one
  UiTextHandler().SetLanguage("fr-FR", true);
  EXPECT_EQ(Dialog.CaptionLabel->text(), "Mise à jour du firmware");
  EXPECT_EQ(Dialog.AbortButton->text(), "Interrompre");
  EXPECT_EQ(Dialog.OverallLabel1->text(), "Progression globale");
  TList list{Firmware(2)};
  ASSERT_NO_FATAL_FAILURE(RunSequence(list));
  EXPECT_EQ(Dialog.OverallLabel2->text(), "Firmware mis à jour : 1, en échec : 0, restants : 0");
  EXPECT_EQ(Dialog.DeviceLabel1->text(), "Mise à jour de Input module IN-3 à l'adresse 2");
  Click(Dialog.OkButton);
  UiTextHandler().SetLanguage("en-EN", true);
}

} // namespace

