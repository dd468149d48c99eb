/*
 * Keeps one device variable's value as 64 atomic bits, read as an unsigned or signed 32-bit word
 * or as a double's bit pattern, depending on the definition's format. Its state is one of three:
 * valid, holding the device's no-value marker, or partly known through a mask of known bits.
 * DecodeRaw and DecodeBit fill the value from register data, scaling by the definition's scale and
 * an optional factor variable. A write first sets a pending value, mask and no-value flag, then
 * Write sends it on a given comm thread or hands the variable to the variables loop. CompleteWrite
 * makes the pending value the variable's own once the device accepts it, and MsUntilDue times the
 * reads from ReadTick.
 */
#include "field/Variable.h"

#include "common/TextFormat.h"
#include "common/TextRoutines.h"
#include "field/Module.h"
#include "field/ModuleSets.h"
#include "field/VariableCodec.h"
#include "field/comm/CommRetry.h"
#include "field/comm/CommThread.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <bit>

// When set, a factor variable's value is used even if it is not valid, and DecodeRaw does not wait
// for an unread factor.
std::atomic<bool> OfflineEditing{false};

namespace {

// Integer formats keep a uint32 in the low word and Real keeps a double's bit pattern; these
// helpers move between the two without changing any bits.
uint64_t IntegerBits(uint32_t value) { return value; }
uint64_t RealBits(double value) { return std::bit_cast<uint64_t>(value); }
uint32_t LowWord(uint64_t bits) { return static_cast<uint32_t>(bits); }
double RealOf(uint64_t bits) { return std::bit_cast<double>(bits); }
uint8_t ByteOf(uint64_t bits) { return static_cast<uint8_t>(bits); }

// The integer by the format: what GetSigned and the encoding of integer formats start from.
int32_t SignedOf(int32_t format, uint64_t bits) {
  switch (format) {
  case varformat::Unsigned:
  case varformat::Signed:
    return static_cast<int32_t>(LowWord(bits));
  case varformat::Real:
    return varcodec::TruncateToInt32(RealOf(bits));
  case varformat::Bit:
    return ByteOf(bits);
  // Any other format, such as a filler's, reads as 0.
  default:
    return 0;
  }
}

// Unsigned and Signed differ only in how the low word's top bit is read, so the low word
// 0xFFFFFFFF gives 4294967295.0 or -1.0.
double RealOf(int32_t format, uint64_t bits) {
  switch (format) {
  case varformat::Unsigned:
    return LowWord(bits);
  case varformat::Signed:
    return static_cast<int32_t>(LowWord(bits));
  case varformat::Real:
    return RealOf(bits);
  case varformat::Bit:
    return ByteOf(bits);
  default:
    return 0.0;
  }
}

} // namespace

// The optional flag is stripped from the function code into Optional. ReadTick starts the longer
// period back, so the variable is due at once: with Period 10 and FastPeriod 2 it lies 10000 ms in
// the past.
TVariable::TVariable(const TVariableDefinition& definition, TModule* module, int32_t index)
    : Definition(&definition),
      FunctionCode(definition.FunctionCode & ~functioncode::OptionalBit),
      Optional((definition.FunctionCode & functioncode::OptionalBit) != 0),
      Module(module),
      Index(index),
      ReadTick(platform::TickMs() - 1000u * std::max(definition.Period, definition.FastPeriod)) {}

// The mask applies to the integer after conversion by format, not to the stored bits, so a Real is
// masked after TruncateToInt32.
int32_t TVariable::GetSigned(uint32_t mask) const {
  return static_cast<int32_t>(static_cast<uint32_t>(SignedOf(Definition->Format, Value.load())) & mask);
}

uint32_t TVariable::GetUnsigned(uint32_t mask) const { return static_cast<uint32_t>(GetSigned(mask)); }

double TVariable::GetReal() const { return RealOf(Definition->Format, Value.load()); }

// A Real of 0.0 or -0.0 gives false.
bool TVariable::GetBit() const {
  uint64_t bits = Value.load();
  switch (Definition->Format) {
  case varformat::Unsigned:
  case varformat::Signed:
    return LowWord(bits) != 0;
  case varformat::Real:
    return RealOf(bits) != 0.0;
  case varformat::Bit:
    return ByteOf(bits) != 0;
  default:
    return false;
  }
}

