// Function 66: requests that the interface carries to a module behind it, addressed by the
// module's group address and object code, or by id (both 0), where the request names the
// module's id itself and the interface only acknowledges.
#include "field/comm/ModbusClient.h"

#include "field/comm/CommLog.h"
#include "field/comm/InterfaceCodes.h"
#include "field/comm/WireBytes.h"

#include <cinttypes>
#include <cstring>

namespace {

using namespace interfacecodes;

// 66, length (2), one byte: all the interface answers to a request by id.
constexpr int ByIdReplyLength = 4;

} // namespace

TCommResult TModbusClient::RoutedRequest(uint8_t unit, uint8_t groupAddress, uint16_t objectCode,
                                         const uint8_t* inner, size_t innerLength, uint8_t* innerReply,
                                         size_t innerCapacity, int& innerReplyLength) {
  // Both zero selects the by-id form, in which the interface only acknowledges and the module's
  // own id travels inside the inner request.
  bool byId = groupAddress == 0 && objectCode == 0;
  // Refused before anything is sent; the log mask is cleared here because Transact would otherwise
  // apply it to whatever request comes next.
  if (innerLength > MaxPduLength - RoutedHeaderLength) {
    RequestLogMask = {};
    return commresult::RequestTooLong;
  }
  // Layout: function 66, a length word at 1-2, a 0 byte, the group address at 4, the object code
  // at 5-6, a 0 byte at 7, then the inner request. The zero-initialised buffer supplies the unset
  // bytes.
  uint8_t request[MaxPduLength] = {FcRouted};
  // The length word counts everything after it: the five bytes from index 3 on plus the inner
  // request.
  wire::PutWord(request + 1, static_cast<uint16_t>(innerLength + 5));
  request[3] = 0;
  request[4] = groupAddress;
  wire::PutWord(request + 5, objectCode);
  request[7] = 0;
  std::memcpy(request + RoutedHeaderLength, inner, innerLength);

  // The reply's length byte (frame position 4) gives its length in every form, so a reply
  // longer than expected is refused whole rather than cut.
  int expectedInner = byId ? 0 : innerReplyLength;
  uint8_t reply[ReceiveBufferSize];
  // The expected reply PDU adds the same 8 bytes of function, length and header to the inner
  // reply, so an expected inner reply of 5 bytes means a PDU of 13; by id the reply is always 4
  // bytes; 0 leaves the length to the reply's own length byte.
  int replyLength = byId ? ByIdReplyLength : expectedInner > 0 ? expectedInner + 8 : 0;
  // With the length unknown the capacity starts at 255 and is clamped to MaxPduLength (253) below.
  size_t capacity = byId ? ByIdReplyLength : expectedInner > 0 ? expectedInner + 8 : 255;
  if (capacity > MaxPduLength)
    capacity = MaxPduLength;
  TCommResult result =
      Transact(unit, request, innerLength + RoutedHeaderLength, reply, capacity, replyLength, 4, 1);
  // Set before the result is checked, so a success by id leaves 150 ms and a direct-module success
  // none; EndRoutedRequest sets the gap after a failure.
  MinGapMs = byId ? GapAfterByIdMs : 0;
  if (result != commresult::Success)
    return result;

  size_t length = static_cast<size_t>(replyLength);
  if (expectedInner > 0 && length != static_cast<size_t>(expectedInner) + 8)
    return commresult::WrongLength;
  // The low length byte plus the three bytes before it (function and length word) must equal what
  // arrived; only that low byte is compared.
  if (length < 3 || length != static_cast<size_t>(reply[2]) + 3)
    return commresult::InnerLength;
  // By id nothing beyond the length is checked and the inner reply is reported empty.
  if (byId) {
    innerReplyLength = 0;
    return commresult::Success;
  }
  // The reply must name the same module the request went to.
  if (length < RoutedHeaderLength || reply[4] != groupAddress || wire::GetWord(reply + 5) != objectCode)
    return commresult::WrongContent;

  size_t innerReceived = length - RoutedHeaderLength;
  // On this failure innerReplyLength keeps its value from entry.
  if (innerReceived > innerCapacity)
    return commresult::ReplyTooLong;
  std::memcpy(innerReply, reply + RoutedHeaderLength, innerReceived);
  innerReplyLength = static_cast<int>(innerReceived);
  // An inner reply of 0 bytes counts as success. The reply is copied and its length set even when
  // it turns out to be an exception.
  if (innerReceived >= 1 && innerReply[0] != inner[0]) {
    // A module exception repeats the function code with the high bit set; for example an inner
    // function 0x08 answered with 0x88 and code 2 gives 0x0502. Any other mismatched function
    // gives a bare 0x0500.
    if (innerReceived >= 2 && (innerReply[0] & 0x7F) == inner[0])
      return static_cast<TCommResult>(commresult::RoutedException + innerReply[1]);
    return commresult::RoutedException;
  }
  return commresult::Success;
}

TCommResult TModbusClient::RoutedWithEcho(uint8_t unit, uint8_t groupAddress, uint16_t objectCode,
                                          const uint8_t* inner, size_t innerLength) {
  uint8_t reply[ReceiveBufferSize];
  // Passing the inner length as the expected reply makes RoutedRequest refuse a reply of any other
  // length before the byte comparison here.
  int replyLength = static_cast<int>(innerLength);
  TCommResult result =
      RoutedRequest(unit, groupAddress, objectCode, inner, innerLength, reply, sizeof reply, replyLength);
  if (result == commresult::Success &&
      (static_cast<size_t>(replyLength) != innerLength || std::memcmp(reply, inner, innerLength) != 0))
    result = commresult::WrongContent;
  return EndRoutedRequest(result);
}

