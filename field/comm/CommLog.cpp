/*
 * Keeps the communication log file for the run. One process-wide TCommLogState, reached through
 * State, holds the directory, the path, the open FILE and a pending block, all behind one mutex;
 * the free functions only forward to it. CommLog formats a time-stamped line and hands it to
 * Write. Write opens the file on demand, then either flushes each line or gathers bytes until a
 * block fills.
 */
#include "field/comm/CommLog.h"

#include "platform/Clock.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

constexpr size_t BlockSize = 1024;

class TCommLogState {
public:
  ~TCommLogState() {
    // Process exit: keep the last lines of the run.
    std::lock_guard lock(Mutex);
    CloseLocked();
  }

  void Configure(const std::string& dataDir, bool noBufLog) {
    std::lock_guard lock(Mutex);
    DataDir = dataDir;
    NoBufLog = noBufLog;
  }

  void Open() {
    std::lock_guard lock(Mutex);
    OpenLocked();
  }

  void Close() {
    std::lock_guard lock(Mutex);
    CloseLocked();
  }

  void Write(const std::string& line) {
    std::lock_guard lock(Mutex);
    // Reopens after Close, so a line written between jobs still lands in the same file. If the
    // open fails, the line is dropped.
    OpenLocked();
    if (!File)
      return;
    if (NoBufLog) {
      std::fwrite(line.data(), 1, line.size(), File);
      std::fflush(File);
      return;
    }
    // Bytes go out only when the block reaches 1024. A line may be split across two blocks; the
    // rest waits for later lines or for CloseLocked.
    for (char c : line) {
      Block.push_back(c);
      if (Block.size() == BlockSize)
        WriteBlockLocked();
    }
  }

  std::string FileName() {
    std::lock_guard lock(Mutex);
    return Path;
  }

  void Reset() {
    std::lock_guard lock(Mutex);
    if (File)
      std::fclose(File);
    File = nullptr;
    Block.clear();
    Path.clear();
  }

private:
  void OpenLocked() {
    if (File)
      return;
    // The name is chosen once per run, from the minute of the first open. Later opens after Close
    // append to the same Path until Reset clears it.
    if (Path.empty()) {
      platform::TLocalTime t = platform::LocalTime();
      char name[64];
      std::snprintf(name, sizeof name, "OvraCfg_comm_%04u%02u%02u-%02u%02u.log", t.Year, t.Month, t.Day,
                    t.Hour, t.Minute);
      Path = (std::filesystem::path(DataDir) / name).string();
    }
    File = std::fopen(Path.c_str(), "ab");
    if (!File)
      return;
    std::fseek(File, 0, SEEK_END);
    // Only an empty file gets the three bom bytes, so a reopen does not repeat them.
    if (std::ftell(File) == 0) {
      static const unsigned char bom[] = {0xEF, 0xBB, 0xBF};
      std::fwrite(bom, 1, sizeof bom, File);
    }
    std::fflush(File);
  }

  void CloseLocked() {
    if (!File)
      return;
    if (!NoBufLog)
      WriteBlockLocked();
    std::fclose(File);
    File = nullptr;
  }

  void WriteBlockLocked() {
    if (!Block.empty()) {
      std::fwrite(Block.data(), 1, Block.size(), File);
      std::fflush(File);
    }
    Block.clear();
  }

  std::mutex Mutex;
  std::string DataDir;
  bool NoBufLog = false;
  std::string Path;
  std::FILE* File = nullptr;
  std::vector<char> Block;
};

TCommLogState& State() {
  static TCommLogState state;
  return state;
}

} // namespace

void CommLogConfigure(const std::string& dataDir, bool noBufLog) { State().Configure(dataDir, noBufLog); }

void CommLogOpen() { State().Open(); }

void CommLogClose() { State().Close(); }

void CommLog(const char* format, ...) {
  platform::TLocalTime t = platform::LocalTime();
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%02hu:%02hu:%02hu.%03hu  ", t.Hour, t.Minute, t.Second,
                t.Millisecond);

  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // Measures first on a copy, since one use spends a va_list. The second call writes length
  // characters plus the terminator, which std::string keeps after its size.
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0)
    std::vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);

  State().Write(prefix + message + "\n");
}

std::string CommLogFileName() { return State().FileName(); }

void CommLogReset() { State().Reset(); }
