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
#include <vector>

namespace fieldsim {

using TBytes = std::vector<uint8_t>;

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
};

enum class TFaultKind {
  Silence,        // no reply at all
  BadCrc,         // last CRC byte changed
  WrongUnit,      // reply from another unit address
  Exception,      // exception reply with code Value
  WrongFunction,  // a function code that is neither the request's nor its exception form
  Truncated,      // the last Value bytes are not sent (default 3)
  OversizedLength // the byte count of the reply announces more than the frame holds
};

struct TFault {
  TFaultKind Kind;
  uint8_t Value = 0;
};

// Answers a request PDU for a unit: the reply PDU, or nothing for silence.
using TFunctionHandler = std::function<std::optional<TBytes>(uint8_t unit, const TBytes& pdu)>;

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

  // The reply frame to a request frame; empty when nothing is sent back.
  TBytes Answer(const TBytes& requestFrame);
  // Every request frame received, oldest first.
  std::vector<TBytes> Requests() const;
  void ClearRequests();

  // Holds the lock while a test edits the maps of a running simulator.
  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(Mutex); }

private:
  std::optional<TBytes> AnswerPdu(uint8_t unit, const TBytes& pdu);
  std::optional<TBytes> ReadBits(TUnitMap& map, const TBytes& pdu);
  std::optional<TBytes> ReadRegisters(TUnitMap& map, const TBytes& pdu);
  std::optional<TBytes> WriteCoils(TUnitMap& map, const TBytes& pdu);
  std::optional<TBytes> WriteRegisters(TUnitMap& map, const TBytes& pdu);
  static TBytes ApplyFault(const TFault& fault, uint8_t unit, const TBytes& pdu);

  mutable std::recursive_mutex Mutex;
  std::map<uint8_t, TUnitMap> Units;
  std::deque<TFault> Faults;
  std::map<uint8_t, TFunctionHandler> Handlers;
  std::vector<TBytes> Received;
};

// The exception reply PDU to a function code.
TBytes ExceptionPdu(uint8_t functionCode, uint8_t code);

} // namespace fieldsim