TCommResult TModbusClient::ByIdRequest(uint8_t unit, const uint8_t* inner, size_t innerLength) {
  uint8_t reply[ReceiveBufferSize];
  // Ignored on entry, since the by-id form always expects the 4-byte acknowledgement.
  int replyLength = 0;
  return EndRoutedRequest(RoutedRequest(unit, 0, 0, inner, innerLength, reply, sizeof reply, replyLength));
}

TCommResult TModbusClient::SetModuleDiagnosticLed(uint8_t unit, uint8_t groupAddress, uint16_t objectCode,
                                                  bool on) {
  CommLog("- Turn %s module diagnostic led (group address: %u, object code: 0x%04X)", on ? "on" : "off",
          groupAddress, objectCode);
  uint8_t inner[3] = {FcDiagnostic, SubDiagnosticLed, static_cast<uint8_t>(on ? 1 : 0)};
  return RoutedWithEcho(unit, groupAddress, objectCode, inner, sizeof inner);
}

TCommResult TModbusClient::LinkTest(uint8_t unit, uint8_t groupAddress, uint16_t objectCode,
                                    uint16_t triggerAddress) {
  if (triggerAddress == 0)
    CommLog("- Prepare module to link test (group address: %u, object code: 0x%04X)", groupAddress, objectCode);
  else
    CommLog("- Test link (group address: %u, object code: 0x%04X, trigger address: 0x%04X)", groupAddress,
            objectCode, triggerAddress);
  // The third byte is 0x13 to prepare (trigger address 0) and 0x12 to fire; the trigger address
  // goes at bytes 5-6.
  uint8_t inner[7] = {FcFactory, SubLinkTest, static_cast<uint8_t>(triggerAddress == 0 ? 0x13 : 0x12), 0, 2};
  wire::PutWord(inner + 5, triggerAddress);
  return RoutedWithEcho(unit, groupAddress, objectCode, inner, sizeof inner);
}

TCommResult TModbusClient::AssignModuleAddress(uint8_t unit, uint64_t id, uint8_t newAddress) {
  CommLog("- Assign address to module (id code: %016" PRIx64 ")", id);
  // The new address sits at byte 4 and the 8-byte id at bytes 5 to 12, filling the 13 bytes
  // exactly.
  uint8_t inner[13] = {FcConfiguration, SubAssignModuleAddress, 5, 0, newAddress};
  wire::PutId(inner + 5, id);
  return ByIdRequest(unit, inner, sizeof inner);
}

TCommResult TModbusClient::AssignModuleConfiguration(uint8_t unit, uint64_t id, uint8_t configurationCode) {
  CommLog("- Assign dip-switch configuration to module (id code: %016" PRIx64 ")", id);
  uint8_t inner[13] = {FcConfiguration, SubAssignConfiguration, 5, 0, configurationCode};
  wire::PutId(inner + 5, id);
  return ByIdRequest(unit, inner, sizeof inner);
}

TCommResult TModbusClient::StartLinkProgramming(uint8_t unit) {
  CommLog("- Start P&L programming");
  uint8_t inner[2] = {FcConfiguration, SubStartLinkProgramming};
  return ByIdRequest(unit, inner, sizeof inner);
}

TCommResult TModbusClient::LinkModulesRequest(uint8_t unit, uint8_t groupAddress1, uint16_t objectCode1,
                                              uint64_t id1, uint8_t groupAddress2, uint16_t objectCode2,
                                              uint64_t id2, bool link) {
  CommLog("- %s modules (group address 1: %u, object code 1: 0x%04X, id code 1: %016" PRIx64
          ", group address 2: %u, object code 2: 0x%04X, id code 2: %016" PRIx64,
          link ? "Link" : "Unlink", groupAddress1, objectCode1, id1, groupAddress2, objectCode2, id2);
  // 16 links and 17 unlinks; module 1 takes bytes 3 to 13 (address, object code, id) and module 2
  // bytes 14 to 24.
  uint8_t inner[25] = {FcConfiguration, SubLinkModules, static_cast<uint8_t>(link ? 16 : 17), groupAddress1};
  wire::PutWord(inner + 4, objectCode1);
  wire::PutId(inner + 6, id1);
  inner[14] = groupAddress2;
  wire::PutWord(inner + 15, objectCode2);
  wire::PutId(inner + 17, id2);
  return ByIdRequest(unit, inner, sizeof inner);
}

TCommResult TModbusClient::ReadConfigSwitchState(uint8_t unit, uint8_t groupAddress, uint16_t objectCode,
                                                 uint64_t id, uint8_t& state, uint8_t& second) {
  CommLog("- Read dip-switches state (group address: %u, object code: 0x%04X, id code: %016" PRIx64 ")",
          groupAddress, objectCode, id);
  uint8_t inner[11] = {FcPowerbus, SubSwitchState, 4};
  wire::PutId(inner + 3, id);
  uint8_t reply[ReceiveBufferSize];
  // The inner reply must be 5 bytes: function and sub-function repeated, a 1, then the two bytes
  // returned.
  int replyLength = 5;
  TCommResult result =
      RoutedRequest(unit, groupAddress, objectCode, inner, sizeof inner, reply, sizeof reply, replyLength);
  if (result == commresult::Success) {
    // Only on a match are state and second written; otherwise both keep the caller's values.
    if (reply[0] != inner[0] || reply[1] != inner[1] || reply[2] != 1) {
      result = commresult::WrongContent;
    } else {
      second = reply[3];
      state = reply[4];
    }
  }
  return EndRoutedRequest(result);
}
