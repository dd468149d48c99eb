/*
 * Implements the Modbus RTU side of TModbusClient: port opening, framing with CRC-16, the timed
 * exchange of one request and reply, and the standard read and write function codes built on it.
 * Every request passes through Transact. Transact puts the unit address in front and the CRC
 * behind, then waits out MinGapMs since LastRequestTick. It writes the frame, then reads the reply
 * in stages. ExchangeFixed adds an exact-length check on top. The public readers and writers
 * finish with EndStandardRequest, which logs the result and sets the gap for the next request.
 * RequestLogMask applies only to the next Transact.
 */
#include "field/comm/ModbusClient.h"

#include "field/comm/ComPorts.h"
#include "field/comm/CommLog.h"
#include "field/comm/WireBytes.h"
#include "platform/Clock.h"
#include "platform/SystemError.h"

#include <array>
#include <cstring>
#include <strings.h>
#include <utility>

namespace {

// Table for the byte-at-a-time CRC: each entry is the result of the eight bit-wise shift steps
// applied to that byte value, so ModbusCrc16 needs one lookup per byte.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> crcTable = MakeCrcTable();

using wire::PutWord;

// Bytes that a request for this many bits reads or writes.
size_t BitBytes(uint16_t quantity) { return ((quantity - 1) / 8) + 1; }

// The frame as logged, with the masked PDU bytes and the CRC shown as "**": the CRC of a
// frame would narrow down the bytes it hides.
std::string FormatRequestFrame(const uint8_t* frame, size_t length, size_t maskOffset, size_t maskLength) {
  std::string text = FormatFrameHex(frame, length);
  if (maskLength == 0)
    return text;
  // Each byte takes three characters in the hex text, two digits and a space, so byte b starts at
  // 3*b. Example: a 4-byte code at mask offset 2 in a 9-byte frame hides bytes 3 to 6 (the unit
  // byte is byte 0), then the CRC bytes 7 and 8.
  auto hide = [&text](size_t byte) { text.replace(3 * byte, 2, "**"); };
  for (size_t i = 0; i < maskLength && 1 + maskOffset + i < length - 2; ++i)
    hide(1 + maskOffset + i);
  hide(length - 2);
  hide(length - 1);
  return text;
}

} // namespace

// Over a frame that ends with its own CRC, low byte first, the result is 0; Transact relies on
// this to check replies.
uint16_t ModbusCrc16(const uint8_t* data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i)
    crc = static_cast<uint16_t>((crc >> 8) ^ crcTable[(crc ^ data[i]) & 0xFF]);
  return crc;
}

std::string FormatFrameHex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(length * 3);
  for (size_t i = 0; i < length; ++i) {
    if (i)
      text += ' ';
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0x0F];
  }
  return text;
}

TModbusClient::~TModbusClient() { Close(); }

void TModbusClient::SetPort(const std::string& name) {
  // A case-insensitive "auto" picks the port found by FindInterfacePort; any other name is kept as
  // given.
  PortName = strcasecmp(name.c_str(), "auto") == 0 ? FindInterfacePort() : name;
}

bool TModbusClient::Open() {
  TCommResult result = commresult::Success;
  std::string errorText;
  // The error text is taken before CloseHandle, so later calls do not replace the system error.
  // When a settings step fails, the handle is closed but PortName is kept for the log and the next
  // try.
  if (!Port.Open(PortName)) {
    result = commresult::OpenFailed;
    errorText = platform::LastSystemErrorText();
  } else if (!Port.ReadSettings()) {
    result = commresult::GetStateFailed;
    errorText = platform::LastSystemErrorText();
    CloseHandle();
  } else if (!Port.ApplySettings()) {
    result = commresult::SetStateFailed;
    errorText = platform::LastSystemErrorText();
    CloseHandle();
  } else {
    // A freshly opened port needs no gap before its first request.
    MinGapMs = 0;
    LastRequestTick = platform::TickMs();
  }
  if (result == commresult::Success)
    CommLog("- Open COM port %s: OK", PortName.c_str());
  else
    CommLog("- Open COM port %s: ERROR 0x%04X: %s", PortName.c_str(), result, errorText.c_str());
  return result == commresult::Success;
}

void TModbusClient::CloseHandle() {
  if (!Port.IsOpen())
    return;
  CommLog("- Close COM port %s", PortName.c_str());
  Port.Close();
}

void TModbusClient::Close() {
  CloseHandle();
  // A second Close only clears the name again, since CloseHandle returns at once when nothing is
  // open.
  PortName.clear();
}

// Example: with MinGapMs 50 and 20 ms since the last request, the sleep is 30 ms; with 60 ms
// elapsed there is no sleep.
void TModbusClient::WaitForGap() {
  if (MinGapMs == 0)
    return;
  // Unsigned difference, so a wrapped tick counter still gives the true elapsed time.
  uint32_t elapsed = platform::TickMs() - LastRequestTick;
  if (elapsed < static_cast<uint32_t>(MinGapMs))
    platform::SleepMs(static_cast<uint32_t>(MinGapMs) - elapsed);
}

