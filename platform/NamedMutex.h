#pragma once
// A mutex shared by every instance of the program on the machine, by name: an exclusive
// lock on a file named after the mutex in the user's runtime folder ($XDG_RUNTIME_DIR, else
// /tmp/ovra-<uid>). The lock goes with the process, so a crashed holder never blocks others.
#include <string>

namespace platform {

class TNamedMutex {
public:
  explicit TNamedMutex(const std::string& name);
  ~TNamedMutex();
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  // Takes the mutex without waiting; false when another holder has it (or on an error).
  bool TryLock();
  void Unlock();
  bool Locked() const { return Fd >= 0; }

  // The lock file of a mutex name.
  static std::string LockFilePath(const std::string& name);

private:
  std::string Path;
  int Fd = -1;
};

// The per-user folder for locks and sockets: $XDG_RUNTIME_DIR, else the folder that
// PrivateFolderOrFallback gives for /tmp/ovra-<uid> (chosen once per process).
std::string RuntimeDir();

// Whether the path is a folder of our own that nobody else can write into: a directory
// itself (not a symbolic link), owned by the process's user, mode 0700.
bool IsPrivateFolder(const std::string& path);

// The folder at the path, created with mode 0700 when missing, when it is private
// (IsPrivateFolder). Anyone can make a folder of that name in /tmp first, to hold our locks
// or to put sockets of theirs in it; such a folder is not used: a fresh private folder
// "<path>-XXXXXX" is made instead (mkdtemp) and a debug line says why. Then the locks and
// mailboxes of this process are not seen by the other running programs. "" when no private
// folder can be made.
std::string PrivateFolderOrFallback(const std::string& path);

} // namespace platform
