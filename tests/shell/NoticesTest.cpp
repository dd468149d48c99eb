// Update notices between running programs: the updater thread's broadcast, the main window's
// mailbox on the event loop (also inside modal loops and at shut-down), the main window's
// handlers of both kinds, and the update timer's messages to the forms.
#include "tests/support/ShellFixture.h"
#include "tests/support/WaitFor.h"

#include "shell/FormRegistry.h"
#include "shell/top/Main.h"
#include "shell/NoticeReceiver.h"
#include "updates/AppUpdtr.h"
#include "updates/UpdateNotices.h"

#include <QDialog>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <poll.h>

#include <chrono>
#include <cstring>
#include <future>

namespace {
using std::chrono::milliseconds;

// The product number the fixture puts in the configuration. Records whose product is this number
// are about this program; any other number means another product.
constexpr int32_t OwnProduct = 1;

// Runs the call on another thread while the event loop runs here, as the updater thread's
// sends run while the main thread serves its mailbox.
template <class F>
auto RunOffTheMainThread(F call) {
  // std::launch::async forces a separate thread. A deferred call would instead run inside get() on
  // this thread, and the main window's mailbox would then go unserved while the call runs.
  auto result = std::async(std::launch::async, std::move(call));
  // WaitFor gets 10 as its limit. If the call is still running when that limit passes, this
  // expectation fails, and get() below still blocks until the call ends.
  EXPECT_TRUE(testsupport::WaitFor([&] { return result.wait_for(milliseconds(0)) == std::future_status::ready; }, 10));
  // get() returns the call's value, or rethrows whatever exception the call threw.
  return result.get();
}

// One delivery as a receiver saw it: the notice kind and its own copy of the bytes.
struct TReceived {
  uint32_t Kind;
  std::vector<uint8_t> Data;
};

// A main window's mailbox that records what it receives.
struct TRecordingMailbox {
  // The callback appends to this in arrival order, so tests read both the count and the first
  // entry.
  std::vector<TReceived> Received;
  // Declared after Received, so it is built after Received and destroyed before it. This order
  // matters because the callback writes into Received.
  TNoticeReceiver Receiver;

