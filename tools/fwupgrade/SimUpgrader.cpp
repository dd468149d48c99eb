// The firmware-upgrade component built in this repository (OvraFwUpgrade.so): writes a
// firmware file into a device over the serial link with our boot protocol
// (field/fwupgrade/BootProtocol.h), as the simulated installation speaks it. It implements the
// C interface of field/fwupgrade/FwUpgradeApi.h: the events are called on the thread that runs
// RunActionWithBooloaderVersion, from inside it; StopUpgrade may come from another thread.
#include "field/fwupgrade/BootProtocol.h"
#include "field/fwupgrade/FwUpgradeApi.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace bootprotocol;
using TBytes = std::vector<uint8_t>;

// Each request goes out at most this many times; Request sends it again only when no well-formed,
// matching reply arrived.
constexpr int Attempts = 2;

// The Modbus CRC-16 (start 0xFFFF, reflected polynomial 0xA001). Run over a frame with its CRC
// appended low byte first, it yields 0, which Exchange uses to check replies.
uint16_t Crc16(const uint8_t* data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<uint16_t>(crc >> 1 ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// Takes the three low bytes as major, minor and patch, so 0x010203 gives 1.2.3; the top byte is
// ignored.
std::string VersionText(uint32_t version) {
  return std::to_string(version >> 16 & 0xFF) + "." + std::to_string(version >> 8 & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

class TUpgrader {
public:
  // Returns 1 without a port path, and 2 when PathLogging is not an existing directory, even with
  // logging off; the log file inside it is written only when Logging is set.
  int32_t Init(const OvraFwUpgradeProperties& properties, const OvraFwUpgradeEvents& events) {
    if (!properties.CommPortPath || !*properties.CommPortPath)
      return 1;
    std::error_code ec;
    if (!properties.PathLogging || !std::filesystem::is_directory(properties.PathLogging, ec))
      return 2;
    Port = properties.CommPortPath;
    LogPath = properties.Logging ? std::string(properties.PathLogging) + "/OvraFwUpgrade.log" : std::string();
    Events = events;
    return 0;
  }

  int32_t Run(const OvraFwUpgradeAction& action);
  // Stops the running firmware, or the next one when none runs yet (the caller's thread may
  // not have entered Run).
  void Stop() { StopRequested = true; }

private:
  std::string Port;
  std::string LogPath;
  OvraFwUpgradeEvents Events{};
  std::atomic<bool> StopRequested{false};
  platform::TSerialPort Serial;
  TBytes Target; // device address, object code, part id of the running firmware

  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Trace(const std::string& text, int32_t result) {
    Log("%s", text.c_str());
    if (Events.OnTraceActivity)
      Events.OnTraceActivity(Events.Context, text.c_str(), result);
  }
  void Progress(int32_t current, int32_t total) {
    if (Events.OnProgressPackUpgrade)
      Events.OnProgressPackUpgrade(Events.Context, current, total);
  }
  // One request, sent again once when no good reply came; the reply PDU (an exception reply
  // too), or nothing. A reply must echo the command and, when given, the echo bytes after it.
  std::optional<TBytes> Request(uint8_t command, const TBytes& arguments, size_t replyLength, const TBytes& echo = {});
  std::optional<TBytes> Exchange(const TBytes& frame, size_t replyLength);
  // Ends a handled firmware: leaves boot mode and sends the one terminal trace.
  int32_t Fail(const std::string& text) {
    // The Leave reply is not checked, and the caller gets 0: a handled failure is reported only
    // through the error trace.
    Request(Leave, {}, 5);
    Trace(text, OvraFwTraceError);
    return 0;
  }
};

// Appends one line per call, opening and closing the file each time; an empty LogPath (logging
// off) makes it do nothing.
void TUpgrader::Log(const char* format, ...) {
  if (LogPath.empty())
    return;
  std::FILE* file = std::fopen(LogPath.c_str(), "a");
  if (!file)
    return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(file, format, arguments);
  va_end(arguments);
  std::fputc('\n', file);
  std::fclose(file);
}

// Purges stale input before writing, then reads the unit and function bytes to size the rest; the
// unit must echo the request's.
std::optional<TBytes> TUpgrader::Exchange(const TBytes& frame, size_t replyLength) {
  if (!Serial.Purge() || Serial.Write(frame.data(), frame.size()) != static_cast<long>(frame.size()))
    return std::nullopt;
  uint8_t head[2];
  if (Serial.Read(head, 2) != 2 || head[0] != frame[0])
    return std::nullopt;
  // An exception reply is unit, function | 0x80, code and the CRC.
  const size_t rest = (head[1] & 0x80) ? 3 : replyLength + 1;
  // For a normal reply, rest is the replyLength - 1 PDU bytes still unread plus two CRC bytes;
  // with replyLength 3 it is 4.
  TBytes reply(head, head + 2);
  reply.resize(2 + rest);
  if (Serial.Read(reply.data() + 2, rest) != rest || Crc16(reply.data(), reply.size()) != 0)
    return std::nullopt;
  // Drops the unit byte and the CRC, leaving the PDU with the function byte first, then the
  // command echo.
  return TBytes(reply.begin() + 1, reply.end() - 2);
}

std::optional<TBytes> TUpgrader::Request(uint8_t command, const TBytes& arguments, size_t replyLength,
                                         const TBytes& echo) {
  // The frame is unit 248, the boot function, the command, the four Target bytes, the arguments,
  // then the CRC low byte first.
  TBytes frame{248, BootFunction, command};
  frame.insert(frame.end(), Target.begin(), Target.end());
  frame.insert(frame.end(), arguments.begin(), arguments.end());
  const uint16_t crc = Crc16(frame.data(), frame.size());
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    std::optional<TBytes> reply = Exchange(frame, replyLength);
    if (reply && ((*reply)[0] & 0x80))
      return reply; // an exception is an answer; repeating it changes nothing
    // A normal reply counts only when it has exactly replyLength bytes, echoes the command at
    // index 1 and the echo bytes from index 2; otherwise the same frame is sent again.
    if (reply && reply->size() == replyLength && (*reply)[1] == command && replyLength >= 2 + echo.size() &&
        std::equal(echo.begin(), echo.end(), reply->begin() + 2))
      return reply;
  }
  return std::nullopt;
}

int32_t TUpgrader::Run(const OvraFwUpgradeAction& action) {
  // A stop ends the run it reached; the next run starts afresh.
  struct TStopReset {
    std::atomic<bool>& Flag;
    ~TStopReset() { Flag = false; }
  } stopReset{StopRequested};
  Log("Upgrade: address %u, object code %04X, part %02X, file %s", action.DeviceAddress, action.ObjectCode,
      action.IdFrw, action.PathHEX ? action.PathHEX : "");
  std::ifstream in(action.PathHEX ? action.PathHEX : "", std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable file returns 8; reaching end of file is the normal end of the read.
  if (!in.good() && !in.eof())
    return 8;
  const std::optional<TFirmwareHeader> header = ParseHeader(image);
  // Returns 3 when the header does not parse or names another object code, and 4 when its part id
  // differs; neither case opens the port.
  if (!header || header->ObjectCode != action.ObjectCode)
    return 3;
  if (header->PartId != action.IdFrw)
    return 4;

  // Closes the port on every return from here on, including the one just below when opening or
  // applying settings fails.
  struct TPortCloser {
    platform::TSerialPort& Port;
    ~TPortCloser() { Port.Close(); }
  } closer{Serial};
  if (!Serial.Open(Port) || !Serial.ApplySettings())
    return 2;
  // Device address, object code high byte first, and part id; Request puts these bytes into every
  // frame after the command.
  Target = {action.DeviceAddress, static_cast<uint8_t>(action.ObjectCode >> 8), static_cast<uint8_t>(action.ObjectCode),
            action.IdFrw};

  const std::optional<TBytes> entered = Request(Enter, {}, 3);
  // An exception to Enter is the only device answer that gives a nonzero result (1); past this
  // point every outcome returns 0 and is told through traces.
  if (entered && ((*entered)[0] & 0x80))
    return 1;
  Trace("Entering boot mode", OvraFwTraceInfo);
  if (!entered)
    return Fail("The device does not answer");
  // The third byte of the Enter reply gives the block size, raised to at least 1 and capped at
  // MaxBlockSize: an offer of 0 gives 1.
  const size_t blockSize = std::min<size_t>(std::max<uint8_t>((*entered)[2], 1), MaxBlockSize);

  Trace("Writing firmware " + VersionText(header->Version), OvraFwTraceInfo);
  // Rounds up so that the last block holds the remainder: 1000 bytes in blocks of 64 make 16
  // blocks, the last of 40 bytes.
  const size_t blocks = (image.size() + blockSize - 1) / blockSize;
  for (size_t block = 0; block < blocks; ++block) {
    // The flag is checked before each block and once after the last, so a stop never cuts a block
    // short.
    if (StopRequested)
      return Fail("Upgrade stopped");
    const size_t at = block * blockSize;
    const size_t n = std::min(blockSize, image.size() - at);
    // The block number goes first, high byte first, then the byte count, then the data; the reply
    // must echo the block number.
    TBytes arguments{static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block), static_cast<uint8_t>(n)};
    arguments.insert(arguments.end(), image.begin() + at, image.begin() + at + n);
    const std::optional<TBytes> written = Request(Write, arguments, 4, {arguments[0], arguments[1]});
    if (!written || ((*written)[0] & 0x80))
      return Fail("Writing block " + std::to_string(block + 1) + " failed");
    Progress(static_cast<int32_t>(block + 1), static_cast<int32_t>(blocks));
  }
  if (StopRequested)
    return Fail("Upgrade stopped");

  Trace("Verifying firmware", OvraFwTraceInfo);
  // The size and CRC-32 of the whole image go out high byte first; the reply's byte 2 must be 0
  // for success.
  const uint32_t size = static_cast<uint32_t>(image.size()), crc = Crc32(image);
  const std::optional<TBytes> verified =
      Request(Verify, {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                       static_cast<uint8_t>(size), static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                       static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)},
              3);
  if (!verified || ((*verified)[0] & 0x80) || (*verified)[2] != 0)
    return Fail("Firmware verification failed");

  Trace("Leaving boot mode", OvraFwTraceInfo);
  const std::optional<TBytes> left = Request(Leave, {}, 5);
  if (!left || ((*left)[0] & 0x80)) {
    Trace("The device did not leave boot mode", OvraFwTraceError);
    return 0;
  }
  // Bytes 2 to 4 of the Leave reply form the version the device now reports, which is compared
  // with the file header's version.
  const uint32_t now = uint32_t{(*left)[2]} << 16 | uint32_t{(*left)[3]} << 8 | (*left)[4];
  if (now != header->Version) {
    Trace("The device reports version " + VersionText(now), OvraFwTraceError);
    return 0;
  }
  Trace("Firmware " + VersionText(now) + " written", OvraFwTraceSuccess);
  return 0;
}

TUpgrader* Of(void* upgrader) { return static_cast<TUpgrader*>(upgrader); }

const OvraFwUpgradeApi Api = {
    sizeof(OvraFwUpgradeApi),
    OVRA_FWUPGRADE_ABI_VERSION,
    []() -> void* { return new (std::nothrow) TUpgrader; },
    [](void* upgrader) { delete Of(upgrader); },
    [](void* upgrader, const OvraFwUpgradeProperties* properties, const OvraFwUpgradeEvents* events) -> int32_t {
      // Rejects null pointers and structures smaller than this library's with 8, before the
      // upgrader is touched.
      if (!properties || !events || properties->StructSize < sizeof(OvraFwUpgradeProperties) ||
          events->StructSize < sizeof(OvraFwUpgradeEvents))
        return 8;
      return Of(upgrader)->Init(*properties, *events);
    },
    [](void* upgrader, const OvraFwUpgradeAction* action) -> int32_t {
      if (!action || action->StructSize < sizeof(OvraFwUpgradeAction))
        return 9;
      return Of(upgrader)->Run(*action);
    },
    [](void* upgrader) -> int32_t {
      // Only sets the flag; a running Run ends at its next block boundary, and this entry returns
      // 1 either way.
      Of(upgrader)->Stop();
      return 1;
    },
    [](void*) -> int32_t { return 1; },
};

} // namespace

// Returns the address of the static table, which stays valid while the library is loaded.
extern "C" __attribute__((visibility("default"))) const OvraFwUpgradeApi* OvraFwUpgradeGetApi() { return &Api; }
