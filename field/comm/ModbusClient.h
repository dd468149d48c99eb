#pragma once
// The Modbus RTU client of the serial link to the communication interface: frames each
// request with its CRC-16, keeps the minimum gap between requests, reads and checks the
// reply and turns every outcome into a TCommResult. Every request and frame is logged.
// A client is used by one thread at a time and never throws.
#include "platform/SerialPort.h"

#include <cstddef>
#include <cstdint>
#include <span>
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
// Not an exchange of the client: a page waited for the variables loop to write a variable and
// the loop did not take it in time (it is retrying a link that does not answer).
constexpr TCommResult LoopTimeOut = 0x0104;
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
// The interface's exception 11: the module a request was routed to did not answer it.
constexpr TCommResult RoutedTargetSilent = Exception + 11;

constexpr bool IsPortFailure(TCommResult r) { return (r & 0xFF00) == 0x0100; }
// The addressed device answered with an exception: it refused the request.
constexpr bool IsException(TCommResult r) { return (r & 0xFF00) == Exception; }
// The request did not reach the installation: the port did not open, or the write failed.
constexpr bool IsLinkFailure(TCommResult r) { return IsPortFailure(r) && r != RequestTooLong && r != LoopTimeOut; }
// The request went out and no answer that could be read came back (none, a broken one, or the
// interface's word that the module it routed the request to was silent): the device may have
// carried it out. Not a refusal (an exception of the device, or of the interface for a routed
// request), nor a request that never left.
constexpr bool AnswerMissing(TCommResult r) {
  if (r == Success || (IsException(r) && r != RoutedTargetSilent) || (r & 0xFF00) == RoutedException)
    return false;
  return r != OpenFailed && r != NotOpen && r != RequestTooLong;
}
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
  // Where an exchange puts the reply PDU: room for the longest frame that can arrive.
  using TReplyBuffer = std::span<uint8_t, ReceiveBufferSize>;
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

  // One exchange. replyCapacity: the longest reply PDU taken; a longer one fails with
  // ReplyTooLong. replyLength: on entry the expected reply PDU length (0 or less: unknown),
  // on success the received PDU length. lengthPosition: 1-based position in the frame of a
  // byte that counts what follows it in units of lengthMultiplier; 0 when there is none.
  TCommResult Transact(uint8_t unit, const uint8_t* request, size_t requestLength, TReplyBuffer reply,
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

  // ---- The interface's own functions (InterfaceRequests.cpp, RoutedRequests.cpp) ----
  // Every request logs its line before the exchange and "  Result: 0x%04X" after it. Direct
  // requests leave a gap of 600 ms after a failure and none after a success; routed ones
  // 150 ms after a success by id (group 0, object code 0), none after any other success and
  // 600 ms after a failure.
  static constexpr uint8_t InterfaceUnit = 248;
  static constexpr int32_t GapAfterByIdMs = 150;
  // Longest group name on the wire, in UTF-16 code units (the 0 word not counted).
  static constexpr size_t MaxGroupNameUnits = 16;

  // Session levels: enter (true) or leave (false). The access code, where the level has
  // one, comes from the built-in keys (BuiltInKeys.h) and is masked in the frame log; a
  // code that is not 4 characters long is refused with 0x0102 and nothing is sent.
  TCommResult InterfaceSession(uint8_t unit, uint8_t functionCode, bool enter, const char* levelName,
                               const std::string& accessCode);
  TCommResult ServiceSession(uint8_t unit, bool enter);
  TCommResult ConfigurationSession(uint8_t unit, bool enter);
  TCommResult DiagnosticSession(uint8_t unit, bool enter);
  TCommResult PrivateSession(uint8_t unit, bool enter);

  // Paged tables: the data of every page, concatenated into out (capacity bytes); 0x0204
  // when the table does not fit. A failure ends the read; a retry starts again at page 1.
  TCommResult ReadConfigurationTable(uint8_t unit, uint8_t* out, size_t capacity, size_t& count);
  TCommResult ReadLinkTable(uint8_t unit, uint8_t* out, size_t capacity, size_t& count);

  TCommResult ReadInterfaceObjectCode(uint8_t unit, uint16_t& code);
  // Version values, three per component; count is the capacity on entry and the number of
  // values stored on success.
  TCommResult ReadInterfaceVersions(uint8_t unit, uint32_t* values, size_t& count);
  TCommResult AssignInterfaceAddress(uint8_t unit, uint8_t newAddress);
  // Group names travel as UTF-16; here they are UTF-8. capacity counts UTF-16 code units
  // including the terminating 0 (callers give 17). A name to write may have at most
  // MaxGroupNameUnits code units (Utf8PrefixInUtf16Units cuts one); a longer one is
  // refused with 0x0102 and nothing is sent.
  TCommResult ReadInterfaceGroupName(uint8_t unit, uint8_t groupAddress, std::string& name,
                                     size_t capacity);
  TCommResult WriteInterfaceGroupName(uint8_t unit, uint8_t groupAddress, const std::string& name);

  // A request routed to the module at (groupAddress, objectCode), or by id when both are 0.
  // innerReplyLength: on entry the expected inner reply length (0: unknown), on success the
  // received one. By id the interface only acknowledges and the inner reply is empty.
  TCommResult RoutedRequest(uint8_t unit, uint8_t groupAddress, uint16_t objectCode, const uint8_t* inner,
                            size_t innerLength, uint8_t* innerReply, size_t innerCapacity,
                            int& innerReplyLength);
  TCommResult ModuleSession(uint8_t unit, uint8_t groupAddress, uint16_t objectCode, uint8_t functionCode,
                            bool enter, const char* levelName, const std::string& accessCode);
  TCommResult ModuleServiceSession(uint8_t unit, uint8_t groupAddress, uint16_t objectCode, bool enter);
  TCommResult ModuleFactorySession(uint8_t unit, uint8_t groupAddress, uint16_t objectCode, bool enter);
  TCommResult ModuleConfigurationSession(uint8_t unit, uint8_t groupAddress, uint16_t objectCode,
                                         bool enter);
  TCommResult ModuleDiagnosticSession(uint8_t unit, uint8_t groupAddress, uint16_t objectCode, bool enter);
  TCommResult ModulePowerbusSession(uint8_t unit, uint8_t groupAddress, uint16_t objectCode, bool enter);
  TCommResult ReadModuleVersions(uint8_t unit, uint8_t groupAddress, uint16_t objectCode, uint32_t* values,
                                 size_t& count);
  TCommResult SetModuleDiagnosticLed(uint8_t unit, uint8_t groupAddress, uint16_t objectCode, bool on);
  TCommResult AssignModuleAddress(uint8_t unit, uint64_t id, uint8_t newAddress);
  TCommResult AssignModuleConfiguration(uint8_t unit, uint64_t id, uint8_t configurationCode);
  // Trigger address 0 prepares the module for a link test; any other fires the test.
  TCommResult LinkTest(uint8_t unit, uint8_t groupAddress, uint16_t objectCode, uint16_t triggerAddress);
  TCommResult StartLinkProgramming(uint8_t unit);
  TCommResult LinkModulesRequest(uint8_t unit, uint8_t groupAddress1, uint16_t objectCode1, uint64_t id1,
                                 uint8_t groupAddress2, uint16_t objectCode2, uint64_t id2, bool link);
  TCommResult ReadDisplayGroupName(uint8_t unit, uint8_t displayAddress, uint16_t displayObjectCode,
                                   uint8_t groupAddress, std::string& name, size_t capacity);
  TCommResult WriteDisplayGroupName(uint8_t unit, uint8_t displayAddress, uint16_t displayObjectCode,
                                    uint8_t groupAddress, const std::string& name);
  // state: the switches' state byte (0: the configuration is left to software); second: the
  // byte before it, which the program does not use.
  TCommResult ReadConfigSwitchState(uint8_t unit, uint8_t groupAddress, uint16_t objectCode, uint64_t id,
                                    uint8_t& state, uint8_t& second);

  int32_t GetMinGapMs() const { return MinGapMs; }
  uint32_t GetLastRequestTick() const { return LastRequestTick; }
  // Whether some device answered an exchange of this client (at least a frame's five bytes
  // came back, whatever they held): false after nothing but silences and port failures.
  bool HasHeardAnswer() const { return HeardAnswer; }

private:
  // Closes the device and logs it, keeping the port name (a failed open).
  void CloseHandle();
  void WaitForGap();
  // Reads up to count more bytes into the receive buffer, never past its end.
  void ReadMore(uint8_t* frame, size_t& received, size_t count);
  // The exchange of a read whose reply carries a byte count and count data bytes.
  TCommResult ReadCounted(uint8_t unit, uint8_t functionCode, uint16_t start, uint16_t quantity, size_t count,
                          uint8_t* data);
  // Logs the result of a standard or direct interface request and sets the gap before the
  // next one.
  TCommResult EndStandardRequest(TCommResult result);
  // One exchange whose reply PDU has a known length: a reply of another length fails with
  // WrongLength.
  TCommResult ExchangeFixed(uint8_t unit, const uint8_t* request, size_t requestLength, TReplyBuffer reply,
                            size_t pduLength);
  // The write requests' echo check: 5-byte reply repeating request bytes 1 to 4.
  TCommResult WriteWithEcho(uint8_t unit, const uint8_t* request, size_t requestLength);

  // Interface requests (InterfaceRequests.cpp, RoutedRequests.cpp).
  TCommResult EndRoutedRequest(TCommResult result);
  TCommResult PagedRead(uint8_t unit, uint8_t functionCode, uint8_t subFunction, uint8_t* out,
                        size_t capacity, size_t& count);
  // Shared by the interface and the display forms: displayAddress 0 asks the interface.
  TCommResult ReadGroupName(uint8_t unit, uint8_t displayAddress, uint16_t displayObjectCode,
                            uint8_t groupAddress, std::string& name, size_t capacity);
  TCommResult WriteGroupName(uint8_t unit, uint8_t displayAddress, uint16_t displayObjectCode,
                             uint8_t groupAddress, const std::string& name);
  // A routed request whose inner reply must repeat the whole inner request.
  TCommResult RoutedWithEcho(uint8_t unit, uint8_t groupAddress, uint16_t objectCode, const uint8_t* inner,
                             size_t innerLength);
  TCommResult ByIdRequest(uint8_t unit, const uint8_t* inner, size_t innerLength);

  // Bytes of the next request PDU that the frame log shows as "**": the access code of a
  // session request. Transact takes it for that one request only.
  struct TLogMask {
    size_t Offset = 0;
    size_t Length = 0;
  };
  TLogMask RequestLogMask;

  platform::TSerialPort Port;
  std::string PortName;
  uint32_t LastRequestTick = 0;
  int32_t MinGapMs = 0;
  bool HeardAnswer = false;
};
