#pragma once
// Runs a mailbox's side of the notice exchange as an event loop would, on a thread of its
// own, until the object goes: every notice is recorded and answered with 0.
#include "platform/NoticeChannel.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class TNoticeReceiverThread {
public:
  explicit TNoticeReceiverThread(platform::TNoticeMailbox& mailbox);
  ~TNoticeReceiverThread();
  TNoticeReceiverThread(const TNoticeReceiverThread&) = delete;
  TNoticeReceiverThread& operator=(const TNoticeReceiverThread&) = delete;

  std::vector<platform::TNotice> Received();
  int Refused() const { return RefusedCount.load(); }

private:
  void Run();

  platform::TNoticeMailbox& Mailbox;
  std::atomic<bool> Stop{false};
  std::atomic<int> RefusedCount{0};
  std::mutex Mutex;
  std::vector<platform::TNotice> Notices;
  std::thread Loop;
};

} // namespace testsupport