  // Every mailbox in a test shares dir. A broadcast picks its receivers by the caption's leading
  // maker name, as the captions in the broadcast test show.
  TRecordingMailbox(const std::string& dir, const std::string& caption)
      : Receiver(MainWindowClass, dir, [this](uint32_t kind, const std::vector<uint8_t>& data) {
          Received.push_back({kind, data});
          // Each notice is answered with zero.
          return 0;
        }) {
    Receiver.SetCaption(caption);
  }
};

// Copies the record's raw bytes, padding included. A received copy can then be compared byte for
// byte with what was sent.
std::vector<uint8_t> Bytes(const TUpdateNotification& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return {bytes, bytes + sizeof record};
}

TEST(UpdateNotificationTest, RecordIsZeroFilledAndKeepsTheNamesTerminatingZero) {
  const TUpdateNotification shortName = MakeUpdateNotification("Ovra configurator", 1, 2, 4, 3, 0);
  EXPECT_EQ(std::u16string(shortName.ProductName), u"Ovra configurator");
  const std::vector<uint8_t> bytes = Bytes(shortName);
  // The name is stored in UTF-16. "Ovra configurator" has 17 units, so bytes 34 up to 520 hold the
  // terminator and the unused rest of the name, and all of them must be zero.
  EXPECT_TRUE(std::all_of(bytes.begin() + 2 * 17, bytes.begin() + 520, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(shortName.ProductNumber, 1);
  EXPECT_EQ(shortName.SenderProductNumber, 2);
  EXPECT_EQ(shortName.SoftwareState, 4);
  EXPECT_EQ(shortName.Value, 3);
  EXPECT_EQ(shortName.Request, 0);

  // A 300-character name does not fit. It keeps 259 characters, and index 259 holds the
  // terminating zero.
  const TUpdateNotification longName = MakeUpdateNotification(std::string(300, 'x'), 1, 1, 0, 2, 1);
  EXPECT_EQ(std::u16string(longName.ProductName), std::u16string(259, u'x'));
  EXPECT_EQ(longName.ProductName[259], 0);
}

class NoticesTest : public testsupport::TShellFixture {
protected:
  // Taken with both updaters enabled. Later calls return this same object whatever flags they
  // pass, so each test sees the state earlier tests left behind.
  TAppUpdaterThread& Thread = GetAppUpdaterThread(true, true);

  // Resets the shared thread's fields for each test. The values 1, 3 and 0 match none of the
  // values RescanRequested looks for, so it starts false.
  NoticesTest() {
    global::Config().ProductNumber = OwnProduct;
    Thread.SoftwareUpdater.State = 0;
    Thread.SoftwareUpdater.RequestMode = 1;
    Thread.SoftwareUpdater.NotifyOptions = 3;
    Thread.ExtraCompUpdater.State = 0;
  }
  // Checks Installed first, so that tear-down never reaches MainForm() when no main window was
  // made.
  ~NoticesTest() override {
    if (TProcessWide<TMainForm>::Installed())
      MainForm().AppUpdaterThread = nullptr;
  }

  // Sends from another thread straight to the main window's own socket, with a time-out of 3000
  // ms. Returns whether the send was answered.
  bool SendToMainWindow(uint32_t kind, const void* data, size_t size) {
    const std::string mailbox = MainForm().NoticeReceiver()->SocketPath();
    return RunOffTheMainThread([=] { return platform::SendNotice(mailbox, kind, data, size, 3000); });
  }

  // A rescan request shows as RequestMode 3, NotifyOptions 0 and State 3, all three together.
  bool RescanRequested() const {
    return Thread.SoftwareUpdater.RequestMode == 3 && Thread.SoftwareUpdater.NotifyOptions == 0 &&
           Thread.SoftwareUpdater.State == 3;
  }
};

TEST_F(NoticesTest, BroadcastReachesTheMakersMainWindowsAsItsFlagsSay) {
  testsupport::TTempDir dir;
  TRecordingMailbox own(dir.Path().string(), "Ovra - Ovra configurator");
  TRecordingMailbox other(dir.Path().string(), "Ovra - Ovra tools");
  TRecordingMailbox foreign(dir.Path().string(), "Other maker - Tool");
  // The route gives the folder, the sender's own mailbox (own's socket), the maker word and the
  // time-out.
  const TNoticeRoute route{dir.Path().string(), own.Receiver.SocketPath(), "Ovra", 3000};
  const TUpdateNotification record = MakeUpdateNotification("Ovra configurator", 1, 1, 2, 1, 0);

  struct TCase {
    bool ToOwn, ToOthers;
    size_t Own, Other;
  } cases[] = {{true, false, 1, 0}, {false, true, 1, 1}, {true, true, 2, 2}, {false, false, 2, 2}};
  for (const TCase& c : cases) {
    const std::vector<std::string> sentTo = RunOffTheMainThread(
        [&] { return BroadcastUpdateNotification(route, NoticeKindSoftware, record, c.ToOwn, c.ToOthers); });
    // One entry per flag that is set. ToOwn reaches only own, and ToOthers reaches only other, the
    // single other "Ovra" caption.
    EXPECT_EQ(sentTo.size(), (c.ToOwn ? 1u : 0u) + (c.ToOthers ? 1u : 0u));
    EXPECT_EQ(own.Received.size(), c.Own);
    EXPECT_EQ(other.Received.size(), c.Other);
  }
  // The other maker's caption never matched "Ovra".
  EXPECT_TRUE(foreign.Received.empty());
  EXPECT_EQ(own.Received[0].Kind, NoticeKindSoftware);
  // The first delivery carries exactly the bytes of the record.
  EXPECT_EQ(own.Received[0].Data, Bytes(record));

  // An empty maker word matches every caption.
  TNoticeRoute anyMaker = route;
  anyMaker.VendorName.clear();
  // With ToOthers alone, the foreign mailbox now gets its first notice, of the extra-components
  // kind.
  RunOffTheMainThread([&] { return BroadcastUpdateNotification(anyMaker, NoticeKindExtraComponents, record, false, true); });
  ASSERT_EQ(foreign.Received.size(), 1u);
  EXPECT_EQ(foreign.Received[0].Kind, NoticeKindExtraComponents);
}

TEST_F(NoticesTest, ReceiverThatDoesNotAnswerHoldsTheBroadcastOnlyForTheTimeOut) {
  testsupport::TTempDir dir;
  // Opened and captioned, but given no handler to answer with: this is the hung receiver.
  platform::TNoticeMailbox hung(MainWindowClass, dir.Path().string());
  std::string error;
  ASSERT_TRUE(hung.Open(error)) << error;
  hung.SetCaption("Ovra - Hung program");
  TRecordingMailbox live(dir.Path().string(), "Ovra - Live program");
  // No own mailbox, and a time-out of 200, so the hung receiver can hold each exchange only that
  // long.
  const TNoticeRoute route{dir.Path().string(), "", "Ovra", 200};
  const TUpdateNotification record = MakeUpdateNotification("Ovra configurator", 1, 1, 4, 1, 0);

  // The hung program never answers: only the time-out ends its exchange, and the broadcast
  // goes on to the live one (RunOffTheMainThread fails a call that does not end).
  const auto sentTo = RunOffTheMainThread(
      [&] { return BroadcastUpdateNotification(route, NoticeKindSoftware, record, false, true); });

  // The hung mailbox is still counted among those sent to, but only the live one recorded the
  // notice.
  EXPECT_EQ(sentTo.size(), 2u);
  EXPECT_EQ(live.Received.size(), 1u);
}

TEST_F(NoticesTest, MainWindowTakesANoticeWhileAModalBoxRuns) {
  // Without the thread attached, the window would drop the notice (see the test of notices before
  // the thread exists).
  MainForm().AppUpdaterThread = &Thread;
  const TUpdateNotification record = MakeUpdateNotification("Ovra configurator", OwnProduct, 2, 2, 1, 0);
  const std::string mailbox = MainForm().NoticeReceiver()->SocketPath();
  QDialog box(&MainForm());
  std::future<bool> delivered;
  // Only the box's own loop runs while the notice is sent; the box closes once it was answered.
  testsupport::OnNextModal([&](QWidget* modal) {
    // Captures by reference. This holds because record and mailbox outlive the send, and get()
    // below waits for it.
    delivered = std::async(std::launch::async, [&] {
      return platform::SendNotice(mailbox, NoticeKindSoftware, &record, sizeof record, 3000);
    });
    // Parented to the modal box, so it is deleted with the box. It checks every 5 ms.
    auto* poll = new QTimer(modal);
    QObject::connect(poll, &QTimer::timeout, modal, [&, modal] {
      // Closes the box only after the send has returned, so the answer must have come from inside
      // the modal loop.
      if (delivered.wait_for(milliseconds(0)) == std::future_status::ready)
        modal->close();
    });
    poll->start(5);
  });

  box.exec();

  EXPECT_TRUE(delivered.get());
  // Acts because the record is about OwnProduct, was sent by product 2, and has state 2.
  EXPECT_TRUE(RescanRequested());
}

TEST_F(NoticesTest, NoticesOfAnotherSizeOrKindAreIgnored) {
  MainForm().AppUpdaterThread = &Thread;
  TUpdateNotification exRecord = MakeUpdateNotification("Ovra configurator", OwnProduct, 2, 0, 2, 1);
  TUpdateNotification swRecord = MakeUpdateNotification("Ovra configurator", OwnProduct, 2, 2, 1, 0);
  // One byte longer than the record.
  std::vector<uint8_t> longer = Bytes(swRecord);
  longer.push_back(0);
  TUpdateNotification exWithSwState = exRecord;
  // An extra-components record that carries a software state of 2 is one of the rejected shapes.
  exWithSwState.SoftwareState = 2;

  struct TCase {
    const char* Name;
    uint32_t Kind;
    const void* Data;
    size_t Size;
  } cases[] = {
      {"short", NoticeKindSoftware, &swRecord, sizeof swRecord - 1},
      {"long", NoticeKindSoftware, longer.data(), longer.size()},
      {"unknown kind", 3, &swRecord, sizeof swRecord},
      {"kind 0", 0, &exRecord, sizeof exRecord},
      {"extra components with a software state", NoticeKindExtraComponents, &exWithSwState, sizeof exWithSwState},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Answered all the same: the sender never waits for a notice that is dropped.
    EXPECT_TRUE(SendToMainWindow(c.Kind, c.Data, c.Size));
    // Neither updater's state may move for any of these cases.
    EXPECT_FALSE(RescanRequested());
    EXPECT_EQ(Thread.ExtraCompUpdater.State, 0);
  }
}

// Trace of the cases: only states 2 and 4 act, and only for a record about OwnProduct sent by a
// different product. State 3, a sender equal to OwnProduct, or another product leave the fields
// unchanged.
TEST_F(NoticesTest, SoftwareNoticeAboutThisProductFromAnotherProductAsksForARescan) {
  struct TCase {
    const char* Name;
    int32_t Product, Sender, State;
    bool Acted;
  } cases[] = {
      {"check done", OwnProduct, 2, 2, true},
      {"installer ready", OwnProduct, 2, 4, true},
      {"from another instance of this product", OwnProduct, OwnProduct, 2, false},
      {"about another product", 3, 2, 4, false},
      {"still working", OwnProduct, 2, 3, false},
  };
  MainForm().AppUpdaterThread = &Thread;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Reset in every case, because an acting case leaves the rescan values set for the next one.
    Thread.SoftwareUpdater.RequestMode = 1;
    Thread.SoftwareUpdater.NotifyOptions = 3;
    Thread.SoftwareUpdater.State = 0;
    const TUpdateNotification record = MakeUpdateNotification("P", c.Product, c.Sender, c.State, 1, 0);

    // The call takes kind, size and a data pointer, and answers zero.
    EXPECT_EQ(MainForm().HandleCopyData({NoticeKindSoftware, sizeof record, &record}), 0);

    EXPECT_EQ(RescanRequested(), c.Acted);
  }
}

// Trace: a local 2 is not lowered by a notified 1, but a local 5 is set to 1, and 0 or 1 take a
// notified 2. A notified 4, or a record about product 9, changes nothing.
TEST_F(NoticesTest, ExtraComponentNoticeAboutThisProductSetsTheState) {
  struct TCase {
    int32_t Local, Notified, Product, Expected;
  } cases[] = {
      {0, 2, OwnProduct, 2}, {0, 1, OwnProduct, 1}, {2, 1, OwnProduct, 2}, {1, 2, OwnProduct, 2},
      {5, 1, OwnProduct, 1}, {0, 2, 9, 0},          {0, 4, OwnProduct, 0},
  };
  MainForm().AppUpdaterThread = &Thread;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Local << " notified " << c.Notified << " about " << c.Product);
    Thread.ExtraCompUpdater.State = c.Local;
    // The notified value goes in the record's Value field, and the sender equals the product here.
    const TUpdateNotification record = MakeUpdateNotification("P", c.Product, c.Product, 0, c.Notified, 1);

    MainForm().HandleCopyData({NoticeKindExtraComponents, sizeof record, &record});

    EXPECT_EQ(Thread.ExtraCompUpdater.State, c.Expected);
  }
}

