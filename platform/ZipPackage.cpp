/*
 * Moves a package between zip bytes and an ordered list of named parts through minizip, whose file
 * callbacks here work on an in-memory string. FromBytes walks the archive's directory, skips
 * folder entries and checks both size limits before it allocates a part. ToBytes deflates the
 * parts into a new stream in list order. Lookup is linear by exact name, and Put keeps names
 * unique by replacing in place.
 */
#include "platform/ZipPackage.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// A zip archive in a string, as the stream minizip reads from or writes to.
struct TMemoryStream {
  std::string Bytes;
  uint64_t Position = 0;
};

// Returns the opaque pointer, which MemoryFunctions sets to the stream, so later callbacks get the
// stream as their `stream` argument; the name passed to open is ignored.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buffer, uLong size) {
  auto& s = *static_cast<TMemoryStream*>(stream);
  if (s.Position >= s.Bytes.size())
    return 0;
  // Reads stop at the end of the string: with 10 bytes, position 8 and a request of 4, n is 2.
  uLong n = static_cast<uLong>(std::min<uint64_t>(size, s.Bytes.size() - s.Position));
  std::memcpy(buffer, s.Bytes.data() + s.Position, n);
  s.Position += n;
  return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf stream, const void* buffer, uLong size) {
  auto& s = *static_cast<TMemoryStream*>(stream);
  if (s.Position + size > s.Bytes.size())
    s.Bytes.resize(s.Position + size);
  std::memcpy(s.Bytes.data() + s.Position, buffer, size);
  s.Position += size;
  return size;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<TMemoryStream*>(stream)->Position; }

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto& s = *static_cast<TMemoryStream*>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? s.Position : s.Bytes.size();
  // A seek past the end fails with -1 instead of extending the string; a seek exactly to the end
  // succeeds.
  if (base + offset > s.Bytes.size())
    return -1;
  s.Position = base + offset;
  return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

zlib_filefunc64_def MemoryFunctions(TMemoryStream& stream) {
  return {MemOpen, MemRead, MemWrite, MemTell, MemSeek, MemClose, MemError, &stream};
}

// Reads the current entry whole; minizip checks its CRC-32 when it is closed.
std::string ReadCurrentPart(unzFile zip, const std::string& name, uint64_t size) {
  if (size > TZipPackage::MaxPartSize)
    throw TPackageError("Part " + name + " is too large");
  if (unzOpenCurrentFile(zip) != UNZ_OK)
    throw TPackageError("Cannot open part " + name);
  std::string bytes(size, '\0');
  int read = size == 0 ? 0 : unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(size));
  char extra;
  // After the declared size, one more read must return 0, so a short read or data that runs past
  // the directory's size counts as damaged.
  bool complete = read == static_cast<int>(size) && unzReadCurrentFile(zip, &extra, 1) == 0;
  if (unzCloseCurrentFile(zip) != UNZ_OK || !complete)
    throw TPackageError("Part " + name + " is damaged");
  return bytes;
}

} // namespace

TZipPackage TZipPackage::FromBytes(std::string_view bytes) {
  TMemoryStream stream{std::string(bytes), 0};
  zlib_filefunc64_def functions = MemoryFunctions(stream);
  unzFile zip = unzOpen2_64("package", &functions);
  if (!zip)
    throw TPackageError("Not a zip archive");
  TZipPackage package;
  try {
    size_t total = 0;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
      unz_file_info64 info{};
      char name[1024];
      if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        throw TPackageError("Cannot read the archive's directory");
      std::string partName = name;
      if (!partName.empty() && partName.back() == '/')
        continue; // a folder entry
      // The sum of declared sizes is checked before the part is allocated: four parts of 64 MiB
      // reach exactly 256 MiB and pass, and any later nonempty part fails.
      total += info.uncompressed_size;
      if (total > MaxTotalSize)
        throw TPackageError("Archive is too large");
      package.Put(partName, ReadCurrentPart(zip, partName, info.uncompressed_size));
    }
  } catch (...) {
    unzClose(zip);
    throw;
  }
  unzClose(zip);
  // An archive that holds only folder entries counts as empty too.
  if (package.Parts.empty())
    throw TPackageError("Empty zip archive");
  return package;
}

std::string TZipPackage::ToBytes() const {
  TMemoryStream stream;
  zlib_filefunc64_def functions = MemoryFunctions(stream);
  zipFile zip = zipOpen2_64("package", APPEND_STATUS_CREATE, nullptr, &functions);
  if (!zip)
    throw TPackageError("Cannot create a zip archive");
  bool ok = true;
  for (const TPart& part : Parts) {
    zip_fileinfo info{};
    info.dosDate = 0x00210000; // 1980-01-01: the parts carry no time of their own
    // Zip64 headers are requested only for parts of at least 0xFFFFFFFF bytes.
    ok = zipOpenNewFileInZip64(zip, part.Name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                               Z_DEFAULT_COMPRESSION, part.Bytes.size() >= 0xFFFFFFFFu) == ZIP_OK &&
         zipWriteInFileInZip(zip, part.Bytes.data(), static_cast<unsigned>(part.Bytes.size())) == ZIP_OK &&
         zipCloseFileInZip(zip) == ZIP_OK;
    if (!ok)
      break;
  }
  // The archive is closed even after a failed part, which releases the handle; a failure in either
  // place fails the call.
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  if (!ok)
    throw TPackageError("Cannot write the zip archive");
  return std::move(stream.Bytes);
}

const TZipPackage::TPart* TZipPackage::Find(std::string_view name) const {
  auto it = std::find_if(Parts.begin(), Parts.end(), [&](const TPart& p) { return p.Name == name; });
  return it == Parts.end() ? nullptr : &*it;
}

const std::string& TZipPackage::Get(std::string_view name) const {
  const TPart* part = Find(name);
  if (!part)
    throw TPackageError("Part " + std::string(name) + " is missing");
  return part->Bytes;
}

void TZipPackage::Put(std::string_view name, std::string bytes) {
  // Replacing in place keeps the part's position in the write order; the const_cast is needed
  // because Find returns a const pointer.
  if (const TPart* part = Find(name))
    const_cast<TPart*>(part)->Bytes = std::move(bytes);
  else
    Parts.push_back({std::string(name), std::move(bytes)});
}

void TZipPackage::Remove(std::string_view name) {
  std::erase_if(Parts, [&](const TPart& p) { return p.Name == name; });
}

std::vector<std::string> TZipPackage::Names() const {
  std::vector<std::string> names;
  for (const TPart& part : Parts)
    names.push_back(part.Name);
  return names;
}

} // namespace platform