void TModbusClient::ReadMore(uint8_t* frame, size_t& received, size_t count) {
  // A length byte may announce more than any frame can hold: stop at the buffer's end.
  if (received + count > ReceiveBufferSize)
    count = ReceiveBufferSize - received;
  if (count > 0)
    received += Port.Read(frame + received, count);
}

TCommResult TModbusClient::Transact(uint8_t unit, const uint8_t* request, size_t requestLength,
                                    TReplyBuffer reply, size_t replyCapacity, int& replyLength,
                                    int lengthPosition, int lengthMultiplier) {
  // Taken out and reset first, so a mask set for one request never applies to the next, even when
  // this call returns early.
  TLogMask mask = std::exchange(RequestLogMask, TLogMask{});
  if (!Port.IsOpen())
    return commresult::NotOpen;
  if (requestLength > MaxPduLength)
    return commresult::RequestTooLong;

  uint8_t frame[MaxPduLength + 3];
  frame[0] = unit;
  std::memcpy(frame + 1, request, requestLength);
  uint16_t crc = ModbusCrc16(frame, requestLength + 1);
  frame[requestLength + 1] = static_cast<uint8_t>(crc);
  frame[requestLength + 2] = static_cast<uint8_t>(crc >> 8);
  size_t frameLength = requestLength + 3;

  WaitForGap();
  LastRequestTick = platform::TickMs();
  Port.Purge();

  CommLog("   -> %s", FormatRequestFrame(frame, frameLength, mask.Offset, mask.Length).c_str());
  if (Port.Write(frame, frameLength) != static_cast<long>(frameLength))
    return commresult::WriteFailed;

  // On entry, a positive replyLength is the expected PDU length, and the frame adds the unit byte
  // and two CRC bytes. Zero means no length is known, and reading runs to the buffer size.
  size_t expectedTotal = replyLength > 0 ? static_cast<size_t>(replyLength) + 3 : ReceiveBufferSize;
  if (expectedTotal > ReceiveBufferSize)
    expectedTotal = ReceiveBufferSize;

  uint8_t answer[ReceiveBufferSize];
  size_t received = 0;
  bool announcedTooLong = false;
  // Five bytes is the shortest reply: unit, function code, one byte, CRC.
  ReadMore(answer, received, 5);
  // An exception reply is complete with its 5 bytes.
  if (received == 5 && (answer[1] & 0x80) == 0) {
    size_t position = lengthPosition > 0 ? static_cast<size_t>(lengthPosition) : 0;
    if (position > 0 && received < position)
      ReadMore(answer, received, position - received);
    if (position > 0 && received >= position) {
      // lengthPosition is the 1-based frame position of the length byte. Example: a paged read
      // uses position 7 and multiplier 2, so a word count of 10 gives 7 + 20 + 2 = 29 bytes, CRC
      // included.
      size_t total = position + static_cast<size_t>(lengthMultiplier) * answer[position - 1] + 2;
      announcedTooLong = total > ReceiveBufferSize;
      if (total > received)
        ReadMore(answer, received, total - received);
    } else if (expectedTotal > received) {
      ReadMore(answer, received, expectedTotal - received);
    }
  }
  CommLog("   <- %s", FormatFrameHex(answer, received).c_str());

  if (received < 5)
    return commresult::ReplyTooShort;
  // Set as soon as five bytes came back, before any check below rejects them.
  HeardAnswer = true;
  // The CRC of a frame cut at the buffer's end means nothing: refuse it as too long.
  if (announcedTooLong)
    return commresult::ReplyTooLong;
  if (ModbusCrc16(answer, received) != 0)
    return commresult::CrcError;
  if (answer[0] != unit)
    return commresult::WrongUnit;
  // The PDU leaves out the unit byte and the two CRC bytes.
  size_t pduLength = received - 3;
  if (pduLength > replyCapacity)
    return commresult::ReplyTooLong;

  std::memcpy(reply.data(), answer + 1, pduLength);
  replyLength = static_cast<int>(pduLength);

  if (reply[0] == request[0])
    return commresult::Success;
  // An exception reply carries the function code with its top bit set, and the exception code in
  // the next byte is added to commresult::Exception.
  if ((reply[0] & 0x7F) == request[0] && (reply[0] & 0x80))
    return static_cast<TCommResult>(commresult::Exception + reply[1]);
  return commresult::Exception;
}

TCommResult TModbusClient::EndStandardRequest(TCommResult result) {
  CommLog("  Result: 0x%04X", result);
  // A failure makes the next request wait GapAfterFailureMs; a success clears the gap.
  MinGapMs = result != commresult::Success ? GapAfterFailureMs : 0;
  return result;
}

TCommResult TModbusClient::ExchangeFixed(uint8_t unit, const uint8_t* request, size_t requestLength,
                                         TReplyBuffer reply, size_t pduLength) {
  // The expected length also goes into Transact, so reading stops after pduLength + 3 frame bytes
  // instead of running to the buffer size.
  int replyLength = static_cast<int>(pduLength);
  const TCommResult result = Transact(unit, request, requestLength, reply, ReceiveBufferSize, replyLength);
  if (result == commresult::Success && static_cast<size_t>(replyLength) != pduLength)
    return commresult::WrongLength;
  return result;
}

