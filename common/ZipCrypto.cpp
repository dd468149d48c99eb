/*
 * Implements the traditional zip stream cipher. Three keys start from fixed constants and absorb
 * each password byte. For every data byte, a keystream byte derived from Key2 is XORed in, and
 * then the keys are updated with the plain byte, so encrypting and decrypting advance the key
 * state identically. ZipDecrypt and ZipEncrypt wrap this cipher around the 12-byte header.
 */
#include "common/ZipCrypto.h"

#include <zlib.h>

TZipCryptoKeys::TZipCryptoKeys(const std::string& password) {
  for (char c : password)
    Update(static_cast<uint8_t>(c));
}

uint8_t TZipCryptoKeys::StreamByte() const {
  // Unsigned 32-bit: a 16-bit value would be promoted to int, whose product can overflow.
  uint32_t temp = (Key2 | 2) & 0xFFFF;
  return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
}

void TZipCryptoKeys::Update(uint8_t plain) {
  // crc32 of one byte starting from Key0: the cipher's own CRC step.
  Key0 = ~static_cast<uint32_t>(crc32(~Key0 & 0xFFFFFFFFu, &plain, 1));
  // Mixes the low byte of Key0 into Key1 with a linear congruential step, which wraps modulo 2^32
  // because the arithmetic is unsigned.
  Key1 = (Key1 + (Key0 & 0xFF)) * 134775813u + 1;
  uint8_t high = static_cast<uint8_t>(Key1 >> 24);
  Key2 = ~static_cast<uint32_t>(crc32(~Key2 & 0xFFFFFFFFu, &high, 1));
}

uint8_t TZipCryptoKeys::Decrypt(uint8_t cipher) {
  uint8_t plain = cipher ^ StreamByte();
  Update(plain);
  return plain;
}

uint8_t TZipCryptoKeys::Encrypt(uint8_t plain) {
  uint8_t cipher = plain ^ StreamByte();
  // Updating with the plain byte rather than the cipher byte keeps this key state equal to the one
  // Decrypt reaches.
  Update(plain);
  return cipher;
}

bool ZipDecrypt(std::string& data, const std::string& password, uint8_t checkByte) {
  if (data.size() < TZipCryptoKeys::HeaderSize)
    return false;
  TZipCryptoKeys keys(password);
  for (char& c : data)
    c = static_cast<char>(keys.Decrypt(static_cast<uint8_t>(c)));
  // The whole buffer is decrypted before the check, so a wrong password still leaves the data
  // overwritten.
  if (static_cast<uint8_t>(data[TZipCryptoKeys::HeaderSize - 1]) != checkByte)
    return false;
  data.erase(0, TZipCryptoKeys::HeaderSize);
  return true;
}

std::string ZipEncrypt(const std::string& plain, const std::string& password, uint8_t checkByte,
                       const std::string& salt) {
  std::string header = salt;
  // A salt longer than eleven bytes is cut, and a shorter one is padded with zero bytes.
  header.resize(TZipCryptoKeys::HeaderSize - 1, '\0');
  header.push_back(static_cast<char>(checkByte));
  std::string out = header + plain;
  TZipCryptoKeys keys(password);
  for (char& c : out)
    c = static_cast<char>(keys.Encrypt(static_cast<uint8_t>(c)));
  return out;
}
