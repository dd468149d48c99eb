/*
 * Builds zero-filled update records and sends them as raw bytes to main-window mailboxes found in
 * a folder, choosing targets by the vendor prefix of their cut caption and by whether their socket
 * is the caller's own mailbox.
 */
#include "updates/UpdateNotices.h"

#include "common/Unicode.h"
#include "platform/NoticeChannel.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t CaptionLimit = 260; // characters of a caption that are compared

} // namespace

TUpdateNotification MakeUpdateNotification(const std::string& productName, int32_t productNumber,
                                           int32_t senderProductNumber, int32_t softwareState, int32_t value,
                                           int32_t request) {
  TUpdateNotification record;
  // Zeroing first leaves the unused name units and any padding at zero, since the whole struct is
  // sent byte for byte.
  std::memset(&record, 0, sizeof record);
  const std::u16string name = Utf8ToUtf16(productName);
  // Counts UTF-16 units and keeps the last array slot for the zero terminator.
  const size_t units = std::min(name.size(), std::size(record.ProductName) - 1);
  std::copy_n(name.begin(), units, record.ProductName);
  record.ProductNumber = productNumber;
  record.SenderProductNumber = senderProductNumber;
  record.SoftwareState = softwareState;
  record.Value = value;
  record.Request = request;
  return record;
}

std::vector<std::string> BroadcastUpdateNotification(const TNoticeRoute& route, uint32_t kind,
                                                     const TUpdateNotification& record, bool toOwnWindow,
                                                     bool toOtherPrograms,
                                                     const std::function<void(const std::string&)>& afterSend) {
  std::vector<std::string> sentTo;
  if (!toOwnWindow && !toOtherPrograms)
    return sentTo;
  // An empty route folder falls back to the platform's default folder.
  const std::string dir = route.Dir.empty() ? platform::NoticeDir() : route.Dir;
  for (const platform::TNoticeTarget& target : platform::FindNoticeTargets(MainWindowClass, dir)) {
    const std::string caption(Utf8Prefix(target.Caption, CaptionLimit));
    if (!caption.starts_with(route.VendorName))
      continue;
    // With no own mailbox set, every target counts as another program's.
    const bool own = !route.OwnMailbox.empty() && target.SocketPath == route.OwnMailbox;
    if (own ? !toOwnWindow : !toOtherPrograms)
      continue;
    // The send result is not checked, so the caption is recorded either way.
    platform::SendNotice(target.SocketPath, kind, &record, sizeof record, route.TimeoutMs);
    if (afterSend)
      afterSend(caption);
    sentTo.push_back(caption);
  }
  return sentTo;
}