// Both notices are answered, but the window has no thread attached yet, so they act on nothing.
TEST_F(NoticesTest, NoticesBeforeTheUpdaterThreadExistsAreDropped) {
  const TUpdateNotification sw = MakeUpdateNotification("P", OwnProduct, 2, 4, 1, 0);
  const TUpdateNotification ex = MakeUpdateNotification("P", OwnProduct, OwnProduct, 0, 2, 1);

  EXPECT_TRUE(SendToMainWindow(NoticeKindSoftware, &sw, sizeof sw));
  EXPECT_TRUE(SendToMainWindow(NoticeKindExtraComponents, &ex, sizeof ex));

  EXPECT_FALSE(RescanRequested());
  EXPECT_EQ(Thread.ExtraCompUpdater.State, 0);
}

TEST_F(NoticesTest, ClosingTheMainWindowReleasesASendToItAtOnce) {
  // A time-out far beyond the test's wait: only the closing can end the send in time.
  const TNoticeRoute route{NoticeDir.string(), MainForm().NoticeReceiver()->SocketPath(), "", 120000};
  const TUpdateNotification record = MakeUpdateNotification("P", OwnProduct, OwnProduct, 2, 1, 0);
  // The first notifier watches the mailbox's socket.
  const auto* listener = MainForm().NoticeReceiver()->findChild<QSocketNotifier*>();
  ASSERT_NE(listener, nullptr);
  // The main thread does not serve the mailbox while it frees the window, as when it waits for
  // the updater thread at shut-down.
  auto broadcast = std::async(std::launch::async,
                              [&] { BroadcastUpdateNotification(route, NoticeKindSoftware, record, true, false); });
  // The window goes once the send waits in its mailbox; no events are processed meanwhile, so
  // nothing takes it.
  pollfd pending{static_cast<int>(listener->socket()), POLLIN, 0};
  // POLLIN is raised once the send's connection waits on the socket. poll returns 1 when the
  // single descriptor is ready within 10000 ms.
  EXPECT_EQ(::poll(&pending, 1, 10000), 1) << "the send did not reach the mailbox";

  // Destroys the main window, and its mailbox with it, without having served the pending send.
  FreeForms();

  // Sixty seconds is far below the 120-second time-out, so readiness here can only come from the
  // closing.
  EXPECT_EQ(broadcast.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// A form that records the update-state messages it receives.
class TRecordingForm : public QWidget, public TForm {
public:
  TRecordingForm() : TForm(this) {}
  std::vector<std::pair<intptr_t, intptr_t>> Messages;
  // Keeps only update-state messages, as (wParam, lParam) pairs.
  void Dispatch(unsigned message, intptr_t wParam, intptr_t lParam) override {
    if (message == WM_UPDATE_STATE_CHANGED)
      Messages.emplace_back(wParam, lParam);
  }
  // Returns the messages recorded so far and empties the list, so each check sees only the last
  // tick.
  std::vector<std::pair<intptr_t, intptr_t>> Take() { return std::exchange(Messages, {}); }
};

// Kind 1 is the indicator and kind 2 the extra-component state. The first tick sends {2,0}.
// Software state 4 turns the indicator on with {1,1}, and a repeat sends nothing. Dropping the
// software state back to 0 sends no {1,0}, while each change of the extra state sends {2, state}.
TEST_F(NoticesTest, UpdateTimerSendsTheIndicatorOnceAndEveryExtraComponentChange) {
  MainForm().AppUpdaterThread = &Thread;
  TRecordingForm form;
  using TMessages = std::vector<std::pair<intptr_t, intptr_t>>;

  MainForm().UpdateNotifyTimerTimer();
  EXPECT_EQ(form.Take(), (TMessages{{2, 0}})); // the first tick always sends the state

  Thread.SoftwareUpdater.State = 4;
  MainForm().UpdateNotifyTimerTimer();
  EXPECT_EQ(form.Take(), (TMessages{{1, 1}}));

  MainForm().UpdateNotifyTimerTimer();
  EXPECT_EQ(form.Take(), TMessages{});

  Thread.SoftwareUpdater.State = 0; // nothing withdraws the indicator
  Thread.ExtraCompUpdater.State = 2;
  MainForm().UpdateNotifyTimerTimer();
  EXPECT_EQ(form.Take(), (TMessages{{2, 2}}));

  Thread.ExtraCompUpdater.State = 5;
  MainForm().UpdateNotifyTimerTimer();
  EXPECT_EQ(form.Take(), (TMessages{{2, 5}}));
}

TEST_F(NoticesTest, NewFirmwareAloneSetsTheIndicator) {
  MainForm().AppUpdaterThread = &Thread;
  TRecordingForm form;
  Thread.ExtraCompUpdater.State = 2;

  MainForm().UpdateNotifyTimerTimer();

  using TMessages = std::vector<std::pair<intptr_t, intptr_t>>;
  // An extra-component state of 2 alone also raises the indicator, and the indicator message comes
  // first.
  EXPECT_EQ(form.Take(), (TMessages{{1, 1}, {2, 2}}));
}

} // namespace
