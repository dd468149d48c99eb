#pragma once
// The updater thread with its two updaters, as far as the main window and the pages use
// them: the state and request fields they read and write, the notice record that running
// programs send each other, and the one thread of the process. The updaters' cycles (checks,
// downloads) are not built yet; their notices are (updates/UpdateNotices.h).
#include "platform/Thread.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// The mutexes every instance of the maker's programs shares (platform/NamedMutex.h): an
// updater that finds its mutex held leaves its request pending for its next pass.
inline constexpr const char* SoftwareUpdatingMutexName = "Ovra software updating";
inline constexpr const char* ExtraComponentUpdatingMutexName = "Ovra extra component updating";

// Where this program's update notices go, fixed before the updater thread starts.
struct TNoticeRoute {
  std::string Dir;         // the mailboxes' folder; "" for platform::NoticeDir()
  std::string OwnMailbox;  // the mailbox of this program's main window; "" when it has none
  std::string VendorName;  // the maker's registry word that the receivers' captions begin with
  unsigned TimeoutMs = 3000; // per receiver
};

class TSoftwareUpdater {
public:
  // The notice sent to the main windows of the running programs (kind 1 from the software
  // updater, kind 2 from the extra-component updater). It travels between processes and
  // between builds of the maker's products: exactly 540 bytes, numbers little-endian, no
  // padding, zero-filled before the fields are set.
  struct TUpdateNotification {
    char16_t ProductName[260];   // NUL-terminated UTF-16: the product the notice is about
    int32_t ProductNumber;       // the product the notice is about
    int32_t SenderProductNumber; // the product of the program that sent it
    int32_t SoftwareState;       // kind 1: the final state, 2 or 4; kind 2: always 0
    int32_t Value;               // kind 1: the cycle's request mode; kind 2: the state, 1 or 2
    int32_t Request;             // kind 1: 0; kind 2: the cycle's request mode
  };

  TSoftwareUpdater(bool enabled, const TNoticeRoute& route) : Enabled(enabled), Route(route) {}

  const bool Enabled;
  // 0 idle, 1 message, 2 check done, 3 working or requested, 4 installer ready, 100 to 200
  // downloading (100 + percent). Written by the updater thread and by the main thread when it
  // posts a request.
  std::atomic<int32_t> State{0};
  // 0 none, 1 periodic, 2 check now, 3 re-scan of the local installer repository only.
  std::atomic<int32_t> RequestMode{0};
  // Bit 0: notify this program's main window; bit 1: the other programs' main windows.
  std::atomic<int32_t> NotifyOptions{0};

  // Sends a kind-1 notice (updater thread); the receivers' answers are ignored.
  void BroadcastNotification(const TUpdateNotification& record, bool toOwnWindow, bool toOtherPrograms) const;

private:
  const TNoticeRoute& Route;
};

using TUpdateNotification = TSoftwareUpdater::TUpdateNotification;
static_assert(sizeof(char16_t) == 2);
static_assert(std::endian::native == std::endian::little, "the notice's numbers are little-endian");
static_assert(std::is_standard_layout_v<TUpdateNotification> && std::is_trivially_copyable_v<TUpdateNotification>);
static_assert(sizeof(TUpdateNotification) == 540);
static_assert(offsetof(TUpdateNotification, ProductNumber) == 520);
static_assert(offsetof(TUpdateNotification, SenderProductNumber) == 524);
static_assert(offsetof(TUpdateNotification, SoftwareState) == 528);
static_assert(offsetof(TUpdateNotification, Value) == 532);
static_assert(offsetof(TUpdateNotification, Request) == 536);

class TExtraCompUpdater {
public:
  TExtraCompUpdater(bool enabled, const TNoticeRoute& route) : Enabled(enabled), Route(route) {}

  const bool Enabled;
  // 0 no result yet, 1 the firmware packages are up to date, 2 new firmware was installed
  // (a restart is advised), 4 and 5 failures. Written only on the main thread.
  std::atomic<int32_t> State{0};

  // Sends a kind-2 notice (updater thread); the receivers' answers are ignored.
  void BroadcastNotification(const TUpdateNotification& record, bool toOwnWindow, bool toOtherPrograms) const;

private:
  const TNoticeRoute& Route;
};

class TAppUpdaterThread : public platform::TThread {
public:
  TAppUpdaterThread(bool softwareUpdaterOn, bool extraCompUpdaterOn)
      : SoftwareUpdater(softwareUpdaterOn, NoticeRoute), ExtraCompUpdater(extraCompUpdaterOn, NoticeRoute) {}
  ~TAppUpdaterThread() override;

  // Set by the main window before it starts the thread; read-only while the thread runs.
  TNoticeRoute NoticeRoute;
  TSoftwareUpdater SoftwareUpdater;
  TExtraCompUpdater ExtraCompUpdater; // also when switched off: its state then stays 0

protected:
  void Execute() override;
};

// The one updater thread of the process, created by the first call with its flags (later
// calls ignore theirs), not started; the caller starts it. It is freed at program exit.
TAppUpdaterThread& GetAppUpdaterThread(bool softwareUpdaterOn, bool extraCompUpdaterOn);
