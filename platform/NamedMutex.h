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

// The per-user folder for locks and sockets, created (0700) when missing.
std::string RuntimeDir();

} // namespace platform
