#pragma once
// Notices between the running programs of one user: each main window owns a mailbox, a
// Unix-domain socket (SOCK_SEQPACKET, so a notice arrives whole) in a per-user folder of mode
// 0700, named after its window class, with its caption beside it in a small file. A sender
// lists the mailboxes of a class, reads their captions, and delivers a notice to each it
// chooses, waiting for the receiver's answer for a bounded time. Both ends check that the peer
// runs as the same user. The receiving side is driven by the owner's event loop: it watches
// ListenFd() and the connection descriptors and calls the operations below when they are
// readable, so a notice is handled on the owner's thread, also inside modal loops.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The folder of the mailboxes: <runtime folder>/notices, created 0700; "" (no mailboxes) when
// it is not a private folder (platform/NamedMutex.h, IsPrivateFolder).
std::string NoticeDir();

struct TNotice {
  uint32_t Kind = 0;
  std::vector<uint8_t> Data;
};

class TNoticeMailbox {
public:
  TNoticeMailbox(const std::string& windowClass, const std::string& dir = NoticeDir());
  // Removes the socket and caption files.
  ~TNoticeMailbox();
  TNoticeMailbox(const TNoticeMailbox&) = delete;
  TNoticeMailbox& operator=(const TNoticeMailbox&) = delete;

  // Creates the socket; false with a message when it cannot be created.
  bool Open(std::string& error);
  // Publishes the window's caption (written atomically; "" until set).
  void SetCaption(const std::string& caption);
  const std::string& SocketPath() const { return Path; }
  int ListenFd() const { return Listener; }

  // Accepts the connections waiting on the socket; their descriptors are non-blocking and
  // belong to the mailbox until Finish.
  std::vector<int> AcceptConnections();

  enum class TReadResult { Pending, Notice, Refused };
  // Pending: nothing complete yet, watch the descriptor again. Notice: a notice was read; the
  // owner handles it and then calls Finish. Refused: a peer of another user, a malformed or
  // closed connection; the descriptor is already closed.
  TReadResult ReadNotice(int fd, TNotice& notice);
  // Sends the answer (the receiver's result) and closes the connection.
  void Finish(int fd, int32_t answer);

private:
  std::string Dir, Class, Path, CaptionPath;
  int Listener = -1;
};

struct TNoticeTarget {
  std::string SocketPath;
  std::string Caption;
};

// The mailboxes of a window class, in a stable order (by file name). Mailboxes whose owner
// has died are removed on the way.
std::vector<TNoticeTarget> FindNoticeTargets(const std::string& windowClass, const std::string& dir = NoticeDir());

// Delivers one notice and waits for the answer, at most timeoutMs in all. False when the
// mailbox does not answer in time, refuses, or belongs to another user.
bool SendNotice(const std::string& socketPath, uint32_t kind, const void* data, size_t size, unsigned timeoutMs);

} // namespace platform
