#pragma once
// Update notices between the running programs of the maker. Each main window has a mailbox
// (platform/NoticeChannel.h) of the window class "TMainForm" with its caption beside it; the
// updater thread sends its notice to the main windows whose caption begins with the maker's
// registry word: its own program's and the others', as the caller asks. A receiver that does
// not answer in time is skipped, so a broadcast never waits longer than the time-out per
// receiver, also while the own main window waits for the updater thread to end.
#include "updates/AppUpdtr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The class that every main window of the maker's programs has; senders find them by it.
inline constexpr const char* MainWindowClass = "TMainForm";

// Kinds of notice.
inline constexpr uint32_t NoticeKindSoftware = 1;
inline constexpr uint32_t NoticeKindExtraComponents = 2;

// A record with every byte zero but the fields given; a product name of 260 characters or
// more is cut to 259, so that the field keeps its terminating zero.
TUpdateNotification MakeUpdateNotification(const std::string& productName, int32_t productNumber,
                                           int32_t senderProductNumber, int32_t softwareState, int32_t value,
                                           int32_t request);

// Sends the record to each main window of the route's folder whose caption begins with the
// route's vendor word (every caption when the word is empty): to the own window only when
// toOwnWindow, to the others only when toOtherPrograms. Returns the captions of the windows
// it was sent to, in the order of sending, whether or not they answered in time; afterSend,
// when given, runs with each of them right after its send.
std::vector<std::string> BroadcastUpdateNotification(const TNoticeRoute& route, uint32_t kind,
                                                     const TUpdateNotification& record, bool toOwnWindow,
                                                     bool toOtherPrograms,
                                                     const std::function<void(const std::string&)>& afterSend = {});
