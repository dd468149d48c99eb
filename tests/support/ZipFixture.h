#pragma once
// Builds zip archives for tests with minizip's writer: plain entries, deflated or stored, and
// entries with the traditional encryption (encrypted by our own routine and written raw).
#include <string>
#include <vector>

namespace testsupport {

struct TZipEntry {
  std::string Name;
  std::string Bytes;
  bool Deflate = true;
  std::string Password; // empty: not encrypted
};

// Throws std::runtime_error when the archive cannot be written.
void WriteZip(const std::string& path, const std::vector<TZipEntry>& entries);

} // namespace testsupport
