/*
 * Stands in for the platform serial port without touching any device. Each Write draws the next
 * reply from the fuzzer's input, and Read hands that reply out in pieces of at most the requested
 * count. The state they share is the provider pointer, the current reply and how much of it has
 * been read. SetReplySource must come before the client writes and must be reset to null before
 * the provider is destroyed.
 */
#include "fuzz/FakeSerialPort.h"

#include "field/comm/ModbusClient.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fakeport {
namespace {

FuzzedDataProvider* Source = nullptr;
std::vector<uint8_t> Reply;
size_t ReplyRead = 0;

// Longer than the client's receive buffer, so that over-long replies are tried too.
constexpr size_t MaxReplyBytes = 300;

void NextReply() {
  Reply.clear();
  ReplyRead = 0;
  // With no source, or an exhausted one, the reply stays empty, so every Read returns 0.
  if (!Source || Source->remaining_bytes() == 0)
    return;
  bool appendCrc = Source->ConsumeBool();
  // Near the end of the input ConsumeBytes may return fewer bytes than the length drawn.
  Reply = Source->ConsumeBytes<uint8_t>(Source->ConsumeIntegralInRange<size_t>(0, MaxReplyBytes));
  if (appendCrc) {
    // The CRC goes low byte first: a CRC of 0x1234 appends 0x34, then 0x12.
    uint16_t crc = ModbusCrc16(Reply.data(), Reply.size());
    Reply.push_back(static_cast<uint8_t>(crc));
    Reply.push_back(static_cast<uint8_t>(crc >> 8));
  }
}

} // namespace

void SetReplySource(FuzzedDataProvider* source) {
  Source = source;
  Reply.clear();
  ReplyRead = 0;
}

} // namespace fakeport

namespace platform {

TSerialPort::~TSerialPort() { Close(); }

std::string TSerialPort::DevicePath(const std::string& name) { return name; }

bool TSerialPort::Open(const std::string&) {
  // Fd 0 marks the port open and Close sets it back to -1; no descriptor is ever opened.
  Fd = 0;
  return true;
}

bool TSerialPort::ReadSettings() {
  Settings = termios{};
  return true;
}
bool TSerialPort::ApplySettings() { return true; }
void TSerialPort::Close() { Fd = -1; }
bool TSerialPort::Purge() { return true; }

long TSerialPort::Write(const uint8_t*, size_t count) {
  fakeport::NextReply();
  return static_cast<long>(count);
}

size_t TSerialPort::Read(uint8_t* buffer, size_t count, unsigned) {
  // The subtraction cannot wrap, because ReplyRead only grows by n, which is at most the bytes
  // left.
  size_t n = std::min(count, fakeport::Reply.size() - fakeport::ReplyRead);
  if (n > 0)
    std::memcpy(buffer, fakeport::Reply.data() + fakeport::ReplyRead, n);
  fakeport::ReplyRead += n;
  return n;
}

} // namespace platform
