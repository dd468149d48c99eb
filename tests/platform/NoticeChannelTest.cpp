/*
 * Tests the local notice channel. A mailbox opened for a window class gets a socket in a folder,
 * and senders list the mailboxes of a class with their captions. SendNotice delivers a kind with
 * data and waits up to a time-out in milliseconds for the receiver's answer. A receiver thread
 * drains a mailbox and counts the messages it refused.
 */
#include "platform/NoticeChannel.h"
#include "tests/support/NoticeReceiverThread.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::TNotice;
using platform::TNoticeMailbox;
using TReceiver = testsupport::TNoticeReceiverThread;

namespace {

// The record is 540 bytes, all zero but one, so a comparison notices data that was lost or
// shifted.
std::vector<uint8_t> Record() {
  std::vector<uint8_t> record(540, 0);
  record[520] = 7;
  return record;
}

} // namespace

TEST(NoticeChannelTest, SendersFindMailboxesByClassWithTheirCaptions) {
  testsupport::TTempDir dir;
  // Two mailboxes share the class TMainForm and one has another class, so the search must find
  // exactly the first two.
  TNoticeMailbox first("TMainForm", dir.Path().string()), second("TMainForm", dir.Path().string()),
      other("TOtherForm", dir.Path().string());
  std::string error;
  ASSERT_TRUE(first.Open(error)) << error;
  ASSERT_TRUE(second.Open(error) && other.Open(error)) << error;
  first.SetCaption("Maker - Ovra configurator");
  auto targets = platform::FindNoticeTargets("TMainForm", dir.Path().string());
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].SocketPath, first.SocketPath());
  EXPECT_EQ(targets[0].Caption, "Maker - Ovra configurator");
  // A mailbox whose caption was never set is listed with an empty caption.
  EXPECT_EQ(targets[1].Caption, "");
}

TEST(NoticeChannelTest, NoticeArrivesWholeAndTheSenderGetsTheAnswer) {
  testsupport::TTempDir dir;
  TNoticeMailbox mailbox("TMainForm", dir.Path().string());
  std::string error;
  ASSERT_TRUE(mailbox.Open(error)) << error;
  TReceiver receiver(mailbox);
  std::vector<uint8_t> record = Record();
  // Each send waits up to 3000 ms for an answer; it succeeds here because the receiver thread
  // answers.
  ASSERT_TRUE(platform::SendNotice(mailbox.SocketPath(), 1, record.data(), record.size(), 3000));
  // Only the first 12 bytes of the record are sent, and exactly 12 must arrive.
  ASSERT_TRUE(platform::SendNotice(mailbox.SocketPath(), 2, record.data(), 12, 3000));
  auto notices = receiver.Received();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].Kind, 1u);
  EXPECT_EQ(notices[0].Data, record);
  EXPECT_EQ(notices[1].Data.size(), 12u);
}

TEST(NoticeChannelTest, ReceiverThatNeverAnswersReleasesTheSenderAtTheTimeOut) {
  testsupport::TTempDir dir;
  TNoticeMailbox mailbox("TMainForm", dir.Path().string());
  std::string error;
  ASSERT_TRUE(mailbox.Open(error)) << error;
  std::vector<uint8_t> record = Record();
  auto start = std::chrono::steady_clock::now();
  // No receiver thread runs, so the send gets no answer and returns false once the 200 ms are up.
  // The check allows 10 ms of timer slack.
  EXPECT_FALSE(platform::SendNotice(mailbox.SocketPath(), 1, record.data(), record.size(), 200));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}

TEST(NoticeChannelTest, MailboxesOfDeadProgramsAreSkippedAndRemoved) {
  testsupport::TTempDir dir;
  // A child that exits at once and is waited for leaves the process id of a program that has
  // ended.
  pid_t child = fork();
  if (child == 0)
    _exit(0);
  waitpid(child, nullptr, 0);
  // The file name follows the mailbox pattern of class, process id and number, so the search takes
  // it for a mailbox.
  std::string stale = dir / ("TMainForm-" + std::to_string(child) + "-0.sock");
  testsupport::WriteFileBytes(stale, "");
  EXPECT_TRUE(platform::FindNoticeTargets("TMainForm", dir.Path().string()).empty());
  EXPECT_FALSE(std::filesystem::exists(stale));
  // Sending to the removed path fails.
  EXPECT_FALSE(platform::SendNotice(stale, 1, "x", 1, 100));
}

TEST(NoticeChannelTest, MalformedMessagesAndOtherUsersAreRefused) {
  testsupport::TTempDir dir;
  TNoticeMailbox mailbox("TMainForm", dir.Path().string());
  std::string error;
  ASSERT_TRUE(mailbox.Open(error)) << error;
  TReceiver receiver(mailbox);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", mailbox.SocketPath().c_str());
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The header announces kind 1 with 540 bytes, but only these 8 bytes are sent, so the receiver
  // must refuse the message.
  const uint32_t lying[] = {1, 540}; // announces data it does not carry
  send(fd, lying, sizeof lying, 0);
  close(fd);

  if (geteuid() == 0) {
    // Another user connecting (a forked child that gives up root).
    chmod(dir.Path().c_str(), 0755);
    chmod(mailbox.SocketPath().c_str(), 0666);
    pid_t child = fork();
    if (child == 0) {
      // Exit code 2 means the child could not change user. Code 1 means its notice was accepted,
      // and 0 means it was refused.
      if (setuid(65534) != 0)
        _exit(2);
      _exit(platform::SendNotice(mailbox.SocketPath(), 1, "x", 1, 1000) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // There is one refusal for the short message, and under root a second one for the other user's
  // notice.
  int expected = geteuid() == 0 ? 2 : 1;
  testsupport::WaitFor([&] { return receiver.Refused() >= expected; }, 2);
  EXPECT_EQ(receiver.Refused(), expected);
  EXPECT_TRUE(receiver.Received().empty());
}