// Any one of the three states clears the other two, so setting valid or invalid also drops the
// no-value marker and any partial known bits.
void TVariable::SetValid(bool valid) {
  NoValue.store(false);
  KnownBits.store(0);
  Valid.store(valid);
}

void TVariable::SetNoValue() {
  Valid.store(false);
  KnownBits.store(0);
  NoValue.store(true);
}

// A value known as a whole reports every bit as known; otherwise this returns the partial mask
// gathered by StoreInteger.
uint32_t TVariable::GetKnownBits() const { return IsKnown() ? AllBits : KnownBits.load(); }

// Validity is tracked bit by bit: each partial store adds its mask to KnownBits until those bits,
// together with the bits the raw type does not hold, cover everything. If HeldBits gives
// 0x0000FFFF, storing mask 0x00FF and then 0xFF00 makes the variable valid on the second store. A
// no-value state counts as knowing nothing.
void TVariable::StoreInteger(uint32_t value, uint32_t mask) {
  SetInteger(value, mask);
  if (IsValid())
    return;
  const uint32_t known = (HoldsNoValue() ? 0 : KnownBits.load()) | mask;
  if ((known | ~varcodec::HeldBits(Definition->RawType)) == AllBits) {
    SetValid(true);
  } else {
    // NoValue is cleared directly rather than through SetValid, which would zero the bits just
    // gathered.
    NoValue.store(false);
    KnownBits.store(known);
  }
}

// A real has no partial bits, so one store makes it valid.
void TVariable::StoreReal(double value) {
  SetReal(value);
  SetValid(true);
}

// Bits outside the mask keep the current low word, and the high word becomes zero.
void TVariable::SetInteger(uint32_t value, uint32_t mask) {
  Value.store(IntegerBits((value & mask) | (LowWord(Value.load()) & ~mask)));
}

void TVariable::SetReal(double value) { Value.store(RealBits(value)); }

// Real text uses the definition's decimals and the caller's decimal point. The unit follows after
// a space only when there is text, so a format that yields no text stays empty even with a unit.
std::string TVariable::FormatValue(std::string_view unit, std::string_view invalidText, char decimalPoint) const {
  if (!IsValid()) return std::string(invalidText);
  std::string text;
  switch (Definition->Format) {
  case varformat::Unsigned:
    text = FormatText("%u", GetUnsigned(AllBits));
    break;
  case varformat::Signed:
    text = FormatText("%d", GetSigned(AllBits));
    break;
  case varformat::Real:
    text = FormatText("%.*lf", Definition->Decimals, GetReal());
    std::replace(text.begin(), text.end(), '.', decimalPoint);
    break;
  case varformat::Bit:
    text = FormatText("%u", ByteOf(Value.load()));
    break;
  default:
    break;
  }
  if (!text.empty() && !unit.empty()) {
    text += ' ';
    text += unit;
  }
  return text;
}

// Only the value changes and validity stays as it was; text that does not scan leaves the value
// untouched.
bool TVariable::ParseValue(std::string_view text, char decimalPoint) {
  switch (Definition->Format) {
  case varformat::Unsigned:
  case varformat::Signed: // "%d" stores the same low 32 bits as "%u"
  case varformat::Bit: {
    uint32_t value;
    if (!ScanUnsigned(text, 10, 0, value)) return false;
    SetInteger(value);
    return true;
  }
  case varformat::Real:
    if (auto value = varcodec::ScanReal(text, decimalPoint)) {
      SetReal(*value);
      return true;
    }
    return false;
  default:
    return false;
  }
}

// The source's state is copied and its value converted by the source's format: no value stays no
// value, nothing known becomes invalid, and a partly known source passes on its known mask.
void TVariable::AssignValue(const TVariable& source) {
  if (source.HoldsNoValue()) {
    SetNoValue();
    return;
  }
  const uint32_t known = source.GetKnownBits();
  if (known == 0) {
    SetValid(false);
    return;
  }
  switch (source.Definition->Format) {
  case varformat::Unsigned:
    SetInteger(source.GetUnsigned(AllBits));
    break;
  case varformat::Signed:
    SetInteger(static_cast<uint32_t>(source.GetSigned(AllBits)));
    break;
  case varformat::Real:
    SetReal(source.GetReal());
    break;
  case varformat::Bit:
    SetInteger(source.GetBit() ? 1 : 0);
    break;
  default:
    return; // a filler is never valid
  }
  // SetValid zeroes KnownBits, so the partial mask has to be stored after it.
  SetValid(source.IsValid());
  if (!source.IsValid())
    KnownBits.store(known);
}

