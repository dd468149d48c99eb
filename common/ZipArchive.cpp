/*
 * Reads the entries of a zip archive through minizip, one current entry at a time after Locate.
 * Unencrypted entries are read by minizip and checked by size and CRC. Encrypted entries, stored
 * or deflated only, are read raw, given to ZipDecrypt, inflated here with zlib and then checked
 * the same way. Every read is bounded by the caller's maximum, tested against the announced size
 * before reading and again while reading.
 */
#include "common/ZipArchive.h"

#include "common/ZipCrypto.h"

#include <minizip/unzip.h>
#include <zlib.h>

namespace {

constexpr size_t BlockSize = 4096;
constexpr uint32_t MethodStored = 0;
constexpr uint32_t MethodDeflated = 8;
// Bit 3: sizes and CRC follow the data, so the header checks the time instead.
constexpr uint32_t FlagDataDescriptor = 0x08;

unzFile Zip(void* handle) { return static_cast<unzFile>(handle); }

// Inflates raw deflate data, producing exactly the announced size.
bool InflateRaw(const std::string& compressed, size_t size, std::string& out) {
  // The output is sized in advance and inflated in one Z_FINISH call, so data that would inflate
  // past size cannot end the stream and fails. Negative window bits select raw deflate, which has
  // no zlib header.
  out.assign(size, '\0');
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(size);
  int result = inflate(&stream, Z_FINISH);
  // Also fails when the stream ends early, for example with 900 bytes out of an announced 1000.
  bool complete = result == Z_STREAM_END && stream.total_out == size;
  inflateEnd(&stream);
  return complete;
}

uint32_t Crc32(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

} // namespace

std::unique_ptr<TZipArchive> TZipArchive::Open(const std::string& path) {
  unzFile handle = unzOpen64(path.c_str());
  // A null handle gives nullptr, so every TZipArchive owns an open handle, which the destructor
  // closes.
  return handle ? std::unique_ptr<TZipArchive>(new TZipArchive(handle)) : nullptr;
}

TZipArchive::~TZipArchive() { unzClose(Zip(Handle)); }

bool TZipArchive::Locate(const std::string& name) {
  // The name is matched without case: "DATA.BIN" locates "data.bin".
  return unzLocateFile(Zip(Handle), name.c_str(), 2 /* ignore case */) == UNZ_OK;
}

bool TZipArchive::CurrentInfo(TEntryInfo& info) {
  unz_file_info64 raw{};
  char name[1024];
  if (unzGetCurrentFileInfo64(Zip(Handle), &raw, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
    return false;
  info.Name = name;
  info.Flags = static_cast<uint32_t>(raw.flag);
  info.Method = static_cast<uint32_t>(raw.compression_method);
  info.Crc = static_cast<uint32_t>(raw.crc);
  info.DosDate = static_cast<uint32_t>(raw.dosDate);
  info.CompressedSize = raw.compressed_size;
  info.UncompressedSize = raw.uncompressed_size;
  return true;
}

TZipArchive::TReadResult TZipArchive::ReadCurrent(std::string& bytes, const std::string& password,
                                                  size_t maxSize) {
  TEntryInfo info;
  if (!CurrentInfo(info))
    return TReadResult::OpenFailed;
  // The announced size is checked first, so an oversized entry is refused before anything is read.
  if (info.UncompressedSize > maxSize)
    return TReadResult::TooLarge;
  return info.Encrypted() ? ReadEncrypted(info, password, bytes, maxSize) : ReadPlain(info, bytes, maxSize);
}

TZipArchive::TReadResult TZipArchive::ReadPlain(const TEntryInfo& info, std::string& bytes, size_t maxSize) {
  if (unzOpenCurrentFile(Zip(Handle)) != UNZ_OK)
    return TReadResult::OpenFailed;
  bytes.clear();
  char block[BlockSize];
  int got = 0;
  while ((got = unzReadCurrentFile(Zip(Handle), block, sizeof block)) > 0) {
    // The running total is checked again because the announced size may not match the data.
    if (bytes.size() + static_cast<size_t>(got) > maxSize) {
      unzCloseCurrentFile(Zip(Handle));
      return TReadResult::TooLarge;
    }
    bytes.append(block, static_cast<size_t>(got));
  }
  // Closing checks the CRC of what was read.
  int closed = unzCloseCurrentFile(Zip(Handle));
  if (got < 0)
    return TReadResult::ReadFailed;
  // Both minizip's check at close and a CRC computed here must agree with the header's CRC.
  if (closed == UNZ_CRCERROR || Crc32(bytes) != info.Crc)
    return TReadResult::CrcMismatch;
  // A matching CRC with a byte count other than the announced size is still a failure.
  return bytes.size() == info.UncompressedSize ? TReadResult::Ok : TReadResult::ReadFailed;
}

TZipArchive::TReadResult TZipArchive::ReadEncrypted(const TEntryInfo& info, const std::string& password,
                                                    std::string& bytes, size_t maxSize) {
  if (info.Method != MethodStored && info.Method != MethodDeflated)
    return TReadResult::OpenFailed;
  // Deflate never grows data by more than a little; anything beyond is damage.
  if (info.CompressedSize > maxSize + maxSize / 8 + 1024)
    return TReadResult::TooLarge;
  int method = 0, level = 0;
  // In raw mode the entry's stored bytes are read as they are, so decryption and inflation happen
  // below.
  if (unzOpenCurrentFile2(Zip(Handle), &method, &level, 1 /* raw */) != UNZ_OK)
    return TReadResult::OpenFailed;
  std::string data;
  data.reserve(info.CompressedSize);
  char block[BlockSize];
  int got = 0;
  while (data.size() < info.CompressedSize && (got = unzReadCurrentFile(Zip(Handle), block, sizeof block)) > 0)
    data.append(block, static_cast<size_t>(got));
  unzCloseCurrentFile(Zip(Handle));
  if (got < 0 || data.size() != info.CompressedSize)
    return TReadResult::ReadFailed;

  // The check byte is the high byte of the DOS time when sizes and CRC follow the data, and
  // otherwise the high byte of the CRC. A refusal by ZipDecrypt is reported as OpenFailed.
  uint8_t check = (info.Flags & FlagDataDescriptor) ? static_cast<uint8_t>(info.DosDate >> 8)
                                                    : static_cast<uint8_t>(info.Crc >> 24);
  if (!ZipDecrypt(data, password, check))
    return TReadResult::OpenFailed;
  if (info.Method == MethodStored)
    bytes = std::move(data);
  else if (!InflateRaw(data, static_cast<size_t>(info.UncompressedSize), bytes))
    return TReadResult::ReadFailed;
  if (bytes.size() != info.UncompressedSize)
    return TReadResult::ReadFailed;
  // Stored entries skip inflation, so the size and CRC checks here are their only verification.
  return Crc32(bytes) == info.Crc ? TReadResult::Ok : TReadResult::CrcMismatch;
}
