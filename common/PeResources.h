#pragma once
// Reader of the resources of a Windows PE file (PE32 or PE32+), opened as data: nothing of
// the file runs and only the bytes asked for are read. The file comes from outside (the
// resource library, downloaded installers), so every offset and size it holds is checked
// against the file before it is used: a damaged or hostile file gives a PeFileException
// with a message, never a read outside the file.
#include "common/FmtException.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class PeFileException : public FmtException {
public:
  explicit PeFileException(const std::string& message) : FmtException("%s", message) {}
};

// Resource types with an integer id (the Windows RT_ values).
enum class TPeResourceType : uint16_t { String = 6, RcData = 10, Version = 16 };

class TPeResources {
public:
  // Opens the file and checks its headers and section table.
  explicit TPeResources(const std::string& path);
  ~TPeResources();
  TPeResources(const TPeResources&) = delete;
  TPeResources& operator=(const TPeResources&) = delete;

  const std::string& GetPath() const { return Path; }

  // The bytes of the resource with that type and integer id, in the first language the file
  // lists for it; nullopt when the file has no such resource. A directory or entry that
  // leads outside the file throws.
  std::optional<std::vector<uint8_t>> Find(TPeResourceType type, uint16_t id) const;

private:
  struct TSection {
    uint32_t VirtualAddress;
    uint32_t MappedSize; // bytes of the section that come from the file
    uint32_t RawOffset;
  };

  std::string Path;
  int Fd = -1;
  uint64_t FileSize = 0;
  std::vector<TSection> Sections;
  uint32_t ResourceRva = 0; // 0: the file has no resources

  void ReadHeaders();
  std::vector<uint8_t> ReadAt(uint64_t offset, uint64_t size) const;
  std::vector<uint8_t> ReadRva(uint64_t rva, uint64_t size) const;
  // The data field of the directory entry with that id, or of the first entry when no id is
  // given; nullopt when there is none.
  std::optional<uint32_t> FindEntry(uint32_t directoryOffset, std::optional<uint16_t> id) const;
  [[noreturn]] void Damaged(const std::string& what) const;
};
