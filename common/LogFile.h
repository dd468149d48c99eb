#pragma once
// An append-only UTF-8 log file that trims itself. Each entry is stamped with the local time
// ("MM-DD hh:mm:ss  "); its continuation lines are indented under the message. The file is
// opened only while an entry is written, and logging never raises an error to its caller: an
// entry that cannot be written is lost and the file is left as it was.
#include "common/TextFormat.h"

#include <cstdint>
#include <string>

class TLogFile {
public:
  // Creates the file's folder with its missing parents.
  TLogFile(std::string fileName, int32_t maxSize, int32_t keepSize, bool trimEnabled);

  // Appends one entry; when trimming is on and the file was larger than MaxSize before the
  // entry, trims it after the entry.
  void WriteV(std::string_view format, TFormatArgs args) noexcept;

  template <class... A>
  void Write(std::string_view format, const A&... args) noexcept {
    WriteV(format, MakeFormatArgs(args...));
  }

  // When the file is larger than MaxSize, cuts it back to the whole entries within its last
  // KeepSize bytes (none when KeepSize is 0), behind a new byte-order mark. The log is
  // replaced only once the trimmed copy is complete; on any failure it stays as it was.
  void Trim() noexcept;

  std::string FileName;
  // Size in bytes above which the file is trimmed; 0 never trims.
  int32_t MaxSize;
  // How many bytes at the end of the file a trim keeps at most.
  int32_t KeepSize;
  bool TrimEnabled;
};
