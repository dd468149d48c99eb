#pragma once
// Reading entries of a zip archive (firmware packages) over minizip. Entries with the
// traditional encryption are read raw and decrypted here, since the system's minizip refuses
// passwords; every entry read is checked against its CRC-32. Sizes are bounded by the caller,
// so a damaged or hostile archive cannot make us allocate without limit.
#include <cstdint>
#include <memory>
#include <string>

class TZipArchive {
public:
  struct TEntryInfo {
    std::string Name;
    uint32_t Flags = 0;
    uint32_t Method = 0;
    uint32_t Crc = 0;
    uint32_t DosDate = 0;
    uint64_t CompressedSize = 0;
    uint64_t UncompressedSize = 0;
    bool Encrypted() const { return Flags & 1; }
  };

  enum class TReadResult {
    Ok,
    OpenFailed,    // the entry could not be opened (no entry, unknown method, wrong password)
    ReadFailed,    // the data is damaged or shorter than announced
    CrcMismatch,   // the data does not match its CRC-32
    TooLarge,      // the entry is larger than the caller allows
  };

  // nullptr when the file cannot be opened as an archive.
  static std::unique_ptr<TZipArchive> Open(const std::string& path);
  ~TZipArchive();
  TZipArchive(const TZipArchive&) = delete;
  TZipArchive& operator=(const TZipArchive&) = delete;

  // Makes the entry of that name current, ignoring letter case; false when there is none.
  bool Locate(const std::string& name);
  // The current entry's information; false when it cannot be read.
  bool CurrentInfo(TEntryInfo& info);
  // Reads the current entry whole. With a password, an encrypted entry is decrypted; an entry
  // that is not encrypted is read as it is.
  TReadResult ReadCurrent(std::string& bytes, const std::string& password, size_t maxSize);

private:
  explicit TZipArchive(void* handle) : Handle(handle) {}
  TReadResult ReadPlain(const TEntryInfo& info, std::string& bytes, size_t maxSize);
  TReadResult ReadEncrypted(const TEntryInfo& info, const std::string& password, std::string& bytes,
                            size_t maxSize);
  void* Handle;
};
