/*
 * Locates resources in a PE file by reading it with pread. The constructor reads the DOS, COFF and
 * optional headers and the section table, keeping each section's virtual address, mapped size and
 * file offset. ReadRva turns a relative virtual address into a file read through that table. Find
 * walks the three-level resource directory with FindEntry to return a resource's bytes. Every read
 * is checked against the file size, and a malformed structure throws PeFileException through
 * Damaged.
 */
#include "common/PeResources.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both flags are the same high bit, read in different words of an entry: in the data word it marks
// a subdirectory, in the name word a named entry.
constexpr uint32_t SubdirectoryFlag = 0x80000000;
constexpr uint32_t NamedEntryFlag = 0x80000000;
constexpr size_t DosHeaderSize = 64;
constexpr size_t CoffHeaderSize = 24; // "PE\0\0" and the file header
constexpr size_t SectionHeaderSize = 40;
constexpr size_t DirectoryHeaderSize = 16;
constexpr size_t DirectoryEntrySize = 8;
constexpr size_t DataEntrySize = 16;
constexpr uint32_t ResourceDirectoryIndex = 2;

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

} // namespace

TPeResources::TPeResources(const std::string& path) : Path(path) {
  Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0)
    throw PeFileException("Cannot open " + path + ": " + platform::SystemErrorText(errno));
  try {
    struct stat st {};
    if (fstat(Fd, &st) != 0)
      throw PeFileException("Cannot read " + path + ": " + platform::SystemErrorText(errno));
    if (!S_ISREG(st.st_mode))
      throw PeFileException(path + " is not a file");
    FileSize = uint64_t(st.st_size);
    ReadHeaders();
  } catch (...) {
    ::close(Fd);
    // The descriptor was closed just before, because the destructor does not run for an object
    // whose constructor throws.
    throw;
  }
}

TPeResources::~TPeResources() { ::close(Fd); }

void TPeResources::ReadHeaders() {
  if (FileSize < DosHeaderSize)
    Damaged("too short for a PE file");
  std::vector<uint8_t> dos = ReadAt(0, DosHeaderSize);
  if (dos[0] != 'M' || dos[1] != 'Z')
    Damaged("no MZ signature");
  // The 32-bit value at 0x3C is the file offset of the PE signature; ReadAt checks it against the
  // file size.
  uint64_t peOffset = Le32(dos, 0x3C);

  std::vector<uint8_t> coff = ReadAt(peOffset, CoffHeaderSize);
  if (coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0)
    Damaged("no PE signature");
  uint16_t sectionCount = Le16(coff, 6);
  uint16_t optionalSize = Le16(coff, 20);

  // The data directories sit at a different place in the two optional-header layouts.
  std::vector<uint8_t> optional = ReadAt(peOffset + CoffHeaderSize, optionalSize);
  if (optionalSize < 2)
    Damaged("no optional header");
  size_t countAt, directoriesAt;
  switch (Le16(optional, 0)) {
  case 0x10B: countAt = 92; directoriesAt = 96; break;   // PE32
  case 0x20B: countAt = 108; directoriesAt = 112; break; // PE32+
  default: Damaged("unknown optional header");
  }
  if (optionalSize < directoriesAt)
    Damaged("optional header too short");
  uint32_t directoryCount = Le32(optional, countAt);
  // Each directory entry is 8 bytes, RVA then size, and the resource entry is the third. For PE32
  // it sits at 112, which needs an optional header of at least 120 bytes. A size of 0 leaves the
  // resource RVA untaken.
  size_t resourceAt = directoriesAt + ResourceDirectoryIndex * 8;
  if (directoryCount > ResourceDirectoryIndex && resourceAt + 8 <= optionalSize && Le32(optional, resourceAt + 4) != 0)
    ResourceRva = Le32(optional, resourceAt);

  std::vector<uint8_t> table =
      ReadAt(peOffset + CoffHeaderSize + optionalSize, uint64_t(sectionCount) * SectionHeaderSize);
  for (size_t i = 0; i < sectionCount; ++i) {
    size_t at = i * SectionHeaderSize;
    uint32_t virtualSize = Le32(table, at + 8);
    uint32_t rawSize = Le32(table, at + 16);
    uint32_t rawOffset = Le32(table, at + 20);
    if (uint64_t(rawOffset) + rawSize > FileSize)
      Damaged("section data beyond the end of the file");
    // Beyond its virtual size a section's raw bytes are padding that is never mapped.
    uint32_t mapped = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
    Sections.push_back({Le32(table, at + 12), mapped, rawOffset});
  }
  if (ResourceRva != 0)
    ReadRva(ResourceRva, DirectoryHeaderSize);
}