TCommResult TModbusClient::ReadCounted(uint8_t unit, uint8_t functionCode, uint16_t start, uint16_t quantity,
                                       size_t count, uint8_t* data) {
  uint8_t request[5] = {functionCode};
  PutWord(request + 1, start);
  PutWord(request + 3, quantity);
  uint8_t reply[ReceiveBufferSize];
  // The reply is the function code, its byte count and that many data bytes.
  TCommResult result = ExchangeFixed(unit, request, sizeof request, reply, count + 2);
  if (result == commresult::Success) {
    if (reply[1] != count)
      result = commresult::WrongContent;
    else
      std::memcpy(data, reply + 2, count);
  }
  return result;
}

TCommResult TModbusClient::ReadBits(uint8_t unit, uint8_t functionCode, uint16_t start, uint16_t quantity,
                                    uint8_t* out) {
  CommLog("- Read %s (start address: 0x%04X, quantity: %u)",
          functionCode == 1 ? "coils" : "discrete inputs", start, quantity);
  return EndStandardRequest(ReadCounted(unit, functionCode, start, quantity, BitBytes(quantity), out));
}

TCommResult TModbusClient::ReadRegisters(uint8_t unit, uint8_t functionCode, uint16_t start,
                                         uint16_t quantity, uint16_t* out) {
  CommLog("- Read %s (start address: 0x%04X, quantity: %u)",
          functionCode == 3 ? "holding registers" : "input registers", start, quantity);
  uint8_t data[ReceiveBufferSize];
  TCommResult result = ReadCounted(unit, functionCode, start, quantity, 2 * static_cast<size_t>(quantity), data);
  if (result == commresult::Success)
    for (size_t i = 0; i < quantity; ++i)
      out[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
  return EndStandardRequest(result);
}

TCommResult TModbusClient::ReadExceptionStatus(uint8_t unit, uint8_t& status) {
  CommLog("- Read exception status");
  uint8_t request[1] = {7};
  uint8_t reply[ReceiveBufferSize];
  const TCommResult result = ExchangeFixed(unit, request, sizeof request, reply, 2);
  if (result == commresult::Success)
    status = reply[1];
  return EndStandardRequest(result);
}

TCommResult TModbusClient::WriteWithEcho(uint8_t unit, const uint8_t* request, size_t requestLength) {
  uint8_t reply[ReceiveBufferSize];
  TCommResult result = ExchangeFixed(unit, request, requestLength, reply, 5);
  // The echo of bytes 1 to 4, the address and the value or quantity, must match the request.
  if (result == commresult::Success && std::memcmp(reply + 1, request + 1, 4) != 0)
    result = commresult::WrongContent;
  return EndStandardRequest(result);
}

TCommResult TModbusClient::WriteCoils(uint8_t unit, uint8_t functionCode, uint16_t start, uint16_t quantity,
                                      const uint8_t* bits) {
  uint8_t request[MaxPduLength] = {functionCode};
  PutWord(request + 1, start);
  if (functionCode == 5) {
    CommLog("- Write coil (address: 0x%04X)", start);
    // Function code 5 sends on as 0xFF00 and off as 0x0000; any nonzero bit means on.
    request[3] = bits[0] ? 0xFF : 0x00;
    request[4] = 0x00;
    return WriteWithEcho(unit, request, 5);
  }
  if (functionCode != 15)
    return commresult::RequestTooLong; // no such write: nothing can be sent
  CommLog("- Write coils (start address: 0x%04X, quantity: %u)", start, quantity);
  size_t count = BitBytes(quantity);
  // The PDU is the function code, start, quantity, byte count and the data: 6 bytes plus count.
  if (count + 6 > MaxPduLength)
    return EndStandardRequest(commresult::RequestTooLong);
  PutWord(request + 3, quantity);
  request[5] = static_cast<uint8_t>(count);
  std::memcpy(request + 6, bits, count);
  return WriteWithEcho(unit, request, count + 6);
}

TCommResult TModbusClient::WriteRegisters(uint8_t unit, uint8_t functionCode, uint16_t start,
                                          uint16_t quantity, const uint16_t* words) {
  uint8_t request[MaxPduLength] = {functionCode};
  PutWord(request + 1, start);
  if (functionCode == 6) {
    CommLog("- Write holding register (address: 0x%04X)", start);
    PutWord(request + 3, words[0]);
    return WriteWithEcho(unit, request, 5);
  }
  if (functionCode != 16)
    return commresult::RequestTooLong; // no such write: nothing can be sent
  CommLog("- Write holding registers (start address: 0x%04X, quantity: %u)", start, quantity);
  // Two bytes per register. Example: 3 registers give a 12-byte PDU.
  size_t count = 2 * static_cast<size_t>(quantity);
  if (count + 6 > MaxPduLength)
    return EndStandardRequest(commresult::RequestTooLong);
  PutWord(request + 3, quantity);
  request[5] = static_cast<uint8_t>(count);
  for (size_t i = 0; i < quantity; ++i)
    PutWord(request + 6 + 2 * i, words[i]);
  return WriteWithEcho(unit, request, count + 6);
}
