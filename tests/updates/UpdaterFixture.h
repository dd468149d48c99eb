#pragma once
// What the updaters' tests share: the update service's HTTPS double, the product of the
// configuration record, the fake clock and the route of the notices, in a temporary folder.
#include "platform/NoticeChannel.h"
#include "shellcore/GlobalRecords.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateServiceDouble.h"
#include "updates/AppUpdtr.h"
#include "updates/SoftwareUpdater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace testsupport {

inline constexpr int32_t UpdaterTestProduct = 7;

// The maker "Ovra", the product "OvraCfg" of that version, its data folder in the folder.
inline void FillUpdaterConfig(global::TConfig& config, const TTempDir& dir, const std::string& version) {
  config.VendorName = "Ovra";
  config.PublisherName = "Ovra Energy Systems";
  config.ProductName = "OvraCfg";
  config.ProductNumber = UpdaterTestProduct;
  config.ServiceProductName = "OvraCfg";
  config.ProductVersion = version;
  config.RegistryKey = "OvraCfg";
  config.AppDataDir = dir / "data";
}

// The mailboxes' folder "notices" in the folder (mode 0700), receivers of the maker "Ovra".
inline void PrepareNoticeRoute(TNoticeRoute& route, const TTempDir& dir) {
  route.Dir = dir / "notices";
  std::filesystem::create_directories(route.Dir);
  std::filesystem::permissions(route.Dir, std::filesystem::perms::owner_all);
  route.VendorName = "Ovra";
}

// A test of an updater: one service double for the suite, everything else for each test.
class TUpdaterTest : public testing::Test {
protected:
  static void SetUpTestSuite() { Service = std::make_unique<TUpdateServiceDouble>(); }
  static void TearDownTestSuite() { Service.reset(); }

  inline static std::unique_ptr<TUpdateServiceDouble> Service;
  TTempDir Dir;
  global::TConfig Config;
  TProcessWideGuard<global::TConfig> ConfigGuard{Config};
  TFakeClock Clock;
  TClockGuard ClockGuard{Clock};
  TNoticeRoute Route;
};

// Starts the updater thread on a clock whose sleeps pass quickly, and stops it as the main
// window does when it closes once the service holds the thread's first request; how long the
// stop took.
inline std::chrono::steady_clock::duration StopWhileTheServiceHoldsARequest(TAppUpdaterThread& thread,
                                                                           const TUpdateServiceDouble& service) {
  TFakeClock quiet(false);
  TClockGuard guard(quiet);
  thread.Start();
  EXPECT_TRUE(service.WaitForARequest());
  const auto asked = std::chrono::steady_clock::now();
  thread.Terminate();
  thread.WaitFor();
  return std::chrono::steady_clock::now() - asked;
}

// Checks a notice of the kind about the own product, sent by it, with the given values.
inline void ExpectOwnNotice(const platform::TNotice& notice, uint32_t kind, int32_t softwareState, int32_t value,
                            int32_t request) {
  EXPECT_EQ(notice.Kind, kind);
  ASSERT_EQ(notice.Data.size(), sizeof(TUpdateNotification));
  TUpdateNotification record;
  std::memcpy(&record, notice.Data.data(), sizeof record);
  EXPECT_EQ(std::u16string(record.ProductName), u"OvraCfg");
  EXPECT_EQ(record.ProductNumber, UpdaterTestProduct);
  EXPECT_EQ(record.SenderProductNumber, UpdaterTestProduct);
  EXPECT_EQ(record.SoftwareState, softwareState);
  EXPECT_EQ(record.Value, value);
  EXPECT_EQ(record.Request, request);
}

} // namespace testsupport
