#pragma once
// The receiving end of the notices between running programs, on the main thread: a mailbox
// (platform/NoticeChannel.h) watched by the Qt event loop. Qt runs socket notifiers in every
// loop of the thread, the nested loops of modal boxes and of the splash included, so a notice
// is handled while those run too, and its sender is answered as soon as the handler returns.
#include "platform/NoticeChannel.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QSocketNotifier;

class TNoticeReceiver : public QObject {
public:
  // Handles one notice on the main thread; its result is the sender's answer.
  using THandler = std::function<int32_t(uint32_t kind, const std::vector<uint8_t>& data)>;

  // Opens the mailbox of the window class in the folder. A mailbox that cannot be opened
  // leaves the receiver closed (Error() says why): the window then gets no notices.
  TNoticeReceiver(const std::string& windowClass, const std::string& dir, THandler handler,
                  QObject* parent = nullptr);
  ~TNoticeReceiver() override;

  bool IsOpen() const { return Open; }
  const std::string& Error() const { return OpenError; }
  const std::string& SocketPath() const { return Mailbox.SocketPath(); }
  // Publishes the window's caption, by which senders choose their receivers.
  void SetCaption(const std::string& caption) { Mailbox.SetCaption(caption); }

private:
  platform::TNoticeMailbox Mailbox;
  THandler Handler;
  bool Open = false;
  std::string OpenError;
  QSocketNotifier* Listener = nullptr;
  std::map<int, QSocketNotifier*> Connections;

  void AcceptConnections();
  void ReadConnection(int fd);
  // Stops watching a connection; its descriptor may be closed already.
  void DropConnection(int fd);
};
