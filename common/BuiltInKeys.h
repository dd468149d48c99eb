#pragma once
// The keys the devices and packages expect, kept in one settings record instead of being
// spread through the code as constants. Each starts at the value the devices and packages
// use; start-up may replace them from the machine settings. They are never logged.
#include <string>

struct TBuiltInKeys {
  // Password of the traditional zip encryption of firmware packages.
  std::string PackagePassword = "QPL7";
  // Access codes of the protected session levels, 4 single-byte characters each: "factory"
  // of the modules and "private" of the interface. The communication log masks them.
  std::string FactoryAccessCode = "TB63";
  std::string PrivateAccessCode = "KM47";
};

// The process-wide record; set on the main thread at start-up, read-only afterwards.
TBuiltInKeys& BuiltInKeys();
