/*
 * Works out the program's standard folders from the XDG environment variables, the user-dirs.dirs
 * file and $HOME, and the executable's own path from /proc/self/exe. Each folder function tries
 * its sources in order and returns the first absolute path it finds, else a fixed default.
 */
#include "platform/KnownFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform {
namespace fs = std::filesystem;
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable reads as "", so callers test for emptiness rather than null.
  return value ? value : "";
}

std::string Home() { return Env("HOME"); }

// XDG_DOCUMENTS_DIR="$HOME/Documents" as the user-dirs file writes it.
std::string DocumentsFromUserDirs() {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() && !Home().empty())
    config = Home() + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  const std::string key = "XDG_DOCUMENTS_DIR=";
  for (std::string line; std::getline(in, line);) {
    // rfind(key, 0) is a prefix test, and the first line starting with the key decides.
    if (line.rfind(key, 0) != 0)
      continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Example: "$HOME/Documents" becomes Home() + "/Documents", because substr(5) drops the five
    // characters of "$HOME".
    if (value.rfind("$HOME", 0) == 0)
      value = Home() + value.substr(5);
    // A relative value, or one left relative because HOME is empty, gives "" so that DocumentsDir
    // falls back.
    return value.empty() || value.front() != '/' ? std::string() : value;
  }
  return {};
}

} // namespace

std::string LocalAppDataDir() {
  if (std::string xdg = Env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/')
    return xdg;
  return Home().empty() ? std::string() : Home() + "/.local/share";
}

std::string DocumentsDir() {
  if (std::string xdg = Env("XDG_DOCUMENTS_DIR"); !xdg.empty() && xdg.front() == '/')
    return xdg;
  if (std::string fromFile = DocumentsFromUserDirs(); !fromFile.empty())
    return fromFile;
  return Home().empty() ? std::string() : Home() + "/Documents";
}

std::string CommonAppDataDir() {
  std::string dirs = Env("XDG_DATA_DIRS");
  // With no ':' find gives npos and substr takes the whole value: "/usr/share:/opt/share" gives
  // "/usr/share".
  std::string first = dirs.substr(0, dirs.find(':'));
  return !first.empty() && first.front() == '/' ? first : "/usr/local/share";
}

std::string ProgramDir() {
  std::error_code ec;
  // /proc/self/exe is a symbolic link to the running executable; on failure the caller gets ""
  // instead of an exception.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

std::string ProgramFileName() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.filename().string();
}

} // namespace platform
