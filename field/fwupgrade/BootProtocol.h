#pragma once
// The boot protocol of ours that the upgrader built in this repository speaks with the
// simulated installation (docs/firmware-upgrade.md), and the firmware file format it writes.
// Header-only: the upgrader plug-in and the simulator both use it without linking the program.
//
// Every request goes to the communication interface (unit 248) as a Modbus RTU frame with
// function code BootFunction:
//   BootFunction, command, device address, object code (2 bytes), part id, arguments
// The interface carries it to the device at that address with that object code (or answers
// itself when the address and object code are its own). Replies echo function and command:
//   Enter  ()                                  -> largest block size (1 byte)
//   Write  (block number: 2 bytes, n, n bytes) -> block number (2 bytes)
//   Verify (size: 4 bytes, CRC-32: 4 bytes)    -> 0 when the image is whole and intact, else 1
//   Leave  ()                                  -> the part's firmware version now (3 bytes)
// Blocks are numbered from 0 and written in order. Leave after a good Verify installs the
// image; Leave without one keeps the firmware the device had. A device that has no such part
// answers Enter with exception 2, a request out of order with exception 3.
//
// Every request may be sent again when its reply was lost: Enter starts the session afresh,
// Verify and Leave answer as before, and a Write that repeats the last block the device took,
// with the same bytes, is acknowledged again without being taken twice.
//
// A firmware file starts with one header line, "OVRAFW <object code, 4 hex digits> <part id,
// 2 hex digits> <version as major.minor.build>", ended by "\n"; the image bytes follow. The
// device installs the version the header names.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace bootprotocol {

constexpr uint8_t BootFunction = 0x45;
constexpr uint8_t Enter = 1;
constexpr uint8_t Write = 2;
constexpr uint8_t Verify = 3;
constexpr uint8_t Leave = 4;
constexpr uint8_t MaxBlockSize = 128;
constexpr uint8_t NoSuchPart = 2;
constexpr uint8_t OutOfOrder = 3;

struct TFirmwareHeader {
  uint16_t ObjectCode = 0;
  uint8_t PartId = 0;
  uint32_t Version = 0; // major << 16 | minor << 8 | build
};

inline std::string FormatHeader(const TFirmwareHeader& header) {
  char line[64];
  std::snprintf(line, sizeof line, "OVRAFW %04X %02X %u.%u.%u\n", header.ObjectCode, header.PartId,
                header.Version >> 16 & 0xFF, header.Version >> 8 & 0xFF, header.Version & 0xFF);
  return line;
}

// The header of a firmware file's bytes; nothing when they do not start with one.
inline std::optional<TFirmwareHeader> ParseHeader(std::string_view bytes) {
  const size_t end = bytes.find('\n');
  if (end == std::string_view::npos || end > 40)
    return std::nullopt;
  const std::string line(bytes.substr(0, end));
  unsigned code = 0, part = 0, major = 0, minor = 0, build = 0;
  int used = 0;
  if (std::sscanf(line.c_str(), "OVRAFW %4X %2X %3u.%3u.%3u%n", &code, &part, &major, &minor, &build, &used) != 5 ||
      used != static_cast<int>(line.size()) || major > 255 || minor > 255 || build > 255)
    return std::nullopt;
  return TFirmwareHeader{static_cast<uint16_t>(code), static_cast<uint8_t>(part), major << 16 | minor << 8 | build};
}

// CRC-32 of the zip format (reflected 0xEDB88320), over the whole image.
inline uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

} // namespace bootprotocol
