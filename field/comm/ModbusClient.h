#pragma once
// The Modbus RTU client of the serial link to the communication interface: frames each
// request with its CRC-16, keeps the minimum gap between requests, reads and checks the
// reply and turns every outcome into a TCommResult. Every request and frame is logged.
// A client is used by one thread at a time and never throws.
#include "platform/SerialPort.h"

#include <cstddef>
#include <cstdint>
#include <string>

// 0 success; the high byte is the class: 0x01 port, 0x02 frame, 0x03 exception of the
// addressed device, 0x04 reply contents, 0x05 exception of a module behind the interface.
using TCommResult = uint16_t;

namespace commresult {
constexpr TCommResult Success = 0x0000;
constexpr TCommResult OpenFailed = 0x0100;
constexpr TCommResult NotOpen = 0x0101;
constexpr TCommResult RequestTooLong = 0x0102;
constexpr TCommResult WriteFailed = 0x0103;
constexpr TCommResult GetStateFailed = 0x0200;
constexpr TCommResult SetStateFailed = 0x0201; // from Open
constexpr TCommResult ReplyTooShort = 0x0201;  // from Transact
constexpr TCommResult CrcError = 0x0202;
constexpr TCommResult WrongUnit = 0x0203;
constexpr TCommResult ReplyTooLong = 0x0204;
constexpr TCommResult Exception = 0x0300;
constexpr TCommResult WrongLength = 0x0401;
constexpr TCommResult WrongContent = 0x0402;
constexpr TCommResult PageStatus = 0x0403;
constexpr TCommResult PageEcho = 0x0404;
constexpr TCommResult InnerLength = 0x0405;
constexpr TCommResult NameTooLong = 0x0406;
constexpr TCommResult NameNotTerminated = 0x0407;
constexpr TCommResult RoutedException = 0x0500;

inline bool IsPortFailure(TCommResult r) { return (r & 0xFF00) == 0x0100; }
} // namespace commresult

// Standard Modbus CRC-16 (initial 0xFFFF, reflected polynomial 0xA001); over a whole intact
// frame including its CRC it is 0.
uint16_t ModbusCrc16(const uint8_t* data, size_t length);
// Each byte as two upper-case hex digits, separated by blanks.
std::string FormatFrameHex(const uint8_t* data, size_t length);

class TModbusClient {
public:
  static constexpr size_t MaxPduLength = 253;
  static constexpr size_t ReceiveBufferSize = 256;
  static constexpr int32_t GapAfterFailureMs = 600;

  TModbusClient() = default;
  ~TModbusClient();
  TModbusClient(const TModbusClient&) = delete;
  TModbusClient& operator=(const TModbusClient&) = delete;

  // Stores the port name; "auto" (any case) becomes the port of an interface or display, or
  // "". Neither opens nor closes the port.
  void SetPort(const std::string& name);
  const std::string& GetPortName() const { return PortName; }

  bool Open();
  void Close();
  bool IsOpen() const { return Port.IsOpen(); }

  // One exchange. replyLength: on entry the expected reply PDU length (0 or less: unknown),
  // on success the received PDU length. lengthPosition: 1-based position in the frame of a
  // byte that counts what follows it in units of lengthMultiplier; 0 when there is none.
  TCommResult Transact(uint8_t unit, const uint8_t* request, size_t requestLength, uint8_t* reply,
                       size_t replyCapacity, int& replyLength, int lengthPosition = 0,
                       int lengthMultiplier = 1);

  // Function codes 1 (coils) and 2 (discrete inputs); out receives the packed bits.
  TCommResult ReadBits(uint8_t unit, uint8_t functionCode, uint16_t start, uint16_t quantity, uint8_t* out);
  // Function codes 3 (holding) and 4 (input registers).
  TCommResult ReadRegisters(uint8_t unit, uint8_t functionCode, uint16_t start, uint16_t quantity,
                            uint16_t* out);
  TCommResult ReadExceptionStatus(uint8_t unit, uint8_t& status);
  // Function codes 5 (one coil, on when bits[0] is not 0) and 15 (packed bits).
  TCommResult WriteCoils(uint8_t unit, uint8_t functionCode, uint16_t start, uint16_t quantity,
                         const uint8_t* bits);
  // Function codes 6 (one register) and 16.
  TCommResult WriteRegisters(uint8_t unit, uint8_t functionCode, uint16_t start, uint16_t quantity,
                             const uint16_t* words);

  int32_t GetMinGapMs() const { return MinGapMs; }
  uint32_t GetLastRequestTick() const { return LastRequestTick; }

private:
  // Closes the device and logs it, keeping the port name (a failed open).
  void CloseHandle();
  void WaitForGap();
  // Reads up to count more bytes into the receive buffer, never past its end.
  void ReadMore(uint8_t* frame, size_t& received, size_t count);
  // Logs the result of a standard request and sets the gap before the next one.
  TCommResult EndStandardRequest(TCommResult result);
  // The write requests' echo check: 5-byte reply repeating request bytes 1 to 4.
  TCommResult WriteWithEcho(uint8_t unit, const uint8_t* request, size_t requestLength);

  platform::TSerialPort Port;
  std::string PortName;
  uint32_t LastRequestTick = 0;
  int32_t MinGapMs = 0;
};