std::vector<uint8_t> TPeResources::ReadAt(uint64_t offset, uint64_t size) const {
  // Written as a subtraction so that a huge offset plus size cannot wrap past the check.
  if (offset > FileSize || size > FileSize - offset)
    Damaged("data beyond the end of the file");
  std::vector<uint8_t> bytes(size);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(Fd, bytes.data() + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw PeFileException("Cannot read " + Path + ": " + platform::SystemErrorText(errno));
    if (n == 0)
      Damaged("the file got shorter while it was read");
    done += size_t(n);
  }
  return bytes;
}

std::vector<uint8_t> TPeResources::ReadRva(uint64_t rva, uint64_t size) const {
  for (const TSection& s : Sections) {
    if (rva < s.VirtualAddress || rva - s.VirtualAddress >= s.MappedSize)
      continue;
    uint64_t inSection = rva - s.VirtualAddress;
    if (size > s.MappedSize - inSection)
      Damaged("resource data runs past the end of its section");
    return ReadAt(s.RawOffset + inSection, size);
  }
  Damaged("resource data outside the file's sections");
}

std::optional<uint32_t> TPeResources::FindEntry(uint32_t directoryOffset, std::optional<uint16_t> id) const {
  uint64_t directory = uint64_t(ResourceRva) + directoryOffset;
  std::vector<uint8_t> header = ReadRva(directory, DirectoryHeaderSize);
  // Named entries and id entries are counted separately, at offsets 12 and 14. All of them follow
  // the header, and the loop scans them all.
  uint32_t count = uint32_t(Le16(header, 12)) + Le16(header, 14);
  std::vector<uint8_t> entries = ReadRva(directory + DirectoryHeaderSize, uint64_t(count) * DirectoryEntrySize);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t name = Le32(entries, i * DirectoryEntrySize);
    uint32_t data = Le32(entries, i * DirectoryEntrySize + 4);
    // With no id the first entry matches, which is how the language level takes whichever language
    // comes first; otherwise only an id entry equal to the id matches.
    if (!id || ((name & NamedEntryFlag) == 0 && name == *id))
      return data;
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> TPeResources::Find(TPeResourceType type, uint16_t id) const {
  if (ResourceRva == 0)
    return std::nullopt;
  // Three levels: type, id, language; the first two lead to directories, the last to data.
  std::optional<uint32_t> entry = FindEntry(0, uint16_t(type));
  // The id level searches for the resource's id; the language level passes no key.
  for (std::optional<uint16_t> key : {std::optional<uint16_t>(id), std::optional<uint16_t>()}) {
    if (!entry)
      return std::nullopt;
    if ((*entry & SubdirectoryFlag) == 0)
      Damaged("resource directory entry without its directory");
    entry = FindEntry(*entry & ~SubdirectoryFlag, key);
  }
  if (!entry)
    return std::nullopt;
  if (*entry & SubdirectoryFlag)
    Damaged("resource language entry without data");
  std::vector<uint8_t> dataEntry = ReadRva(uint64_t(ResourceRva) + *entry, DataEntrySize);
  // The data entry holds the data's RVA and its size. Unlike directory offsets, that RVA is not
  // relative to the resource directory.
  return ReadRva(Le32(dataEntry, 0), Le32(dataEntry, 4));
}

void TPeResources::Damaged(const std::string& what) const {
  throw PeFileException(Path + ": damaged or not a PE file (" + what + ")");
}
