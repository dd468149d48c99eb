#pragma once
// One value of a module: a register or a bit of its Modbus map, or a value kept only in the
// program, described by a row of its model type's table. It converts between register
// contents and the value the user sees, keeps the last value read with its read state, and
// writes new values, either at once on a communication thread that the caller runs on or
// through the variables loop's hand-over slot.
//
// Threads: the variables loop writes the value, the valid flag, the read fields and, for the
// writes it serves, the write fields; pages read them at any time. Each of these fields is an
// atomic of its own and the value is one 8-byte unit, so a page sees a whole value, at worst
// one of the previous pass.
#include "field/ModelTypes.h"
#include "field/VariableCodec.h"
#include "field/comm/ModbusClient.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class TModule;
class TCommThread;

// While set, every factor and every source variable counts as valid: the pages set it while
// they edit settings without the installation.
extern std::atomic<bool> OfflineEditing;

// Values of the read and write states of a variable and of a module's communication status.
namespace commstate {
constexpr int32_t None = 0; // nothing exchanged yet
constexpr int32_t Succeeded = 1;
constexpr int32_t Failed = 2;
} // namespace commstate

class TVariable {
public:
  static constexpr uint32_t AllBits = 0xFFFFFFFFu;
  // The most that one write from the hand-over slot carries: 123 registers or 246 bytes of coils.
  static constexpr int32_t MaxBlockBytes = 246;

  // A variable with a period is due at once.
  TVariable(const TVariableDefinition& definition, TModule* module, int32_t index);
  TVariable(const TVariable&) = delete;
  TVariable& operator=(const TVariable&) = delete;

  const TVariableDefinition& GetDefinition() const { return *Definition; }
  std::string_view GetName() const { return Definition->Name; }
  // The function code without its optional bit: 1 coils, 2 discrete inputs, 3 holding
  // registers, 4 input registers, 0 a value kept in the program.
  uint8_t GetFunctionCode() const { return FunctionCode; }
  // The module may lack this register.
  bool IsOptional() const { return Optional; }
  TModule* GetModule() const { return Module; }
  // Position in the module's ordered list of variables.
  int32_t GetIndex() const { return Index; }
  TVariable* GetFactor() const { return Factor; }
  // Bound by the module when it is built for its model.
  void SetFactor(TVariable* factor) { Factor = factor; }

  // What the project knows of the value. A value is known when it was read from the device,
  // loaded from a project file, set by the user or given by its type's defaults; it is valid
  // when it is known as a number. A register read holding its invalid marker is known to hold
  // no value: it is not valid, and it is written back as the marker. A register of which only
  // some bits were set while the rest was never known is known in those bits alone. Nothing
  // writes what the project does not know to a device (Export).
  //
  // The getters of the value do not look at these states.
  bool IsValid() const { return Valid.load(); }
  // Valid or not; either way the value is no longer "no value" nor known in some bits only.
  void SetValid(bool valid);
  bool HoldsNoValue() const { return NoValue.load(); }
  // The register holds its invalid marker: not valid, known.
  void SetNoValue();
  bool IsKnown() const { return IsValid() || HoldsNoValue(); }
  // The bits of an integer value that are known: all of them when the value is known, those
  // set by StoreInteger while it was not, else none.
  uint32_t GetKnownBits() const;
  // Sets a value into the project, not to the device (an offline edit, a default): the bits of
  // the mask become known, and the value is valid once every bit its register holds is known
  // (a value that holds no value has no known bits to keep).
  void StoreInteger(uint32_t value, uint32_t mask = AllBits);
  void StoreReal(double value);
  // Valid, or OfflineEditing is set.
  bool CountsAsValid() const { return IsValid() || OfflineEditing.load(); }
  // By the format: the integer, a real truncated toward zero (saturating), the byte of a bit;
  // then AND mask. 0 for format 0.
  int32_t GetSigned(uint32_t mask) const;
  uint32_t GetUnsigned(uint32_t mask) const;
  double GetReal() const;
  bool GetBit() const;
  // Stores into the value without sending anything; the valid flag is left as it is. An
  // integer changes only the bits of mask; a real variable takes a real.
  void SetInteger(uint32_t value, uint32_t mask = AllBits);
  void SetReal(double value);
  // The invalid text when the value is not valid; otherwise the value ("%u", "%d", "%.*lf"
  // with the row's decimals, the byte of a bit), then a blank and the unit when both are not
  // empty. Reals show `decimalPoint` between their whole and their fraction.
  std::string FormatValue(std::string_view unit, std::string_view invalidText, char decimalPoint = '.') const;
  // Reads a number from the start of the text into the value by the format (as scanf reads
  // "%u", "%d", "%lf"); the valid flag is not changed, and a text that does not begin with a
  // number changes nothing and gives false.
  bool ParseValue(std::string_view text, char decimalPoint = '.');
  // Takes the value of a variable of the same row (a module's copy) with what is known of it:
  // a source not known gives a copy not known, also while OfflineEditing is set.
  void AssignValue(const TVariable& source);

