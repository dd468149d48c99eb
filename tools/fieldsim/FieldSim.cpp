#include "tools/fieldsim/FieldSim.h"

namespace fieldsim {
namespace {

uint16_t Word(const TBytes& pdu, size_t at) { return static_cast<uint16_t>(pdu[at] << 8 | pdu[at + 1]); }

void AppendWord(TBytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

constexpr uint8_t IllegalFunction = 1;
constexpr uint8_t IllegalAddress = 2;
constexpr uint8_t IllegalValue = 3;

} // namespace

// Bit by bit, apart from the client's table, so that a fault in one is not hidden by the other.
uint16_t Crc16(const uint8_t* data, size_t length) {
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
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  return frame;
}

bool SplitFrame(const TBytes& frame, uint8_t& unit, TBytes& pdu) {
  if (frame.size() < 4 || Crc16(frame.data(), frame.size()) != 0)
    return false;
  unit = frame[0];
  pdu.assign(frame.begin() + 1, frame.end() - 2);
  return true;
}

TBytes ExceptionPdu(uint8_t functionCode, uint8_t code) {
  return TBytes{static_cast<uint8_t>(functionCode | 0x80), code};
}

TSimulator::TSimulator() {
  auto bits = [this](uint8_t unit, const TBytes& pdu) { return ReadBits(Units.at(unit), pdu); };
  auto registers = [this](uint8_t unit, const TBytes& pdu) { return ReadRegisters(Units.at(unit), pdu); };
  auto coils = [this](uint8_t unit, const TBytes& pdu) { return WriteCoils(Units.at(unit), pdu); };
  auto holding = [this](uint8_t unit, const TBytes& pdu) { return WriteRegisters(Units.at(unit), pdu); };
  Handlers[1] = Handlers[2] = bits;
  Handlers[3] = Handlers[4] = registers;
  Handlers[5] = Handlers[15] = coils;
  Handlers[6] = Handlers[16] = holding;
  Handlers[7] = [this](uint8_t unit, const TBytes&) -> std::optional<TBytes> {
    return TBytes{7, Units.at(unit).ExceptionStatus};
  };
}

TUnitMap& TSimulator::Unit(uint8_t address) {
  std::lock_guard lock(Mutex);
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
  Received.push_back(requestFrame);
  uint8_t unit = 0;
  TBytes pdu;
  // A unit on a real bus stays silent on a damaged frame or when it is not addressed.
  if (!SplitFrame(requestFrame, unit, pdu) || pdu.empty() || !Units.count(unit))
    return {};
  std::optional<TBytes> reply = AnswerPdu(unit, pdu);
  if (!Faults.empty()) {
    TFault fault = Faults.front();
    Faults.pop_front();
    if (fault.Kind == TFaultKind::Silence)
      return {};
    return ApplyFault(fault, unit, reply ? *reply : pdu);
  }
  return reply ? BuildFrame(unit, *reply) : TBytes{};
}

std::optional<TBytes> TSimulator::AnswerPdu(uint8_t unit, const TBytes& pdu) {
  auto handler = Handlers.find(pdu[0]);
  if (handler == Handlers.end() || !handler->second)
    return ExceptionPdu(pdu[0], IllegalFunction);
  return handler->second(unit, pdu);
}

TBytes TSimulator::ApplyFault(const TFault& fault, uint8_t unit, const TBytes& pdu) {
  TBytes reply = pdu;
  switch (fault.Kind) {
  case TFaultKind::Exception:
    return BuildFrame(unit, ExceptionPdu(pdu[0] & 0x7F, fault.Value));
  case TFaultKind::WrongFunction:
    reply[0] = static_cast<uint8_t>((reply[0] & 0x7F) ^ 0x40);
    return BuildFrame(unit, reply);
  case TFaultKind::WrongUnit:
    return BuildFrame(static_cast<uint8_t>(unit + 1), reply);
  case TFaultKind::OversizedLength:
    if (reply.size() > 1)
      reply[1] = 0xFF;
    return BuildFrame(unit, reply);
  case TFaultKind::BadCrc: {
    TBytes frame = BuildFrame(unit, reply);
    frame.back() ^= 0x5A;
    return frame;
  }
  case TFaultKind::Truncated: {
    TBytes frame = BuildFrame(unit, reply);
    size_t drop = fault.Value ? fault.Value : 3;
    frame.resize(frame.size() > drop ? frame.size() - drop : 0);
    return frame;
  }
  case TFaultKind::Silence:
    break;
  }
  return {};
}

std::optional<TBytes> TSimulator::ReadBits(TUnitMap& map, const TBytes& pdu) {
  if (pdu.size() != 5)
    return ExceptionPdu(pdu[0], IllegalValue);
  uint16_t start = Word(pdu, 1), quantity = Word(pdu, 3);
  if (quantity == 0 || quantity > 2000)
    return ExceptionPdu(pdu[0], IllegalValue);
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

std::optional<TBytes> TSimulator::ReadRegisters(TUnitMap& map, const TBytes& pdu) {
  if (pdu.size() != 5)
    return ExceptionPdu(pdu[0], IllegalValue);
  uint16_t start = Word(pdu, 1), quantity = Word(pdu, 3);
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

std::optional<TBytes> TSimulator::WriteCoils(TUnitMap& map, const TBytes& pdu) {
  if (pdu[0] == 5) {
    if (pdu.size() != 5 || (pdu[3] != 0xFF && pdu[3] != 0x00) || pdu[4] != 0)
      return ExceptionPdu(pdu[0], IllegalValue);
    auto coil = map.Coils.find(Word(pdu, 1));
    if (coil == map.Coils.end())
      return ExceptionPdu(pdu[0], IllegalAddress);
    coil->second = pdu[3] == 0xFF;
    return pdu;
  }
  if (pdu.size() < 6)
    return ExceptionPdu(pdu[0], IllegalValue);
  uint16_t start = Word(pdu, 1), quantity = Word(pdu, 3);
  if (quantity == 0 || pdu[5] != (quantity + 7) / 8 || pdu.size() != 6u + pdu[5])
    return ExceptionPdu(pdu[0], IllegalValue);
  for (uint16_t i = 0; i < quantity; ++i)
    if (!map.Coils.count(static_cast<uint16_t>(start + i)))
      return ExceptionPdu(pdu[0], IllegalAddress);
  for (uint16_t i = 0; i < quantity; ++i)
    map.Coils[static_cast<uint16_t>(start + i)] = (pdu[6 + i / 8] >> (i % 8)) & 1;
  return TBytes(pdu.begin(), pdu.begin() + 5);
}

std::optional<TBytes> TSimulator::WriteRegisters(TUnitMap& map, const TBytes& pdu) {
  if (pdu[0] == 6) {
    if (pdu.size() != 5)
      return ExceptionPdu(pdu[0], IllegalValue);
    auto value = map.HoldingRegisters.find(Word(pdu, 1));
    if (value == map.HoldingRegisters.end())
      return ExceptionPdu(pdu[0], IllegalAddress);
    value->second = Word(pdu, 3);
    return pdu;
  }
  if (pdu.size() < 6)
    return ExceptionPdu(pdu[0], IllegalValue);
  uint16_t start = Word(pdu, 1), quantity = Word(pdu, 3);
  if (quantity == 0 || pdu[5] != 2 * quantity || pdu.size() != 6u + pdu[5])
    return ExceptionPdu(pdu[0], IllegalValue);
  for (uint16_t i = 0; i < quantity; ++i)
    if (!map.HoldingRegisters.count(static_cast<uint16_t>(start + i)))
      return ExceptionPdu(pdu[0], IllegalAddress);
  for (uint16_t i = 0; i < quantity; ++i)
    map.HoldingRegisters[static_cast<uint16_t>(start + i)] = Word(pdu, 6 + 2 * i);
  return TBytes(pdu.begin(), pdu.begin() + 5);
}

} // namespace fieldsim