int32_t TVariable::GetRawSize() const { return rawtype::Size(Definition->RawType); }

// A factor of 0 would divide by zero in DecodeRaw and HeldRawOf, so it falls back to 1. The same
// happens for a missing factor, or an invalid one outside offline editing.
int32_t TVariable::GetFactorValue() const {
  if (Factor && (OfflineEditing.load() || Factor->IsValid())) {
    int32_t factor = Factor->GetSigned(AllBits);
    if (factor != 0) return factor;
  }
  return 1;
}

// Returns false only when the data holds fewer bytes than the raw type needs; every other outcome,
// valid or not, counts as handled.
bool TVariable::DecodeRaw(const uint16_t* registers, size_t availableBytes) {
  if (static_cast<size_t>(GetRawSize()) > availableBytes) return false;
  if (Factor && !OfflineEditing.load() && !Factor->IsValid() && Factor->GetReadState() != commstate::Succeeded) {
    // The value cannot be scaled yet; the factor is read later in the same pass.
    SetValid(false);
    return true;
  }
  varcodec::TRawValue raw = varcodec::DecodeRegisters(Definition->RawType, registers);
  if (!raw.Valid) {
    // The register's "no value" is a value the device holds; a filler holds nothing.
    if (rawtype::Size(Definition->RawType) > 0 && Definition->RawType < rawtype::FirstFiller)
      SetNoValue();
    else
      SetValid(false);
    return true;
  }
  // Unsigned divides by the scale multiplier times a positive factor: with multiplier 10 and
  // factor 1, raw 250 gives 25. Signed also takes a negative factor, and its integer division
  // truncates toward zero.
  int64_t factor = GetFactorValue();
  switch (Definition->Format) {
  case varformat::Unsigned: {
    int64_t divisor = varcodec::ScaleMultiplier(Definition->Scale) * (factor > 0 ? factor : 1);
    Value.store(IntegerBits(static_cast<uint32_t>(static_cast<uint32_t>(raw.Value) / static_cast<uint64_t>(divisor))));
    break;
  }
  case varformat::Signed: {
    int64_t divisor = varcodec::ScaleMultiplier(Definition->Scale) * factor;
    Value.store(IntegerBits(static_cast<uint32_t>(static_cast<int32_t>(raw.Value) / divisor)));
    break;
  }
  case varformat::Real: {
    // Real keeps the fraction: raw times Scale divided by the factor, with raw read as signed or
    // unsigned according to its raw type.
    double x = varcodec::IsSignedRawType(Definition->RawType) ? static_cast<double>(static_cast<int32_t>(raw.Value))
                                                               : static_cast<double>(static_cast<uint32_t>(raw.Value));
    Value.store(RealBits(x * Definition->Scale / static_cast<double>(factor)));
    break;
  }
  default:
    break; // a bit or a filler keeps its value
  }
  SetValid(true);
  return true;
}

// A single bit is valid only for a Bit raw type and is stored only into a Bit format; any other
// pairing ends invalid.
bool TVariable::DecodeBit(bool bit) {
  bool valid = Definition->RawType == rawtype::Bit;
  if (valid && Definition->Format == varformat::Bit) Value.store(IntegerBits(bit ? 1 : 0));
  SetValid(valid);
  return true;
}

// This inverts DecodeRaw's Real scaling, multiplying by the factor and dividing by Scale, before
// the codec fits the result into the raw type.
varcodec::THeldRaw TVariable::HeldRawOf(double value) const {
  return varcodec::HeldRaw(Definition->RawType, static_cast<double>(GetFactorValue()) * value / Definition->Scale);
}

varcodec::TKept TVariable::KeepAsWritten(double value) const {
  if (Definition->Format != varformat::Real) return {value, false};
  const varcodec::THeldRaw held = HeldRawOf(value);
  const double kept = static_cast<double>(held.Raw) * Definition->Scale / static_cast<double>(GetFactorValue());
  // A value the register holds as it is comes back as it was, not off in its last bits (0.3 is
  // raw 3 times 0.1): both write the same raw value.
  if (!held.Limited && HeldRawOf(kept).Raw == held.Raw && std::fabs(kept - value) <= 1e-9 * std::max(1.0, std::fabs(value)))
    return {value, false};
  return {kept, held.Limited};
}

