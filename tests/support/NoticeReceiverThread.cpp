/*
 * Serves a notice mailbox on a background thread that polls the listening descriptor, takes new
 * connections and reads each until it yields a notice or fails; notices are stored under a mutex,
 * and Received hands back a copy.
 */
#include "tests/support/NoticeReceiverThread.h"

#include <poll.h>

namespace testsupport {

using platform::TNotice;
using platform::TNoticeMailbox;

TNoticeReceiverThread::TNoticeReceiverThread(TNoticeMailbox& mailbox) : Mailbox(mailbox) {
  Loop = std::thread([this] { Run(); });
}

TNoticeReceiverThread::~TNoticeReceiverThread() {
  // Stop is checked once per pass, so the join waits at most one 10 ms poll plus the rest of that
  // pass.
  Stop = true;
  Loop.join();
}

std::vector<TNotice> TNoticeReceiverThread::Received() {
  std::lock_guard lock(Mutex);
  return Notices;
}

void TNoticeReceiverThread::Run() {
  std::vector<int> connections;
  while (!Stop) {
    pollfd p{Mailbox.ListenFd(), POLLIN, 0};
    // The poll result is ignored: it only paces the loop and wakes it early when a connection
    // arrives.
    poll(&p, 1, 10);
    for (int fd : Mailbox.AcceptConnections())
      connections.push_back(fd);
    for (auto it = connections.begin(); it != connections.end();) {
      TNotice notice;
      auto result = Mailbox.ReadNotice(*it, notice);
      // A connection with only part of a notice so far stays in the list for the next pass.
      if (result == TNoticeMailbox::TReadResult::Pending) {
        ++it;
        continue;
      }
      if (result == TNoticeMailbox::TReadResult::Notice) {
        {
          std::lock_guard lock(Mutex);
          Notices.push_back(notice);
        }
        // A notice is answered with 0; any other result counts as refused, and in both cases the
        // connection leaves the list.
        Mailbox.Finish(*it, 0);
      } else {
        ++RefusedCount;
      }
      it = connections.erase(it);
    }
  }
}

} // namespace testsupport