  // Reading, by the variables loop.
  int32_t GetRawSize() const;
  // Decodes the raw value at the start of the registers; false, changing nothing, when fewer
  // bytes are available than the raw type takes.
  bool DecodeRaw(const uint16_t* registers, size_t availableBytes);
  bool DecodeBit(bool bit);
  void SetReadResult(TCommResult result);
  // How many variables to read as one group from this one; 0 when it is not due.
  int32_t IsDue(uint32_t viewMask, bool readOnceMode) const;
  // Milliseconds until IsDue gives a group: 0 when it does now, NeverDue when only a new view
  // mask or mode would make it due.
  static constexpr uint32_t NeverDue = UINT32_MAX;
  uint32_t MsUntilDue(uint32_t viewMask, bool readOnceMode) const;
  int32_t GetReadState() const { return ReadState.load(); }
  TCommResult GetReadError() const { return static_cast<TCommResult>(ReadError.load()); }
  uint32_t GetReadTick() const { return ReadTick.load(); }
  // Set with every successful read since it was last cleared.
  bool IsReadOnce() const { return ReadOnce.load(); }
  void ClearReadOnce() { ReadOnce.store(false); }

  // Writing. Only coils and holding registers are writable: every write operation refuses
  // any other variable at once with false, changing nothing. Each returns whether the write
  // state is "succeeded" afterwards. Without a thread the write goes through the variables
  // loop's hand-over slot and waits for the loop; with no loop running it fails at once.
  bool IsWritable() const;
  // The pending value: (value AND mask) OR (current value AND NOT mask), or a real.
  void SetPendingInteger(uint32_t value, uint32_t mask);
  void SetPendingReal(double value);
  // The pending value is what the device holds, whatever the format: in a block written
  // through the variables loop, this variable's registers are written back as the loop reads
  // them just before, and the variable stays as it was (the loop reads it in its turn). For a
  // setting the project does not know, beside others that a block writes.
  void SetPendingKept();
  bool KeepsDeviceValue() const;
  // The pending value changes only some bits of the register (a bit field of raw integers), or
  // none of it (SetPendingKept). The variables loop reads such a register just before it
  // writes it, and the bits outside the mask take the device's bits (TakeDeviceBits): the
  // value the module had when it was last read may be stale, or never have been read.
  bool HasPartialMask() const;
  void TakeDeviceBits(const uint16_t* registers);
  bool WriteSigned(int32_t value, int32_t mask, TCommThread* thread);
  bool WriteUnsigned(uint32_t value, uint32_t mask, TCommThread* thread);
  bool WriteReal(double value, TCommThread* thread);
  // A real as the registers keep it: the value a write of it reads back as (the raw integer
  // rounded as a write rounds it, and limited to what the raw type holds apart from its invalid
  // marker), and whether that limit moved it. Other formats give the value unchanged.
  varcodec::TKept KeepAsWritten(double value) const;
  double RoundAsWritten(double value) const;
  // Always through the hand-over slot.
  bool WriteBit(uint8_t value);
  // Writes the current value again.
  bool WriteValue(TCommThread* thread);
  // The export of a module's settings, on the export job's thread: writes what the project
  // knows, and only that. A valid value is written as WriteValue writes it; a register that
  // holds no value gets its invalid marker; a register known in some bits is read just before
  // and written with the device's other bits. A value not known is not written (Skipped): the
  // device keeps its own, which the variables loop reads into the project afterwards.
  enum class TExport { Written, Skipped, Failed };
  TExport Export(TCommThread& thread);
  // Hands this variable and the next count − 1 of its module to the variables loop, which
  // writes their pending values in one request. Refused (false) when the block runs past the
  // module's variables or past MaxBlockBytes.
  bool WriteBlock(int32_t count);
  int32_t GetWriteState() const { return WriteState.load(); }
  TCommResult GetWriteError() const { return static_cast<TCommResult>(WriteError.load()); }

  // The steps of a write that the variables loop shares: the pending value as registers (raw
  // size bytes; a value kept from the device leaves them as they are) or as a bit ORed into a
  // byte of packed coils; then, after the request, the result (on success the pending value
  // becomes the value, valid, unless it was kept) and the wait that the row asks for after
  // each write.
  void EncodeRaw(uint16_t* registers) const;
  void EncodeBit(uint8_t& byte, uint8_t bitMask) const;
  void CompleteWrite(TCommResult result);
  void SetWriteResult(TCommResult result);
  void WaitAfterWrite() const;

private:
  // The factor that divides reads and multiplies writes: the factor variable's value when it
  // counts as valid and is not 0, else 1.
  int32_t GetFactorValue() const;
  // The raw integer a real value is written as (see varcodec::HeldRaw).
  varcodec::THeldRaw HeldRawOf(double value) const;
  bool Write(TCommThread* thread, int32_t count);
  void WriteOnThread(TCommThread& thread);
  // Reads the register on the thread and takes its bits outside the pending mask.
  TCommResult ReadDeviceBits(TCommThread& thread);

  const TVariableDefinition* Definition;
  uint8_t FunctionCode;
  bool Optional;
  TVariable* Factor = nullptr;
  TModule* Module;
  int32_t Index;

  // The value's bits by the format: a 32-bit integer or the byte of a bit in the low half
  // (the high half clear), or a double.
  std::atomic<uint64_t> Value{0};
  std::atomic<bool> Valid{false};
  std::atomic<bool> NoValue{false};
  // The known bits of a value that is neither valid nor "no value".
  std::atomic<uint32_t> KnownBits{0};
  std::atomic<bool> ReadOnce{false};
  std::atomic<int32_t> ReadState{commstate::None};
  std::atomic<int32_t> ReadError{0};
  std::atomic<uint32_t> ReadTick;
  std::atomic<uint64_t> PendingValue{0};
  std::atomic<uint32_t> PendingMask{AllBits};
  // The pending write is the register's invalid marker.
  std::atomic<bool> PendingNoValue{false};
  std::atomic<int32_t> WriteState{commstate::None};
  std::atomic<int32_t> WriteError{0};
};