double TVariable::RoundAsWritten(double value) const { return KeepAsWritten(value).Value; }

// A pending no-value writes the raw type's marker, and a kept device value leaves the buffer
// exactly as the caller filled it.
void TVariable::EncodeRaw(uint16_t* registers) const {
  if (PendingNoValue.load()) {
    varcodec::EncodeMarker(Definition->RawType, registers);
    return;
  }
  if (KeepsDeviceValue())
    return;
  uint64_t pending = PendingValue.load();
  int64_t factor = GetFactorValue();
  int64_t multiplier = varcodec::ScaleMultiplier(Definition->Scale);
  // The products are taken modulo 2^64 and then cut to the 32 bits of the registers, which
  // gives the bits of a 32-bit product without the undefined overflow of signed integers.
  int32_t raw = 0;
  switch (Definition->Format) {
  // Integer formats multiply back what DecodeRaw divided: with multiplier 10 and factor 1, pending
  // 25 becomes raw 250.
  case varformat::Unsigned:
  case varformat::Bit:
    multiplier *= factor > 0 ? factor : 1;
    raw = static_cast<int32_t>(static_cast<uint32_t>(uint64_t{LowWord(pending)} * static_cast<uint64_t>(multiplier)));
    break;
  case varformat::Signed: {
    multiplier *= factor;
    auto value = static_cast<uint64_t>(int64_t{SignedOf(varformat::Signed, pending)});
    raw = static_cast<int32_t>(static_cast<uint32_t>(value * static_cast<uint64_t>(multiplier)));
    break;
  }
  case varformat::Real:
    // What the registers hold: a value past them is written as their nearest, never wrapped
    // into another value or into the invalid marker. The bits of an unsigned 32-bit value.
    raw = static_cast<int32_t>(static_cast<uint32_t>(HeldRawOf(RealOf(pending)).Raw));
    break;
  default:
    break;
  }
  varcodec::EncodeRegisters(Definition->RawType, raw, registers);
}

// Only a pending low byte of exactly 1 sets the bit; any other value leaves the caller's bit
// clear.
void TVariable::EncodeBit(uint8_t& byte, uint8_t bitMask) const {
  if (ByteOf(PendingValue.load()) == 1) byte |= bitMask;
}

// ReadTick also moves on a failure, so a failed read waits a full period before MsUntilDue counts
// it due again.
void TVariable::SetReadResult(TCommResult result) {
  ReadError.store(result);
  ReadTick.store(platform::TickMs());
  if (result == commresult::Success) ReadOnce.store(true);
  ReadState.store(result == commresult::Success ? commstate::Succeeded : commstate::Failed);
}

void TVariable::SetWriteResult(TCommResult result) {
  WriteError.store(result);
  WriteState.store(result == commresult::Success ? commstate::Succeeded : commstate::Failed);
}

// When due, this returns the definition's group count rather than a flag; otherwise it returns 0.
int32_t TVariable::IsDue(uint32_t viewMask, bool readOnceMode) const {
  return MsUntilDue(viewMask, readOnceMode) == 0 ? Definition->GroupCount : 0;
}

// FastPeriod applies when the definition's view mask meets the caller's. In read-once mode, a
// variable with groups and a nonzero period is due at once until IsReadOnce holds, then never.
// Otherwise the wait is the period minus the unsigned tick difference, which stays correct across
// a wrap: a 2 s period with 500 ms elapsed gives 1500. The cap keeps any real wait below NeverDue.
uint32_t TVariable::MsUntilDue(uint32_t viewMask, bool readOnceMode) const {
  if (Definition->GroupCount <= 0 || (readOnceMode && IsReadOnce())) return NeverDue;
  uint32_t period = (Definition->ViewMask & viewMask) != 0 ? Definition->FastPeriod : Definition->Period;
  if (period == 0) return NeverDue;
  if (readOnceMode) return 0;
  const uint64_t periodMs = uint64_t{period} * 1000;
  const uint32_t elapsed = platform::TickMs() - ReadTick.load();
  return elapsed >= periodMs ? 0 : static_cast<uint32_t>(std::min<uint64_t>(periodMs - elapsed, NeverDue - 1));
}

