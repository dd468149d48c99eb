#pragma once
// A simulated installation that lives: its modules answer every register of their model type
// (ModelMaps.h), measures move smoothly with time and agree with each other as a device's do
// (totals are the sums of the phases, powers fit voltages and currents, a single-phase meter
// measures one phase, every value at the resolution of its register), energy and pulse counters grow, and the
// breakers and contactors follow the commands written to them. A test can trip a breaker.
//
// It sits in front of the simulated interface as the simulator's device model: before each
// request it writes the values of the current time into the modules' maps, and after a write
// of coils it lets the states follow the commands. Time is read from a clock given at
// construction, so a test moves the values by moving its own clock.
//
// Settings and values that the file of the installation gives (holding 0x72E2=90) are kept
// when the model's registers are added; the live values overwrite only the measures, the
// counters and the states.
//
// A module whose object code changes (a universal module given another configuration) is
// looked up again: when its new model is known its map becomes that model's, keeping the
// values of the registers and coils both models have, and its values live on as the new
// model's; when it is not, the map stays as it was and its values stop moving.
#include "platform/Clock.h"
#include "tools/fieldsim/SimInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace fieldsim {

// The model type of a catalogue object code; 0 when it is not known.
using TModelTypeOf = std::function<int32_t(uint32_t objectCode)>;

class TLiveInstallation final : public IUnitResponder {
public:
  // Breaker states of a set, as its state inputs show them.
  enum class TBreaker { Open, Closed, Tripped };

  // Takes the interface's place as the simulator's device model and gives the modules whose
  // type is known their registers and first settings. Every breaker starts closed. The
  // simulator and the interface must outlive this object, which gives the interface its
  // place back when it is destroyed.
  TLiveInstallation(TSimulator& simulator, TSimInterface& interface, TModelTypeOf typeOf,
                    platform::IClock& clock = platform::Clock());
  ~TLiveInstallation() override;
  TLiveInstallation(const TLiveInstallation&) = delete;
  TLiveInstallation& operator=(const TLiveInstallation&) = delete;

  bool Answers(uint8_t unit) const override;
  std::optional<TBytes> AnswerPdu(uint8_t unit, const TBytes& pdu) override;

  // Writes the values of the clock's current time into the maps (done before every request).
  void Refresh();

  // Trips the breaker of the set at the address: its state inputs show tripped, the last trip
  // records the trip word and the raw trip value (mA for a trip current, as the trip units
  // report it), and the trip counter of the cause counts one more.
  void InjectTrip(uint8_t address, uint32_t tripWord, uint32_t tripValue);
  TBreaker BreakerState(uint8_t address) const;
  // The value of a module's variable as the program would decode it (registers, scale and
  // factor); for tests. NaN when the module lacks it.
  double Value(const TSimModule& module, std::string_view name) const;

private:
  struct TModuleInfo {
    int32_t Type = 0;
    int Index = 0; // position in the installation, which shifts the phases of its measures
    uint32_t ObjectCode = 0; // the one its type was looked up for
  };

  // Gives the modules whose object code changed since their type was looked up the type and
  // the map of their new model.
  void FollowObjectCodes();
  void ChangeType(TSimModule& module, TModuleInfo& info);

  void AddRegisters(TSimModule& module, int32_t type);
  void ApplyFirstSettings(TSimModule& module, int32_t type);
  void WriteMeasures(TSimModule& module, const TModuleInfo& info, double seconds);
  void WriteStates(TSimModule& module, int32_t type);
  void FollowCommands(uint8_t unit);
  // The value as the module's register of that name carries it (rounded to its resolution);
  // the value itself when the type has no such row with registers.
  double Resolve(const TSimModule& module, int32_t type, std::string_view name, double value) const;
  // Writes a physical value into the registers of a row of the module's type; false when the
  // type has no such row with registers.
  bool Write(TSimModule& module, int32_t type, std::string_view name, double value);
  static void SetBit(TSimModule& module, int32_t type, std::string_view name, bool value);
  static bool GetBit(const TSimModule& module, int32_t type, std::string_view name);

  TSimulator& Simulator;
  TSimInterface& Interface;
  TModelTypeOf TypeOf;
  platform::IClock& Clock;
  const uint32_t StartTick;
  std::vector<TModuleInfo> Modules;     // in the installation's order
  std::map<uint8_t, TBreaker> Breakers;    // by set address
};

} // namespace fieldsim
