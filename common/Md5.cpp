/*
 * Computes MD5 digests through a TMd5 object that holds an EVP digest context from the crypto
 * library loaded at run time: construct it, feed bytes with Update, then take HexDigest. The
 * stream variant throws on failure, while the byte and file variants turn any failure into an
 * empty string.
 */
#include "common/Md5.h"

#include "common/CryptoLibrary.h"
#include "common/FmtException.h"

#include <fstream>
#include <memory>
#include <sstream>

namespace {

constexpr size_t BlockSize = 4096;

// One MD5 computation on OpenSSL's EVP interface, opened on first use (common/CryptoLibrary.h).
class TMd5 {
public:
  // The context's deleter is the library's own free entry point. A null context from MdCtxNew
  // fails the check below.
  TMd5() : Crypto(CryptoLibrary()), Context(Crypto.MdCtxNew(), Crypto.MdCtxFree) {
    if (!Context || Crypto.DigestInitEx(Context.get(), Crypto.Md5(), nullptr) != 1)
      throw FmtException("MD5 digest not available");
  }

  void Update(const char* data, size_t size) {
    if (Crypto.DigestUpdate(Context.get(), data, size) != 1)
      throw FmtException("MD5 digest failed");
  }

  std::string HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (Crypto.DigestFinalEx(Context.get(), digest, &size) != 1)
      throw FmtException("MD5 digest failed");
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
      // The high nibble comes first: the byte 0x3a gives "3a", and MD5's 16 bytes give 32
      // characters.
      text += hex[digest[i] >> 4];
      text += hex[digest[i] & 0x0F];
    }
    return text;
  }

private:
  const TCryptoLibrary& Crypto;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Context;
};

} // namespace

std::string Md5OfStream(std::istream& stream) {
  TMd5 md5;
  char block[BlockSize];
  while (stream) {
    stream.read(block, sizeof block);
    // gcount is the count of bytes actually read, so the short last block is still hashed before
    // the failed read ends the loop; that count may be 0.
    md5.Update(block, static_cast<size_t>(stream.gcount()));
  }
  // Reaching the end sets failbit along with eofbit; anything else is a read error.
  if (stream.bad() || !stream.eof())
    throw FmtException("Error reading data for the MD5 digest");
  return md5.HexDigest();
}

std::string Md5OfBytes(std::string_view bytes) noexcept {
  try {
    TMd5 md5;
    md5.Update(bytes.data(), bytes.size());
    return md5.HexDigest();
  } catch (...) {
    return std::string();
  }
}

std::string Md5OfFile(const std::filesystem::path& path) noexcept {
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file)
      return std::string();
    return Md5OfStream(file);
  } catch (...) {
    return std::string();
  }
}
