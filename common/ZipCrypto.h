#pragma once
// The traditional zip encryption: a stream cipher of three 32-bit keys driven by the password
// and by the plain bytes. Encrypted entry data begins with a 12-byte header whose last byte
// lets a reader reject a wrong password (it repeats the high byte of the entry's CRC-32, or of
// its modification time when the sizes follow the data).
#include <cstdint>
#include <string>

class TZipCryptoKeys {
public:
  static constexpr size_t HeaderSize = 12;

  explicit TZipCryptoKeys(const std::string& password);
  uint8_t Decrypt(uint8_t cipher);
  uint8_t Encrypt(uint8_t plain);

private:
  uint8_t StreamByte() const;
  void Update(uint8_t plain);
  uint32_t Key0 = 0x12345678, Key1 = 0x23456789, Key2 = 0x34567890;
};

// Decrypts entry data in place; false when the header's check byte is not checkByte
// (wrong password) or the data is shorter than the header. The header is removed.
bool ZipDecrypt(std::string& data, const std::string& password, uint8_t checkByte);
// Prefixes the header (salt, its first eleven bytes, then checkByte) and encrypts; for making
// packages. The salt decides whether a given wrong password passes the one-byte check (about one
// salt in 256 lets it through), so a repeatable outcome needs a fixed salt and a package given
// out needs a random one.
std::string ZipEncrypt(const std::string& plain, const std::string& password, uint8_t checkByte,
                       const std::string& salt);
