/*
 * Makes and removes temporary test folders, and reads or writes whole files as raw bytes. The
 * constructor creates a uniquely named folder through mkdtemp, and the destructor deletes it with
 * everything inside.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

TTempDir::TTempDir() {
  // mkdtemp fills in the trailing XXXXXX in place, so the pattern is kept in a string whose buffer
  // it can rewrite.
  std::string pattern = (std::filesystem::temp_directory_path() / "ovra-test-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  Dir = pattern;
}

TTempDir::~TTempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(Dir, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

} // namespace testsupport
