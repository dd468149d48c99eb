#pragma once
// The version resource of a PE file (VS_VERSIONINFO) read into the TVersionResource that
// GetVersionInfoValue takes its values from, and the provider that plugs this reader into
// the version routines for every file other than the running program.
#include "common/VersionInfo.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Parses the resource's bytes; throws PeFileException when its blocks are damaged. Text
// values whose header counts bytes instead of characters are read as well: the block's
// end bounds them either way.
TVersionResource ParseVersionResource(std::span<const uint8_t> data);

// The version resource (type 16, id 1) of a PE file; nothing when the file cannot be read,
// is not a PE file or has no readable version resource. Never throws.
std::optional<TVersionResource> ReadPeVersionResource(const std::string& path);

// Install one with SetVersionInfoProvider at start-up, before other threads ask for versions.
class TPeVersionInfoProvider : public IVersionInfoProvider {
public:
  std::optional<TVersionResource> ReadVersionResource(const std::string& path) override {
    return ReadPeVersionResource(path);
  }
};
