#pragma once
// The tests an installer of the local repository must pass, in order; the first it fails is
// the reason it is purged (TSoftwareUpdater::CheckLocalRepository).
//
// Installers are the files whose names end in ".exe" (Windows installers, their values in
// the PE version resource) or ".run" (Linux installers, their values in the trailer of
// common/InstallerVersion.h).
#include "common/SwVersion.h"

#include <cstdint>
#include <filesystem>
#include <string>

class TRepositoryIndex;

// What the check reads of an installer file; empty for a file that is not a regular file
// (a symbolic link is never followed). ReadError says why a regular file could not be read
// (opened); its values are then empty too.
struct TInstallerFacts {
  std::string InternalName;
  TSwVersion Version;
  std::string ReadError;
};
TInstallerFacts ReadInstallerFacts(const std::filesystem::path& path);

// The reason whose file is kept: a digest that cannot be computed says nothing about the file
// (the digest library may be missing, the file may be held), so it is skipped for this check
// and tested again by the next. So is a file that cannot be read at all (ReadError): its
// empty values say nothing about it either.
inline constexpr int32_t HashUnavailableReason = 5;

// 0 when the installer passes every test, else 1 unmatched internal name, 2 outdated version,
// 3 unindexed file, 4 index does not contain hash, 5 unable to calculate file hash (why, in
// hashError), 6 file is corrupted. The MD5 is computed only for a file that passed the first
// four.
int32_t InstallerPurgeReason(const TInstallerFacts& facts, const std::string& expectedInternalName,
                             const TSwVersion& runningVersion, const TRepositoryIndex& index,
                             const std::filesystem::path& path, std::string& hashError);
// The log text of a reason ("" for 0).
const char* PurgeReasonText(int32_t reason);
bool IsInstallerFileName(const std::string& name);
