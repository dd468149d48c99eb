#pragma once
// Core of the simulated installation: takes one request frame and gives the reply frame
// (or none), from a register and coil map per unit address, with faults that a test plans
// for the next replies. It knows nothing of ports; PtyFront serves it on a pseudo-terminal.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace fieldsim {

using TBytes = std::vector<uint8_t>;

// Multi-byte fields of a PDU, most significant byte first.
uint16_t GetWord(const TBytes& bytes, size_t at);
uint64_t GetId(const TBytes& bytes, size_t at);
void AppendWord(TBytes& out, uint16_t value);
void AppendLong(TBytes& out, uint32_t value);
void AppendId(TBytes& out, uint64_t id);

uint16_t Crc16(const uint8_t* data, size_t length);
// Unit address, PDU and CRC (low byte first).
TBytes BuildFrame(uint8_t unit, const TBytes& pdu);
// Splits an intact frame into unit and PDU; false when it is too short or its CRC is wrong.
bool SplitFrame(const TBytes& frame, uint8_t& unit, TBytes& pdu);

struct TUnitMap {
  std::map<uint16_t, bool> Coils;
  std::map<uint16_t, bool> DiscreteInputs;
  std::map<uint16_t, uint16_t> HoldingRegisters;
  std::map<uint16_t, uint16_t> InputRegisters;
  uint8_t ExceptionStatus = 0;
  // Holding registers that refuse every write with exception 3 (the device does not take the
  // value); a write that touches one of them changes nothing. They read as usual.
  std::set<uint16_t> RefusedWrites;
};

enum class TFaultKind {
  Silence,         // no reply at all
  BadCrc,          // last CRC byte changed
  WrongUnit,       // reply from another unit address
  Exception,       // exception reply with code Value
  ExceptionThenNoise, // exception reply with code Value, then two bytes of no frame at once
  WrongFunction,   // a function code that is neither the request's nor its exception form
  Truncated,       // the last Value bytes are not sent (default 3)
  OversizedLength, // the byte count of the reply announces more than the frame holds
  // Only for a request routed to a module (function 66, not by id): the interface carries
  // back the module's exception reply with code Value.
  ModuleException,
  // A page of a paged table (function 104) loses its last Value data words (default 1) and
  // its word count says so: the page is well formed, but the table's last record runs
  // past the bytes that arrive.
  ShortTable,
  // A page of a paged table reports status Value instead of 1 (data follows).
  PageStatus,
  // A page of a paged table echoes page number Value instead of the one asked for.
  PageEcho
};

struct TFault {
  TFaultKind Kind;
  uint8_t Value = 0;
  // The fault waits for a request whose PDU, or whose inner PDU when it is routed, begins
  // with these bytes; empty takes the next request.
  TBytes Match = {};
  // When not -1, the fault waits for a request routed to this group address.
  int Group = -1;
};

// Answers a request PDU for a unit: the reply PDU, or nothing for silence.
using TFunctionHandler = std::function<std::optional<TBytes>(uint8_t unit, const TBytes& pdu)>;

// A device model that answers whole unit addresses itself (the simulated communication
// interface with its modules). It is asked before the plain maps of TSimulator::Unit and is
// called with the simulator's lock held.
class IUnitResponder {
public:
  virtual ~IUnitResponder() = default;
  virtual bool Answers(uint8_t unit) const = 0;
  // The reply PDU, or nothing for silence.
  virtual std::optional<TBytes> AnswerPdu(uint8_t unit, const TBytes& pdu) = 0;
};

class TSimulator {
public:
  TSimulator();

  // The map of a unit; units without a map do not answer.
  TUnitMap& Unit(uint8_t address);
  void RemoveUnit(uint8_t address);
  // Faults apply to the next replies, one each, in order.
  void QueueFault(TFault fault);
  // Replaces or adds the handler of a function code (later simulators add the interface's).
  void SetFunctionHandler(uint8_t functionCode, TFunctionHandler handler);
  // Plugs in (or, with nullptr, removes) the device model that answers its own units.
  void SetUnitResponder(IUnitResponder* responder);

  // The reply frame to a request frame; empty when nothing is sent back.
  TBytes Answer(const TBytes& requestFrame);
  // Every request frame received, oldest first.
  std::vector<TBytes> Requests() const;
  void ClearRequests();

  // Holds the lock while a test edits the maps of a running simulator.
  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(Mutex); }

private:
  std::optional<TBytes> AnswerPdu(uint8_t unit, const TBytes& pdu);
  // The first queued fault that waits for this request, taken off the queue.
  std::optional<TFault> TakeFault(const TBytes& request);
  static TBytes ApplyFault(const TFault& fault, uint8_t unit, const TBytes& request, const TBytes& pdu);

  mutable std::recursive_mutex Mutex;
  std::map<uint8_t, TUnitMap> Units;
  std::deque<TFault> Faults;
  std::map<uint8_t, TFunctionHandler> Handlers;
  std::vector<TBytes> Received;
  IUnitResponder* Responder = nullptr;
};

// Exception codes of the simulated units.
constexpr uint8_t IllegalFunction = 1;
constexpr uint8_t IllegalAddress = 2;
constexpr uint8_t IllegalValue = 3;

// The exception reply PDU to a function code.
TBytes ExceptionPdu(uint8_t functionCode, uint8_t code);

// The standard function codes (1 to 7, 15, 16) answered from a map; nothing for another code.
bool IsStandardFunction(uint8_t functionCode);
std::optional<TBytes> AnswerStandardRequest(TUnitMap& map, const TBytes& pdu);

// Function 66, a request that the interface carries to a module: 66, length of what follows
// (2 bytes), 0, group address, object code (2 bytes), 0, inner PDU. Group address and object
// code 0 address the module by the id inside the inner request.
constexpr uint8_t RoutedFunction = 66;
struct TRoutedRequest {
  uint8_t Group = 0;
  uint16_t ObjectCode = 0;
  TBytes Inner;
  bool ById() const { return Group == 0 && ObjectCode == 0; }
};
// Nothing when the PDU is not a well-formed routed request.
std::optional<TRoutedRequest> ParseRoutedRequest(const TBytes& pdu);
// The interface's reply carrying a module's inner reply.
TBytes RoutedReply(uint8_t group, uint16_t objectCode, const TBytes& inner);

} // namespace fieldsim
