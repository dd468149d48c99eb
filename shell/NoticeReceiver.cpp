#include "shell/NoticeReceiver.h"

#include "shell/ExceptionGuard.h"

#include <QSocketNotifier>

#include <unistd.h>

TNoticeReceiver::TNoticeReceiver(const std::string& windowClass, const std::string& dir, THandler handler,
                                 QObject* parent)
    : QObject(parent), Mailbox(windowClass, dir), Handler(std::move(handler)) {
  Open = Mailbox.Open(OpenError);
  if (!Open)
    return;
  Listener = new QSocketNotifier(Mailbox.ListenFd(), QSocketNotifier::Read, this);
  connect(Listener, &QSocketNotifier::activated, this, [this] { AcceptConnections(); });
}

TNoticeReceiver::~TNoticeReceiver() {
  // The notifiers go before the mailbox closes their descriptors.
  delete Listener;
  // Closing the connections not yet read lets their senders go at once, unanswered, instead
  // of at their time-out.
  for (auto& [fd, notifier] : Connections) {
    delete notifier;
    ::close(fd);
  }
}

void TNoticeReceiver::AcceptConnections() {
  for (int fd : Mailbox.AcceptConnections()) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    Connections[fd] = notifier;
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] { ReadConnection(fd); });
  }
}

void TNoticeReceiver::ReadConnection(int fd) {
  auto found = Connections.find(fd);
  if (found == Connections.end())
    return;
  // Not watched while it is read and handled: a handler that runs a nested loop must not see
  // the same connection again.
  found->second->setEnabled(false);
  platform::TNotice notice;
  switch (Mailbox.ReadNotice(fd, notice)) {
  case platform::TNoticeMailbox::TReadResult::Pending:
    found->second->setEnabled(true);
    return;
  case platform::TNoticeMailbox::TReadResult::Refused:
    DropConnection(fd); // closed by the mailbox already
    return;
  case platform::TNoticeMailbox::TReadResult::Notice:
    break;
  }
  DropConnection(fd);
  int32_t answer = 0;
  GuardEntry([&] { answer = Handler(notice.Kind, notice.Data); });
  Mailbox.Finish(fd, answer);
}

void TNoticeReceiver::DropConnection(int fd) {
  auto found = Connections.find(fd);
  if (found == Connections.end())
    return;
  found->second->setEnabled(false);
  found->second->deleteLater();
  Connections.erase(found);
}