bool TVariable::IsWritable() const {
  return FunctionCode == functioncode::Coils || FunctionCode == functioncode::HoldingRegisters;
}

// Bits outside the mask come from the current value: writing 0xAB with mask 0x00FF over 0x1234
// gives pending 0x12AB. TakeDeviceBits may later replace those outer bits with the device's.
void TVariable::SetPendingInteger(uint32_t value, uint32_t mask) {
  PendingValue.store(IntegerBits((value & mask) | (LowWord(Value.load()) & ~mask)));
  PendingMask.store(mask);
  PendingNoValue.store(false);
}

void TVariable::SetPendingReal(double value) {
  PendingValue.store(RealBits(value));
  PendingMask.store(AllBits);
  PendingNoValue.store(false);
}

// A mask of zero means none of our bits are written, so KeepsDeviceValue holds for every raw type
// except Bit.
void TVariable::SetPendingKept() {
  PendingMask.store(0);
  PendingNoValue.store(false);
}

bool TVariable::KeepsDeviceValue() const {
  return PendingMask.load() == 0 && !PendingNoValue.load() && Definition->RawType != rawtype::Bit;
}

// True when the write does not cover the whole value. That is a kept value for any format, or a
// mask short of AllBits for an integer format; a Bit raw type is never partial.
bool TVariable::HasPartialMask() const {
  const uint32_t mask = PendingMask.load();
  return Definition->RawType != rawtype::Bit &&
         (mask == 0 || (mask != AllBits && (Definition->Format == varformat::Unsigned ||
                                            Definition->Format == varformat::Signed)));
}

// With mask 0x00FF, pending 0x12 and device bits 0xAB00, the pending value becomes 0xAB12.
void TVariable::TakeDeviceBits(const uint16_t* registers) {
  // A value kept whole stays in the registers as they were read.
  if (KeepsDeviceValue())
    return;
  // The register's own bits, also when they form the invalid marker: they are the device's.
  const auto device = static_cast<uint32_t>(varcodec::DecodeRegisters(Definition->RawType, registers).Value);
  const uint32_t mask = PendingMask.load();
  PendingValue.store(IntegerBits((LowWord(PendingValue.load()) & mask) | (device & ~mask)));
}

bool TVariable::WriteSigned(int32_t value, int32_t mask, TCommThread* thread) {
  return WriteUnsigned(static_cast<uint32_t>(value), static_cast<uint32_t>(mask), thread);
}

// Read-only function codes are refused at once; Value itself changes only in CompleteWrite, after
// the device accepts the write.
bool TVariable::WriteUnsigned(uint32_t value, uint32_t mask, TCommThread* thread) {
  if (!IsWritable()) return false;
  SetPendingInteger(value, mask);
  return Write(thread, 1);
}

bool TVariable::WriteReal(double value, TCommThread* thread) {
  if (!IsWritable()) return false;
  SetPendingReal(value);
  return Write(thread, 1);
}

// With no thread, a bit write goes through the variables loop.
bool TVariable::WriteBit(uint8_t value) { return WriteSigned(value, -1, nullptr); }

bool TVariable::WriteValue(TCommThread* thread) {
  switch (Definition->Format) {
  case varformat::Unsigned:
  case varformat::Signed:
    return WriteUnsigned(GetUnsigned(AllBits), AllBits, thread);
  case varformat::Real:
    return WriteReal(GetReal(), thread);
  case varformat::Bit:
    return WriteUnsigned(ByteOf(Value.load()), AllBits, thread);
  default:
    return false;
  }
}

// The variable's registers are read as holding registers into a two-register buffer, and on
// success the device's bits are merged outside the pending mask.
TCommResult TVariable::ReadDeviceBits(TCommThread& thread) {
  std::array<uint16_t, 2> registers{};
  const TCommResult result = SendWithRetries([&] {
    return thread.Client.ReadRegisters(GetModule()->GetSetAddress(), functioncode::HoldingRegisters,
                                       Definition->Register, static_cast<uint16_t>(GetRawSize() / 2), registers.data());
  });
  if (result == commresult::Success)
    TakeDeviceBits(registers.data());
  return result;
}

