#pragma once
// What the updaters' tests share: the product of the configuration record and the route of
// the notices, both in a temporary folder.
#include "shellcore/GlobalRecords.h"
#include "tests/support/TempDir.h"
#include "updates/SoftwareUpdater.h"

#include <filesystem>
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

} // namespace testsupport
