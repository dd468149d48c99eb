/*
 * Writes test zip archives with minizip. Plain entries go through minizip's own compression.
 * Entries with a password are compressed here with raw deflate, encrypted by ZipEncrypt and handed
 * to minizip in raw mode; minizip then neither compresses nor computes anything, so the CRC and
 * uncompressed size are given to it explicitly. Any minizip error throws std::runtime_error.
 */
#include "tests/support/ZipFixture.h"

#include "common/ZipCrypto.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <stdexcept>

namespace testsupport {
namespace {

std::string DeflateRaw(const std::string& bytes) {
  z_stream stream{};
  // -MAX_WBITS makes raw deflate without a zlib header or trailer, the form a zip entry stores.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound makes the buffer large enough for a single Z_FINISH call to finish; it is then
  // trimmed to total_out.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void Check(int result, const std::string& what) {
  if (result != ZIP_OK)
    throw std::runtime_error("zip fixture: " + what + " failed");
}

} // namespace

void WriteZip(const std::string& path, const std::vector<TZipEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip)
    throw std::runtime_error("zip fixture: cannot create " + path);
  for (const TZipEntry& entry : entries) {
    // The CRC is over the uncompressed bytes, which is what a reader checks after inflating.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.Bytes.data()), static_cast<uInt>(entry.Bytes.size()));
    // Method 0 stores the bytes as they are.
    int method = entry.Deflate ? Z_DEFLATED : 0;
    if (entry.Password.empty()) {
      Check(zipOpenNewFileInZip(zip, entry.Name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, method,
                                Z_DEFAULT_COMPRESSION),
            "open entry");
      Check(zipWriteInFileInZip(zip, entry.Bytes.data(), static_cast<unsigned>(entry.Bytes.size())), "write");
      Check(zipCloseFileInZip(zip), "close entry");
      continue;
    }
    // Encryption applies to the compressed bytes, so deflating happens here, before it.
    std::string data = entry.Deflate ? DeflateRaw(entry.Bytes) : entry.Bytes;
    // A fixed header: a random one lets a wrong password through its check once in 256 runs.
    data = ZipEncrypt(data, entry.Password, static_cast<uint8_t>(crc >> 24), "fixture-hdr");
    // No password is passed, so minizip adds no encryption of its own; the flag base 1 sets bit 0,
    // the zip flag for an encrypted entry.
    Check(zipOpenNewFileInZip4(zip, entry.Name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, method,
                               Z_DEFAULT_COMPRESSION, 1 /* raw */, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                               0, 1 /* encrypted */),
          "open raw entry");
    Check(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), "write raw");
    // minizip saw only encrypted bytes, so the raw close takes the uncompressed size and the CRC
    // from here.
    Check(zipCloseFileInZipRaw(zip, entry.Bytes.size(), crc), "close raw entry");
  }
  // zipClose writes the central directory, without which the file is not a readable archive.
  Check(zipClose(zip, nullptr), "close archive");
}

} // namespace testsupport