// What is sent depends on the state: a valid value whole, the no-value marker, or only the known
// bits laid over a fresh read of the device's. With nothing known there is nothing to export, and
// a failed device read is recorded as the write's result.
TVariable::TExport TVariable::Export(TCommThread& thread) {
  if (!IsWritable())
    return TExport::Skipped;
  bool written = false;
  if (IsValid()) {
    written = WriteValue(&thread);
  } else if (HoldsNoValue()) {
    SetPendingInteger(0, 0);
    PendingNoValue.store(true);
    written = Write(&thread, 1);
  } else if (const uint32_t known = KnownBits.load(); known != 0 && Module && GetRawSize() > 0) {
    SetPendingInteger(GetUnsigned(AllBits), known);
    if (const TCommResult read = ReadDeviceBits(thread); read != commresult::Success) {
      SetWriteResult(read);
      return TExport::Failed;
    }
    written = Write(&thread, 1);
  } else {
    return TExport::Skipped;
  }
  return written ? TExport::Written : TExport::Failed;
}

// Writes count consecutive variables of the module, starting at this one. Bits pack eight to a
// byte, so 9 coils need 2 bytes. The room left is computed in 64 bits, so an Index past the end
// rejects any count.
bool TVariable::WriteBlock(int32_t count) {
  if (!IsWritable() || !Module || count < 1) return false;
  const auto& variables = Module->GetVariables();
  if (count > static_cast<int64_t>(variables.size()) - Index) return false;
  int32_t bytes = 0;
  if (Definition->RawType == rawtype::Bit) {
    bytes = (count + 7) / 8;
  } else {
    for (int32_t i = 0; i < count; ++i) bytes += variables[Index + i]->GetRawSize();
  }
  if (bytes > MaxBlockBytes) return false;
  return Write(nullptr, count);
}

// With a thread, the write happens now on that thread; without one, a failed handover to the
// variables loop is recorded as LoopTimeOut. The return value comes from the write state, whoever
// set it.
bool TVariable::Write(TCommThread* thread, int32_t count) {
  if (thread) {
    WriteOnThread(*thread);
  } else if (!ModuleSets().IsVariablesLoopRunning()) {
    // Without a loop nobody would ever empty the slot.
    SetWriteResult(commresult::NotOpen);
  } else if (!ModuleSets().HandToVariablesLoop(*this, count)) {
    SetWriteResult(commresult::LoopTimeOut);
  }
  return GetWriteState() == commstate::Succeeded;
}

// A coil is sent as one bit, and registers are sent as the raw type's size in registers. After
// recording the result it waits the post-write time, even after a failure.
void TVariable::WriteOnThread(TCommThread& thread) {
  // Alone, a value kept from the device has nothing to write.
  if (KeepsDeviceValue()) {
    CompleteWrite(commresult::Success);
    return;
  }
  // A variable without a module writes to unit 0.
  uint8_t unit = Module ? Module->GetSetAddress() : 0;
  TCommResult result;
  if (Definition->RawType == rawtype::Bit) {
    uint8_t bits = 0;
    EncodeBit(bits, 0x01);
    result = SendWithRetries([&] { return thread.Client.WriteCoils(unit, 5, Definition->Register, 1, &bits); });
  } else {
    std::array<uint16_t, MaxBlockBytes / 2> registers{};
    EncodeRaw(registers.data());
    auto quantity = static_cast<uint16_t>(GetRawSize() / 2);
    result = SendWithRetries(
        [&] { return thread.Client.WriteRegisters(unit, 16, Definition->Register, quantity, registers.data()); });
  }
  CompleteWrite(result);
  WaitAfterWrite();
}

// On success the pending state becomes the variable's own: the no-value marker, or the pending
// value marked valid, while a kept device value leaves Value as it was. On failure only the write
// result changes.
void TVariable::CompleteWrite(TCommResult result) {
  if (result == commresult::Success && PendingNoValue.load()) {
    SetNoValue();
  } else if (result == commresult::Success && !KeepsDeviceValue()) {
    Value.store(PendingValue.load());
    SetValid(true);
  }
  SetWriteResult(result);
}

// Sleeps in 1 ms steps until PostWriteMs has passed; the unsigned tick difference stays correct
// across a wrap, and a zero wait returns at once.
void TVariable::WaitAfterWrite() const {
  uint32_t start = platform::TickMs();
  while (platform::TickMs() - start < Definition->PostWriteMs) platform::SleepMs(1);
}
