#pragma once
// The resource libraries built from tests/support/fixtures by the real mingw tools, and
// helpers to take them apart and damage them.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

inline std::string FixturePath(const std::string& name) { return std::string(OVRA_FIXTURE_DIR "/") + name + ".dll"; }

inline uint32_t GetLe(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | uint8_t(bytes.at(at + i));
  return value;
}

inline void PutLe(std::string& bytes, size_t at, int size, uint64_t value) {
  for (int i = 0; i < size; ++i, value >>= 8)
    bytes.at(at + i) = char(value & 0xFF);
}

// Where the parts of a PE32 file built by the mingw linker lie.
struct TPeLayout {
  size_t PeHeader;        // "PE\0\0"
  size_t OptionalHeader;
  size_t OptionalSize;
  size_t SectionTable;
  size_t SectionCount;
  size_t ResourceDirectory; // entry 2 of the data directories
  size_t ResourceOffset;    // file offset of the resource section's data
  size_t ResourceSize;
  size_t SectionsEnd;       // end of the last section's data in the file


  explicit TPeLayout(const std::string& pe) {
    PeHeader = GetLe(pe, 0x3C, 4);
    SectionCount = GetLe(pe, PeHeader + 6, 2);
    OptionalSize = GetLe(pe, PeHeader + 20, 2);
    OptionalHeader = PeHeader + 24;
    SectionTable = OptionalHeader + OptionalSize;
    ResourceDirectory = OptionalHeader + 96 + 2 * 8;
    uint32_t rva = GetLe(pe, ResourceDirectory, 4);
    SectionsEnd = 0;
    for (size_t i = 0; i < SectionCount; ++i) {
      size_t at = SectionTable + i * 40;
      SectionsEnd = std::max<size_t>(SectionsEnd, GetLe(pe, at + 20, 4) + GetLe(pe, at + 16, 4));
      if (GetLe(pe, at + 12, 4) == rva) {
        ResourceOffset = GetLe(pe, at + 20, 4);
        ResourceSize = GetLe(pe, at + 8, 4);
      }
    }
  }
};

// A file that tests damage one byte or one length at a time without writing it anew.
class TScratchFile {
public:
  TScratchFile(const std::string& path, const std::string& bytes) : Path(path), Bytes(bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
  }
  const std::string& GetPath() const { return Path; }
  void Patch(size_t at, char value) {
    std::fstream file(Path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff(at));
    file.put(value);
  }
  void Restore(size_t at) { Patch(at, Bytes.at(at)); }
  void Truncate(size_t length) { std::filesystem::resize_file(Path, length); }

private:
  std::string Path;
  std::string Bytes;
};
