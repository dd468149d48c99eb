/*
 * Serves a simulated bus one request frame at a time: a frame is a unit byte, a PDU and a CRC sent
 * low byte first. Answer records every frame, drops damaged or unaddressed ones, and passes the
 * PDU to the plugged-in responder when it claims the unit, else to the handler table keyed by
 * function code. That table starts with the standard map handlers and can be extended. Afterwards
 * the first queued fault that waits for this request reshapes or suppresses the reply. Every
 * public method takes the same recursive lock, so a responder or a test holding Lock() may call
 * back in.
 */
#include "tools/fieldsim/FieldSim.h"

#include <algorithm>

namespace fieldsim {

// Big-endian. The caller must have checked that bytes at and at+1 exist.
uint16_t GetWord(const TBytes& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]); }

// Eight bytes, most significant first, with the same bounds precondition.
uint64_t GetId(const TBytes& bytes, size_t at) {
  uint64_t id = 0;
  for (size_t i = 0; i < 8; ++i)
    id = id << 8 | bytes[at + i];
  return id;
}

void AppendWord(TBytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void AppendLong(TBytes& out, uint32_t value) {
  AppendWord(out, static_cast<uint16_t>(value >> 16));
  AppendWord(out, static_cast<uint16_t>(value));
}

void AppendId(TBytes& out, uint64_t id) {
  AppendLong(out, static_cast<uint32_t>(id >> 32));
  AppendLong(out, static_cast<uint32_t>(id));
}

namespace {

// Quantity 1 to 2000. The byte count is quantity rounded up to bytes: 10 bits give 2 bytes, bit i
// at byte i/8, bit position i%8. One missing address in the range fails the whole request with
// IllegalAddress.
std::optional<TBytes> ReadBits(TUnitMap& map, const TBytes& pdu) {
  if (pdu.size() != 5)
    return ExceptionPdu(pdu[0], IllegalValue);
  uint16_t start = GetWord(pdu, 1), quantity = GetWord(pdu, 3);
  if (quantity == 0 || quantity > 2000)
    return ExceptionPdu(pdu[0], IllegalValue);
  // Function 1 reads coils; anything else routed here (function 2) reads discrete inputs.
  auto& bits = pdu[0] == 1 ? map.Coils : map.DiscreteInputs;
  TBytes reply{pdu[0], static_cast<uint8_t>((quantity + 7) / 8)};
  reply.resize(2 + reply[1], 0);
  for (uint16_t i = 0; i < quantity; ++i) {
    auto bit = bits.find(static_cast<uint16_t>(start + i));
    if (bit == bits.end())
      return ExceptionPdu(pdu[0], IllegalAddress);
    if (bit->second)
      reply[2 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  return reply;
}

// Quantity 1 to 125, two bytes per register. Function 3 reads holding registers, 4 input
// registers.
std::optional<TBytes> ReadRegisters(TUnitMap& map, const TBytes& pdu) {
  if (pdu.size() != 5)
    return ExceptionPdu(pdu[0], IllegalValue);
  uint16_t start = GetWord(pdu, 1), quantity = GetWord(pdu, 3);
  if (quantity == 0 || quantity > 125)
    return ExceptionPdu(pdu[0], IllegalValue);
  auto& registers = pdu[0] == 3 ? map.HoldingRegisters : map.InputRegisters;
  TBytes reply{pdu[0], static_cast<uint8_t>(2 * quantity)};
  for (uint16_t i = 0; i < quantity; ++i) {
    auto value = registers.find(static_cast<uint16_t>(start + i));
    if (value == registers.end())
      return ExceptionPdu(pdu[0], IllegalAddress);
    AppendWord(reply, value->second);
  }
  return reply;
}

std::optional<TBytes> WriteCoils(TUnitMap& map, const TBytes& pdu) {
  // Single coil (5): only FF 00 (on) or 00 00 (off) is taken, and the reply echoes the request.
  if (pdu[0] == 5) {
    if (pdu.size() != 5 || (pdu[3] != 0xFF && pdu[3] != 0x00) || pdu[4] != 0)
      return ExceptionPdu(pdu[0], IllegalValue);
    auto coil = map.Coils.find(GetWord(pdu, 1));
    if (coil == map.Coils.end())
      return ExceptionPdu(pdu[0], IllegalAddress);
    coil->second = pdu[3] == 0xFF;
    return pdu;
  }
  if (pdu.size() < 6)
    return ExceptionPdu(pdu[0], IllegalValue);
  uint16_t start = GetWord(pdu, 1), quantity = GetWord(pdu, 3);
  // The byte count must be quantity rounded up to bytes and must equal the bytes that follow: 10
  // coils need pdu[5] = 2 and an 8-byte PDU.
  if (quantity == 0 || pdu[5] != (quantity + 7) / 8 || pdu.size() != 6u + pdu[5])
    return ExceptionPdu(pdu[0], IllegalValue);
  // All addresses are checked before any coil changes, so a failing request writes nothing.
  for (uint16_t i = 0; i < quantity; ++i)
    if (!map.Coils.count(static_cast<uint16_t>(start + i)))
      return ExceptionPdu(pdu[0], IllegalAddress);
  for (uint16_t i = 0; i < quantity; ++i)
    map.Coils[static_cast<uint16_t>(start + i)] = (pdu[6 + i / 8] >> (i % 8)) & 1;
  // The reply to a multiple write echoes function, start and quantity.
  return TBytes(pdu.begin(), pdu.begin() + 5);
}

std::optional<TBytes> WriteRegisters(TUnitMap& map, const TBytes& pdu) {
  if (pdu[0] == 6) {
    if (pdu.size() != 5)
      return ExceptionPdu(pdu[0], IllegalValue);
    auto value = map.HoldingRegisters.find(GetWord(pdu, 1));
    if (value == map.HoldingRegisters.end())
      return ExceptionPdu(pdu[0], IllegalAddress);
    // A refused register answers IllegalValue and keeps its value.
    if (map.RefusedWrites.count(value->first))
      return ExceptionPdu(pdu[0], IllegalValue);
    value->second = GetWord(pdu, 3);
    return pdu;
  }
  if (pdu.size() < 6)
    return ExceptionPdu(pdu[0], IllegalValue);
  uint16_t start = GetWord(pdu, 1), quantity = GetWord(pdu, 3);
  if (quantity == 0 || pdu[5] != 2 * quantity || pdu.size() != 6u + pdu[5])
    return ExceptionPdu(pdu[0], IllegalValue);
  for (uint16_t i = 0; i < quantity; ++i)
    if (!map.HoldingRegisters.count(static_cast<uint16_t>(start + i)))
      return ExceptionPdu(pdu[0], IllegalAddress);
  // The address check runs first, so an unknown register reports IllegalAddress even where a
  // refused one is also in range. No register changes unless every one passes both checks.
  for (uint16_t i = 0; i < quantity; ++i)
    if (map.RefusedWrites.count(static_cast<uint16_t>(start + i)))
      return ExceptionPdu(pdu[0], IllegalValue);
  for (uint16_t i = 0; i < quantity; ++i)
    map.HoldingRegisters[static_cast<uint16_t>(start + i)] = GetWord(pdu, 6 + 2 * i);
  return TBytes(pdu.begin(), pdu.begin() + 5);
}

} // namespace

// Bit by bit, apart from the client's table, so that a fault in one is not hidden by the other.
uint16_t Crc16(const uint8_t* data, size_t length) {
  // Reflected CRC with initial value 0xFFFF and polynomial 0xA001, one bit per step.
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

TBytes BuildFrame(uint8_t unit, const TBytes& pdu) {
  TBytes frame;
  frame.reserve(pdu.size() + 3);
  frame.push_back(unit);
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  uint16_t crc = Crc16(frame.data(), frame.size());
  // CRC low byte first, then high byte.
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return frame;
}

bool SplitFrame(const TBytes& frame, uint8_t& unit, TBytes& pdu) {
  // Run over a whole intact frame, its CRC bytes included, this CRC comes out 0. Four bytes are
  // the shortest frame: unit, function and two CRC bytes.
  if (frame.size() < 4 || Crc16(frame.data(), frame.size()) != 0)
    return false;
  unit = frame[0];
  pdu.assign(frame.begin() + 1, frame.end() - 2);
  return true;
}

TBytes ExceptionPdu(uint8_t functionCode, uint8_t code) {
  // Sets the high bit of the function code: function 3 with code 2 gives 0x83 02.
  return TBytes{static_cast<uint8_t>(functionCode | 0x80), code};
}

bool IsStandardFunction(uint8_t functionCode) {
  return (functionCode >= 1 && functionCode <= 7) || functionCode == 15 || functionCode == 16;
}

std::optional<TBytes> AnswerStandardRequest(TUnitMap& map, const TBytes& pdu) {
  // An empty PDU maps to 0 and falls through to nothing.
  switch (pdu.empty() ? 0 : pdu[0]) {
  case 1:
  case 2:
    return ReadBits(map, pdu);
  case 3:
  case 4:
    return ReadRegisters(map, pdu);
  case 5:
  case 15:
    return WriteCoils(map, pdu);
  case 6:
  case 16:
    return WriteRegisters(map, pdu);
  case 7:
    // Function 7 answers the map's status byte and takes no arguments.
    return TBytes{7, map.ExceptionStatus};
  default:
    return std::nullopt;
  }
}

std::optional<TRoutedRequest> ParseRoutedRequest(const TBytes& pdu) {
  // The length word counts the bytes after itself, so a 2-byte inner PDU makes a 10-byte request
  // with length 7. Bytes 3 and 7 are not checked, and the 9-byte minimum leaves at least one inner
  // byte.
  if (pdu.size() < 9 || pdu[0] != RoutedFunction || GetWord(pdu, 1) != pdu.size() - 3)
    return std::nullopt;
  TRoutedRequest request;
  request.Group = pdu[4];
  request.ObjectCode = GetWord(pdu, 5);
  request.Inner.assign(pdu.begin() + 8, pdu.end());
  return request;
}

TBytes RoutedReply(uint8_t group, uint16_t objectCode, const TBytes& inner) {
  TBytes reply{RoutedFunction};
  // Length covers the 0, group, object code, 0 and inner bytes: inner size + 5.
  AppendWord(reply, static_cast<uint16_t>(inner.size() + 5));
  reply.push_back(0);
  reply.push_back(group);
  AppendWord(reply, objectCode);
  reply.push_back(0);
  reply.insert(reply.end(), inner.begin(), inner.end());
  return reply;
}

TSimulator::TSimulator() {
  // Units.at cannot throw here, because Answer reaches the handlers only after finding a map for
  // the unit.
  auto standard = [this](uint8_t unit, const TBytes& pdu) { return AnswerStandardRequest(Units.at(unit), pdu); };
  for (uint8_t functionCode : {1, 2, 3, 4, 5, 6, 7, 15, 16})
    Handlers[functionCode] = standard;
}

TUnitMap& TSimulator::Unit(uint8_t address) {
  std::lock_guard lock(Mutex);
  // operator[] creates an empty map on first use, which makes that unit answer from then on. The
  // reference outlives the lock, so edits while frames arrive need Lock().
  return Units[address];
}

void TSimulator::RemoveUnit(uint8_t address) {
  std::lock_guard lock(Mutex);
  Units.erase(address);
}

void TSimulator::QueueFault(TFault fault) {
  std::lock_guard lock(Mutex);
  Faults.push_back(fault);
}

void TSimulator::SetFunctionHandler(uint8_t functionCode, TFunctionHandler handler) {
  std::lock_guard lock(Mutex);
  Handlers[functionCode] = std::move(handler);
}

void TSimulator::SetUnitResponder(IUnitResponder* responder) {
  std::lock_guard lock(Mutex);
  Responder = responder;
}

std::vector<TBytes> TSimulator::Requests() const {
  std::lock_guard lock(Mutex);
  return Received;
}

void TSimulator::ClearRequests() {
  std::lock_guard lock(Mutex);
  Received.clear();
}

TBytes TSimulator::Answer(const TBytes& requestFrame) {
  std::lock_guard lock(Mutex);
  // Recorded before any check, so damaged and unaddressed frames appear in Requests too.
  Received.push_back(requestFrame);
  uint8_t unit = 0;
  TBytes pdu;
  // A unit on a real bus stays silent on a damaged frame or when it is not addressed.
  if (!SplitFrame(requestFrame, unit, pdu) || pdu.empty())
    return {};
  std::optional<TBytes> reply;
  // The responder wins over a plain map at the same address.
  if (Responder && Responder->Answers(unit))
    reply = Responder->AnswerPdu(unit, pdu);
  else if (Units.count(unit))
    reply = AnswerPdu(unit, pdu);
  else
    return {};
  // Faults are only taken for units that answer, so a fault aimed at a silent unit stays queued.
  // When the handler chose silence, the fault works on the request PDU instead.
  if (std::optional<TFault> fault = TakeFault(pdu)) {
    if (fault->Kind == TFaultKind::Silence)
      return {};
    return ApplyFault(*fault, unit, pdu, reply ? *reply : pdu);
  }
  return reply ? BuildFrame(unit, *reply) : TBytes{};
}

std::optional<TFault> TSimulator::TakeFault(const TBytes& request) {
  std::optional<TRoutedRequest> routed = ParseRoutedRequest(request);
  // A ModuleException waits only for a routed request that is not by id. A fault with a group
  // waits only for a routed request to that group. Match is compared with the start of the outer
  // PDU and, when routed, of the inner PDU.
  auto waitsFor = [&](const TFault& fault) {
    if (fault.Kind == TFaultKind::ModuleException && (!routed || routed->ById()))
      return false;
    if (fault.Group >= 0 && (!routed || routed->Group != fault.Group))
      return false;
    auto beginsWithMatch = [&fault](const TBytes& pdu) {
      return pdu.size() >= fault.Match.size() && std::equal(fault.Match.begin(), fault.Match.end(), pdu.begin());
    };
    return beginsWithMatch(request) || (routed && beginsWithMatch(routed->Inner));
  };
  // The first matching fault is taken in queue order, so a later fault can be used before an
  // earlier one still waiting for its request.
  auto fault = std::find_if(Faults.begin(), Faults.end(), waitsFor);
  if (fault == Faults.end())
    return std::nullopt;
  TFault taken = *fault;
  Faults.erase(fault);
  return taken;
}

std::optional<TBytes> TSimulator::AnswerPdu(uint8_t unit, const TBytes& pdu) {
  auto handler = Handlers.find(pdu[0]);
  // An unknown function code, or a handler set to an empty function, answers IllegalFunction.
  if (handler == Handlers.end() || !handler->second)
    return ExceptionPdu(pdu[0], IllegalFunction);
  return handler->second(unit, pdu);
}

TBytes TSimulator::ApplyFault(const TFault& fault, uint8_t unit, const TBytes& request, const TBytes& pdu) {
  TBytes reply = pdu;
  switch (fault.Kind) {
  case TFaultKind::ModuleException: {
    // TakeFault hands this kind out only for a routed request not by id, so parsing succeeds and
    // Inner is not empty.
    TRoutedRequest routed = *ParseRoutedRequest(request);
    return BuildFrame(unit, RoutedReply(routed.Group, routed.ObjectCode, ExceptionPdu(routed.Inner[0], fault.Value)));
  }
  // Pages of a table: 104, sub-function, status, page, pages, word count, data.
  case TFaultKind::ShortTable:
    if (reply.size() >= 6) {
      // Drops Value words, 1 when Value is 0, but no more than the word count: count 5 and Value 2
      // leave count 3 and a 12-byte PDU.
      uint8_t drop = std::min<uint8_t>(fault.Value ? fault.Value : 1, reply[5]);
      reply[5] = static_cast<uint8_t>(reply[5] - drop);
      reply.resize(6 + 2 * reply[5]);
    }
    return BuildFrame(unit, reply);
  case TFaultKind::PageStatus:
  case TFaultKind::PageEcho:
    if (reply.size() >= 4)
      reply[fault.Kind == TFaultKind::PageStatus ? 2 : 3] = fault.Value;
    return BuildFrame(unit, reply);
  case TFaultKind::Exception:
    // The high bit is cleared first, so a reply that is already an exception still yields its base
    // function code.
    return BuildFrame(unit, ExceptionPdu(pdu[0] & 0x7F, fault.Value));
  case TFaultKind::ExceptionThenNoise: {
    TBytes frame = BuildFrame(unit, ExceptionPdu(pdu[0] & 0x7F, fault.Value));
    frame.insert(frame.end(), {0xFF, 0xFF});
    return frame;
  }
  case TFaultKind::WrongFunction:
    // Flipping bit 6 of the base code gives, for function 3, 0x43: neither 3 nor 0x83.
    reply[0] = static_cast<uint8_t>((reply[0] & 0x7F) ^ 0x40);
    return BuildFrame(unit, reply);
  case TFaultKind::WrongUnit:
    // Unit 255 wraps to 0.
    return BuildFrame(static_cast<uint8_t>(unit + 1), reply);
  case TFaultKind::OversizedLength:
    if (reply.size() > 1)
      reply[1] = 0xFF;
    return BuildFrame(unit, reply);
  case TFaultKind::BadCrc: {
    TBytes frame = BuildFrame(unit, reply);
    // Changes the CRC's high byte, so SplitFrame on the client side fails.
    frame.back() ^= 0x5A;
    return frame;
  }
  case TFaultKind::Truncated: {
    TBytes frame = BuildFrame(unit, reply);
    size_t drop = fault.Value ? fault.Value : 3;
    // Default 3 bytes. A frame no longer than the drop count becomes empty.
    frame.resize(frame.size() > drop ? frame.size() - drop : 0);
    return frame;
  }
  case TFaultKind::Silence:
    break;
  }
  return {};
}

} // namespace fieldsim
