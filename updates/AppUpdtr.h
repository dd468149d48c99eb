#pragma once
// The updater thread with its two updaters, as far as the main window and the pages use
// them: the state and request fields they read and write, the notice record that running
// programs send each other, and the one thread of the process. The updaters' work (checks,
// downloads, notices) is not built yet.
#include "platform/Thread.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

class TSoftwareUpdater {
public:
  // The notice sent to the main windows of the running programs (kind 1 from the software
  // updater, kind 2 from the extra-component updater): exactly 540 bytes, numbers
  // little-endian.
  struct TUpdateNotification {
    char16_t ClientName[260];      // NUL-terminated UTF-16: the sender's client name
    int32_t SubjectProductNumber;  // the product the notice is about
    int32_t SenderProductNumber;   // the product of the program that sent it
    int32_t SwUpdateState;         // 0 in extra-component notices
    int32_t ExUpdateState;
    int32_t Reserved;              // not read by the main window
  };

  explicit TSoftwareUpdater(bool enabled) : Enabled(enabled) {}

  const bool Enabled;
  // 0 idle, 1 message, 2 check done, 3 working or requested, 4 installer ready, 100 to 200
  // downloading (100 + percent). Written by the updater thread and by the main thread when it
  // posts a request.
  std::atomic<int32_t> State{0};
  // 0 none, 1 periodic, 2 check now, 3 re-scan of the local installer repository only.
  std::atomic<int32_t> RequestMode{0};
  // Bit 0: notify this program's main window; bit 1: the other programs' main windows.
  std::atomic<int32_t> NotifyOptions{0};
};

using TUpdateNotification = TSoftwareUpdater::TUpdateNotification;
static_assert(sizeof(char16_t) == 2);
static_assert(std::endian::native == std::endian::little, "the notice's numbers are little-endian");
static_assert(std::is_standard_layout_v<TUpdateNotification> && std::is_trivially_copyable_v<TUpdateNotification>);
static_assert(sizeof(TUpdateNotification) == 540);
static_assert(offsetof(TUpdateNotification, SubjectProductNumber) == 520);
static_assert(offsetof(TUpdateNotification, SenderProductNumber) == 524);
static_assert(offsetof(TUpdateNotification, SwUpdateState) == 528);
static_assert(offsetof(TUpdateNotification, ExUpdateState) == 532);
static_assert(offsetof(TUpdateNotification, Reserved) == 536);

class TExtraCompUpdater {
public:
  explicit TExtraCompUpdater(bool enabled) : Enabled(enabled) {}

  const bool Enabled;
  // 0 no result yet, 1 the firmware packages are up to date, 2 new firmware was installed
  // (a restart is advised), 4 and 5 failures. Written only on the main thread.
  std::atomic<int32_t> State{0};
};

class TAppUpdaterThread : public platform::TThread {
public:
  TAppUpdaterThread(bool softwareUpdaterOn, bool extraCompUpdaterOn)
      : SoftwareUpdater(softwareUpdaterOn), ExtraCompUpdater(extraCompUpdaterOn) {}
  ~TAppUpdaterThread() override;

  TSoftwareUpdater SoftwareUpdater;
  TExtraCompUpdater ExtraCompUpdater; // also when switched off: its state then stays 0

protected:
  void Execute() override;
};

// The one updater thread of the process, created by the first call with its flags (later
// calls ignore theirs), not started; the caller starts it. It is freed at program exit.
TAppUpdaterThread& GetAppUpdaterThread(bool softwareUpdaterOn, bool extraCompUpdaterOn);
