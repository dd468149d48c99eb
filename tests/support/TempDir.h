#pragma once
// A fresh folder under the system's temporary folder, removed with its contents at the end.
#include <filesystem>
#include <string>

namespace testsupport {

class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return Dir; }
  std::string operator/(const std::string& name) const { return (Dir / name).string(); }

private:
  std::filesystem::path Dir;
};

// The whole content of a file as bytes in a string ("" when it cannot be read).
std::string ReadFileBytes(const std::filesystem::path& path);
// Writes a file, creating its folders.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace testsupport
