/*
 * Turns the static model held by a TSimInterface into a running installation. TLiveInstallation
 * takes the simulator's unit-responder place, rewrites every modelled module's measure and state
 * registers from the time elapsed since it was made, then passes each request on to the interface.
 * Each module is matched by its index in the installation's module list to a TModuleInfo holding
 * its model type (0 for none, left alone), and a breaker state kept per Modbus address decides
 * whether current flows. Write, Value and Resolve convert between engineering values and raw words
 * through each variable row's scale and factor register, so factor registers must hold their
 * values before the rows that use them are written.
 */
#include "tools/fieldsim/LiveValues.h"

#include "field/ModelTypes.h"
#include "field/VariableCodec.h"
#include "tools/fieldsim/ModelMaps.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace fieldsim {

namespace {

constexpr double Pi = 3.14159265358979323846;
// Modbus function codes for writing one coil and several coils; only these requests make AnswerPdu
// look for breaker commands.
constexpr uint8_t WriteCoil = 5, WriteCoils = 15;
// Every factor register of a live module divides by 10: one decimal more than the raw value.
constexpr double LiveFactor = 10;
// The rated current of the trip units, and the load current of the meters.
constexpr double TripUnitRatedCurrent = 630, MeterLoadCurrent = 80;

// Linear search over the type's definitions by exact name; null when the type has no such
// variable, which every caller treats as nothing to do.
const TVariableDefinition* FindRow(int32_t type, std::string_view name) {
  for (const TVariableDefinition& row : GetVariableDefinitions(type))
    if (name == row.Name)
      return &row;
  return nullptr;
}

uint8_t Code(const TVariableDefinition& row) { return row.FunctionCode & ~functioncode::OptionalBit; }

// Null for bit rows, so Write and Value do nothing for a coil or discrete input.
std::map<uint16_t, uint16_t>* RegistersOf(TSimModule& module, const TVariableDefinition& row) {
  if (Code(row) == functioncode::HoldingRegisters)
    return &module.Map.HoldingRegisters;
  if (Code(row) == functioncode::InputRegisters)
    return &module.Map.InputRegisters;
  return nullptr;
}

std::map<uint16_t, bool>* BitsOf(TSimModule& module, const TVariableDefinition& row) {
  if (Code(row) == functioncode::Coils)
    return &module.Map.Coils;
  if (Code(row) == functioncode::DiscreteInputs)
    return &module.Map.DiscreteInputs;
  return nullptr;
}

// A slow wave around 1: amplitude `depth`, period in seconds, phase in radians.
double Wave(double seconds, double periodS, double phase, double depth) {
  // With depth 0.12 the factor swings between 0.88 and 1.12 around the value it multiplies.
  return 1 + depth * std::sin(2 * Pi * seconds / periodS + phase);
}

// Type numbers of 1000 and above get the trip-unit rated current and the protection settings in
// ApplyFirstSettings.
bool IsTripUnit(int32_t type) { return type >= 1000; }

// The single-phase meters: EM-1 and the EM-1 DIN meters.
bool IsSinglePhaseMeterType(int32_t type) { return type == 35 || type == 53 || type == 54; }

// The addresses of `into` that `from` also has take their values from `from`.
template <class T>
void KeepShared(std::map<uint16_t, T>& into, const std::map<uint16_t, T>& from) {
  // Only addresses already in into are touched; addresses only in from are dropped, so the new
  // model decides which registers exist.
  for (auto& [address, value] : into)
    if (auto found = from.find(address); found != from.end())
      value = found->second;
}

// The phase (1 to 3) that a name ends with, 0 for none.
int PhaseOf(std::string_view name) {
  char last = name.empty() ? 0 : name.back();
  return last >= '1' && last <= '3' ? last - '0' : 0;
}

// Rounds a measure to what the module's register of that name carries (its resolution);
// returns the value as it is when the module has no such register.
using TRound = std::function<double(std::string_view name, double value)>;

// The name of a measure on one phase: "I" and 1 give "I1", "PF" and 2 "PF2"; an energy takes
// the phase after its kind: "Ea+" and 2 give "Ea2+", "Es" and 3 "Es3".
std::string OnPhase(std::string_view name, int k) {
  std::string phased(name);
  // For an energy the digit goes after the two kind letters, otherwise at the end; "Es" with 3
  // inserts at position 2, which is the end, giving "Es3".
  phased.insert(name.size() >= 2 && name[0] == 'E' ? 2 : name.size(), 1, static_cast<char>('0' + k));
  return phased;
}

// The measures of one module at a time: what a load of the module's size draws on its phases
// (1 for a single-phase meter, else 3). Every value is what the module's registers carry, and
// the values that derive from others are computed from those as read: the totals are the sums
// of the phases, a power fits its phase's voltage and current.
class TMeasures {
public:
  // The phase shifts by 0.7 rad per module index so that modules do not move in step.
  TMeasures(double seconds, int index, double ratedCurrent, bool flowing, int phases, TRound round)
      : S(seconds), Phase(index * 0.7), Rated(ratedCurrent), Flowing(flowing), Phases(phases), Round(std::move(round)) {}

  // A trip unit draws about 630 × 0.55 = 346.5 A and a meter 80 × 0.55 = 44 A, each varying ±12%
  // over 40 s with an offset per conductor; an absent phase or an open breaker gives 0.
  double Current(int k) const {
    return Present(k) && Flowing ? Round(OnPhase("I", k), Rated * 0.55 * Wave(S, 40, Phase + 2.1 * k, 0.12)) : 0;
  }
  double Voltage(int k) const { return Present(k) ? Round(OnPhase("V", k), 230 * Wave(S, 30, Phase + k, 0.01)) : 0; }
  double PowerFactor(int k) const { return Present(k) ? Round(OnPhase("PF", k), 0.92 * Wave(S, 50, Phase + k, 0.02)) : 0; }
  // Built from the already rounded voltage, current and power factor, in kW: 230 V × 44 A × 0.92 /
  // 1000 ≈ 9.31 kW before rounding to the register.
  double ActivePower(int k) const { return Round(OnPhase("P", k), Voltage(k) * Current(k) * PowerFactor(k) / 1000); }
  double ApparentPower(int k) const { return Round(OnPhase("S", k), Voltage(k) * Current(k) / 1000); }
  double ReactivePower(int k) const {
    const double pf = PowerFactor(k);
    // Q = S·sin φ with sin φ taken from the power factor; max keeps the root's argument from going
    // negative.
    return Round(OnPhase("Q", k), Voltage(k) * Current(k) / 1000 * std::sqrt(std::max(0.0, 1 - pf * pf)));
  }

  // The value of a measure by its variable name; nothing for a name that is not a measure.
  std::optional<double> Of(std::string_view name) const {
    // For "avg " and "max " names the prefix and any trailing sign are stripped, the base measure
    // is computed and scaled by 0.97 or 1.12: "max P+" gives 1.12 × P, "max P-" gives 0, and a
    // base that is no measure gives nothing.
    for (std::string_view prefix : {"avg ", "max "}) {
      if (name.substr(0, 4) != prefix)
        continue;
      std::string base(name.substr(4));
      bool negative = !base.empty() && base.back() == '-';
      if (!base.empty() && (base.back() == '+' || base.back() == '-'))
        base.pop_back();
      std::optional<double> value = Of(base);
      if (!value)
        return value;
      double factor = prefix == "avg " ? 0.97 : 1.12;
      return negative ? 0.0 : *value * factor;
    }
    const int k = PhaseOf(name);
    // Sums phases 1 to 3; absent phases contribute 0, so a single-phase meter's total is its phase
    // 1 value.
    const auto sum = [&](double (TMeasures::*of)(int) const) { return (this->*of)(1) + (this->*of)(2) + (this->*of)(3); };
    if (name == "I1" || name == "I2" || name == "I3")
      return Current(k);
    if (name == "IN") // the neutral carries a single phase's whole current
      return !Flowing ? 0 : Phases == 1 ? Current(1) : Rated * 0.04 * Wave(S, 23, Phase, 0.3);
    if (name == "Ig")
      return Flowing ? 0.8 * Wave(S, 17, Phase, 0.2) : 0;
    if (name == "Id")
      return Flowing ? 12 * Wave(S, 19, Phase, 0.25) : 0;
    if (name == "V1" || name == "V2" || name == "V3")
      return Voltage(k);
    // Each line voltage comes from one phase: U12 from V1, U23 from V2, U31 from V3, times √3,
    // about 398 V for 230 V.
    if (name == "U12" || name == "U23" || name == "U31")
      return Phases == 1 ? 0 : Voltage(name[1] - '0') * std::sqrt(3.0);
    if (name == "f")
      return 50 * Wave(S, 20, Phase, 0.0008);
    if (name == "P")
      return sum(&TMeasures::ActivePower);
    if (name == "Q")
      return sum(&TMeasures::ReactivePower);
    if (name == "S")
      return sum(&TMeasures::ApparentPower);
    if (name == "P1" || name == "P2" || name == "P3")
      return ActivePower(k);
    if (name == "Q1" || name == "Q2" || name == "Q3")
      return ReactivePower(k);
    if (name == "S1" || name == "S2" || name == "S3")
      return ApparentPower(k);
    if (name == "PF") {
      const double apparent = sum(&TMeasures::ApparentPower);
      // With no apparent power, as when the breaker is open, the total falls back to phase 1's
      // factor instead of dividing by zero.
      return apparent > 0 ? sum(&TMeasures::ActivePower) / apparent : PowerFactor(1);
    }
    if (name == "PF1" || name == "PF2" || name == "PF3")
      return PowerFactor(k);
    if (IsEnergy(name))
      return EnergyOf(name);
    if (name.substr(0, 3) == "THD")
      return k > Phases ? 0 : (name.find('I') != std::string_view::npos ? 9.0 : 2.5) * Wave(S, 45, Phase + k, 0.2);
    if (name.substr(0, 2) == "H ")
      return Harmonic(name);
    if (name == "Temp")
      return 42 * Wave(S, 120, Phase, 0.12) + (Flowing ? 8 : 0);
    return std::nullopt;
  }

private:
  bool Present(int k) const { return k >= 1 && k <= Phases; }

  // "Ea+", "Er2-", "Es", "Es3".
  static bool IsEnergy(std::string_view name) {
    // Two to four characters: E, a kind letter a, r or s, then only signs and phase digits; "Ea2+"
    // and "Es" match, "Eq+" and "Ea4" do not.
    if (name.size() < 2 || name.size() > 4 || name[0] != 'E' || (name[1] != 'a' && name[1] != 'r' && name[1] != 's'))
      return false;
    for (char c : name.substr(2))
      if (c != '+' && c != '-' && (c < '1' || c > '3'))
        return false;
    return true;
  }

  // Energy since a start of 12 MWh on a three-phase module, growing with a mean load, shared
  // evenly by the phases present; a total is the sum of its phases as their registers carry them.
  double EnergyOf(std::string_view name) const {
    // The phase sits in the third character: "Ea2+" gives 2, while "Ea+" and "Es" give 0 and are
    // totals.
    const int k = PhaseOf(name.substr(0, 3));
    if (k == 0) {
      double total = 0;
      for (int phase = 1; phase <= 3; ++phase)
        total += Round(OnPhase(name, phase), EnergyOf(OnPhase(name, phase)));
      return total;
    }
    if (!Present(k))
      return 0;
    const double share = 1.0 / Phases;
    // Mean load in kW over the present phases, for a three-phase meter 80 × 0.55 × 230 × 3 / 1000
    // = 30.36 kW. Every present phase starts at 4000 kWh and grows by its share: after an hour
    // Ea1+ reads (12000 + 30.36 × 0.92) / 3 ≈ 4009.3.
    const double mean = Rated * 0.55 * 230 * Phases / 1000;
    const auto energy = [&](double perHourKwh) { return share * (12000 * Phases / 3.0 + perHourKwh * S / 3600); };
    // Energies ending in "-" stay at a constant 35 shared evenly over the present phases.
    if (name.back() == '-')
      return share * 35;
    if (name[1] == 'a')
      return energy(mean * 0.92);
    if (name[1] == 'r')
      return energy(mean * 0.39) * 0.4;
    return energy(mean) * 1.05;
  }

  // "H V1 r5": a share of the fundamental that falls with the order.
  double Harmonic(std::string_view name) const {
    // The order follows the last "r", and the phase is read from the text before the blank in
    // front of it, so "H V1 r5" checks phase 1; a phase beyond the module's gives 0.
    const size_t r = name.rfind('r');
    if (r == std::string_view::npos || r < 2 || PhaseOf(name.substr(0, r - 1)) > Phases)
      return 0;
    const int order = std::atoi(std::string(name.substr(r + 1)).c_str());
    const bool current = name[2] == 'I';
    const double first = current ? 24 : 4;
    // Current harmonics (name[2] is I) start from 24, the others from 4; orders up to 3 get the
    // full share and higher ones fall as 3/order: "H V1 r5" is 4 × 3 / 5 = 2.4, each ±30%.
    return first * 3 / std::max(order, 3) * Wave(S, 25, Phase + order, 0.3);
  }

  double S, Phase, Rated;
  bool Flowing;
  int Phases;
  TRound Round;
};

// The trip types' masks of the trip word, with the counter that each cause counts.
struct TTripCause {
  uint32_t Mask;
  const char* Counter;
};
// InjectTrip counts only the first entry in this order whose mask meets the trip word.
constexpr std::array<TTripCause, 6> TripCauses = {{{0x1E1, "Trips OvLoad"},
                                                    {0x1FE02, "Trips DShCi"},
                                                    {0x1E0004, "Trips DevPr"},
                                                    {0x8, "Trips EaFlt"},
                                                    {0x10, "Trips OvTemp"},
                                                    {0x10000000, "Trips EaLk"}}};

} // namespace

// Each module gets its Modules entry before AddRegisters and ApplyFirstSettings run, because Value
// finds a module's type through that entry by position.
TLiveInstallation::TLiveInstallation(TSimulator& simulator, TSimInterface& interface, TModelTypeOf typeOf,
                                     platform::IClock& clock)
    : Simulator(simulator), Interface(interface), TypeOf(std::move(typeOf)), Clock(clock), StartTick(clock.TickMs()) {
  auto lock = Simulator.Lock();
  std::vector<TSimModule>& modules = Interface.Installation().Modules;
  for (size_t i = 0; i < modules.size(); ++i) {
    // Without a TypeOf function, or for an object code it maps to 0, the module keeps only the
    // registers given to it.
    int32_t type = TypeOf ? TypeOf(modules[i].ObjectCode) : 0;
    Modules.push_back({type, static_cast<int>(i), modules[i].ObjectCode});
    // emplace keeps the first entry, so modules sharing a group address share one breaker, closed
    // at the start.
    Breakers.emplace(modules[i].Address, TBreaker::Closed);
    if (type == 0)
      continue;
    AddRegisters(modules[i], type);
    ApplyFirstSettings(modules[i], type);
  }
  // The measures are filled before this object takes over answering from the interface.
  Refresh();
  Simulator.SetUnitResponder(this);
}

TLiveInstallation::~TLiveInstallation() { Simulator.SetUnitResponder(&Interface); }

bool TLiveInstallation::Answers(uint8_t unit) const { return Interface.Answers(unit); }

std::optional<TBytes> TLiveInstallation::AnswerPdu(uint8_t unit, const TBytes& pdu) {
  // Measures are rewritten just before every request, so a read sees the values of that moment.
  Refresh();
  std::optional<TBytes> reply = Interface.AnswerPdu(unit, pdu);
  // A request may have written a configuration that changes a module's object code; the module
  // then gets its new type's registers at once.
  FollowObjectCodes();
  // Only a successful coil write is followed: an exception reply carries a different function
  // code, and then the breaker stays as it is.
  if (!pdu.empty() && (pdu[0] == WriteCoil || pdu[0] == WriteCoils) && reply && !reply->empty() &&
      (*reply)[0] == pdu[0])
    FollowCommands(unit);
  return reply;
}

// std::map::merge moves only addresses the module lacks, so values from the installation file win
// over the model's defaults.
void TLiveInstallation::AddRegisters(TSimModule& module, int32_t type) {
  TUnitMap full;
  AddModelRegisters(full, type);
  module.Map.Coils.merge(full.Coils);
  module.Map.DiscreteInputs.merge(full.DiscreteInputs);
  module.Map.HoldingRegisters.merge(full.HoldingRegisters);
  module.Map.InputRegisters.merge(full.InputRegisters);
}

// Compares by index with the object codes recorded last; modules added to the installation after
// construction have no entry and are never followed.
void TLiveInstallation::FollowObjectCodes() {
  std::vector<TSimModule>& modules = Interface.Installation().Modules;
  for (size_t i = 0; i < modules.size() && i < Modules.size(); ++i)
    if (modules[i].ObjectCode != Modules[i].ObjectCode)
      ChangeType(modules[i], Modules[i]);
}

void TLiveInstallation::ChangeType(TSimModule& module, TModuleInfo& info) {
  info.ObjectCode = module.ObjectCode;
  const int32_t type = TypeOf ? TypeOf(module.ObjectCode) : 0;
  const int32_t previous = std::exchange(info.Type, type);
  // A change to type 0, or between object codes of the same type, keeps the register map as it is.
  if (type == 0 || type == previous)
    return;
  TUnitMap map;
  AddModelRegisters(map, type);
  // Registers of the old type that the new model lacks are dropped, including ones the file added,
  // while shared addresses keep their values; exception status and refused writes carry over.
  KeepShared(map.Coils, module.Map.Coils);
  KeepShared(map.DiscreteInputs, module.Map.DiscreteInputs);
  KeepShared(map.HoldingRegisters, module.Map.HoldingRegisters);
  KeepShared(map.InputRegisters, module.Map.InputRegisters);
  map.ExceptionStatus = module.Map.ExceptionStatus;
  map.RefusedWrites = module.Map.RefusedWrites;
  module.Map = std::move(map);
  ApplyFirstSettings(module, type);
}

// Factor registers are set first, to 10, because Write scales every other value by its factor: for
// a row with factor 10 and scale 1, the rated current 630 is stored as raw 6300.
void TLiveInstallation::ApplyFirstSettings(TSimModule& module, int32_t type) {
  // Only registers still 0 get a setting, so that the file's values stay.
  const auto setting = [&](std::string_view name, double value) {
    const TVariableDefinition* row = FindRow(type, name);
    if (!row || !RegistersOf(module, *row))
      return;
    // A register that reads 0 counts as unset, so a nonzero value from the file stays; NaN arises
    // when Value finds no entry for the module.
    if (std::isnan(Value(module, name)) || Value(module, name) == 0)
      Write(module, type, name, value);
  };
  for (const TVariableDefinition& row : GetVariableDefinitions(type))
    if (std::string_view(row.Name).ends_with(" factor"))
      setting(row.Name, LiveFactor);
  if (IsTripUnit(type)) {
    setting("Inom", TripUnitRatedCurrent);
    setting("*OvLoad Th", 80); // percent of the rated current
    setting("*OvLoad T", 12000);
    setting("*DShCi Th", 400); // percent of the overload threshold
    setting("*DShCi T", 100);
    setting("*IShCi Th", 8000); // absolute: option bit 1
    setting("IShCi Opt", 2);
    setting("*IShCi T", 20);
    setting("*DevPr Th", 12000);
    setting("DevPr Opt", 2);
    setting("*DevPr T", 10);
    setting("*EaFlt Th", 20);
    setting("*EaFlt T", 400);
    setting("*NePr Th", 50);
    setting("EaLk Th", 300);
    setting("EaLk T", 60);
    setting("OvTemp Th", 85);
    setting("Trips OvLoad", 2);
    setting("Trips DShCi", 1);
  }
  // These apply to every modelled type; names a type lacks are skipped by the lambda.
  setting("Contacts", 2);
  for (const char* unit : {"Unit 1", "Unit 2", "Unit 3"})
    setting(unit, 1); // kWh
  setting("Weight 1", 0.01);
  setting("Weight 2", 0.1);
  setting("Weight 3", 1);
}

void TLiveInstallation::Refresh() {
  auto lock = Simulator.Lock();
  FollowObjectCodes();
  // The tick difference is taken as 32 bits, so elapsed time counts modulo 2^32 ms, about 49.7
  // days.
  const double seconds = static_cast<uint32_t>(Clock.TickMs() - StartTick) / 1000.0;
  std::vector<TSimModule>& modules = Interface.Installation().Modules;
  for (size_t i = 0; i < modules.size() && i < Modules.size(); ++i) {
    if (Modules[i].Type == 0)
      continue;
    WriteMeasures(modules[i], Modules[i], seconds);
    WriteStates(modules[i], Modules[i].Type);
  }
}

void TLiveInstallation::WriteMeasures(TSimModule& module, const TModuleInfo& info, double seconds) {
  // Current flows only while the breaker at the module's address is closed; open or tripped gives
  // zero currents and powers.
  const bool flowing = BreakerState(module.Address) == TBreaker::Closed;
  const TMeasures measures(seconds, info.Index, IsTripUnit(info.Type) ? TripUnitRatedCurrent : MeterLoadCurrent,
                           flowing, IsSinglePhaseMeterType(info.Type) ? 1 : 3,
                           [&](std::string_view name, double value) { return Resolve(module, info.Type, name, value); });
  for (const TVariableDefinition& row : GetVariableDefinitions(info.Type)) {
    // Bit rows and factor registers are never overwritten here, and rows whose names are no
    // measure, such as settings, keep what was written to them.
    if (!RegistersOf(module, row) || std::string_view(row.Name).ends_with(" factor"))
      continue;
    const std::string_view name = row.Name;
    std::optional<double> value = measures.Of(name);
    // Counter rows that are not measures count up from 1000 × N by N / 2 per second: "Counter 2"
    // after 60 s reads 2000 + 60 = 2060.
    if (!value && name.substr(0, 8) == "Counter ")
      value = 1000.0 * (name.back() - '0') + seconds * 0.5 * (name.back() - '0');
    if (value)
      Write(module, info.Type, name, *value);
  }
}

void TLiveInstallation::WriteStates(TSimModule& module, int32_t type) {
  const TBreaker breaker = BreakerState(module.Address);
  // A tripped breaker shows Opened and Tripped, an open one Opened alone.
  SetBit(module, type, "Opened", breaker != TBreaker::Closed);
  SetBit(module, type, "Closed", breaker == TBreaker::Closed);
  SetBit(module, type, "Tripped", breaker == TBreaker::Tripped);
  // The contacts of a set follow the contactor command of the set.
  bool energized = false;
  const std::vector<TSimModule>& modules = Interface.Installation().Modules;
  // Any modelled module in the same set with its Energize bit set energizes the contacts of every
  // module at that address.
  for (size_t i = 0; i < modules.size() && i < Modules.size(); ++i)
    if (modules[i].Address == module.Address && Modules[i].Type != 0)
      energized = energized || GetBit(modules[i], Modules[i].Type, "Energize");
  for (const char* contact : {"Contact 1", "Contact 2", "Contact 3", "Contact 4"})
    SetBit(module, type, contact, energized);
}

// Runs only after a successful coil write to unit; the modules there consume their Close and Open
// coils.
void TLiveInstallation::FollowCommands(uint8_t unit) {
  std::vector<TSimModule>& modules = Interface.Installation().Modules;
  for (size_t i = 0; i < modules.size() && i < Modules.size(); ++i) {
    const int32_t type = Modules[i].Type;
    if (modules[i].Address != unit || type == 0)
      continue;
    // A breaker command is a pulse: the module takes it and clears the coil.
    if (GetBit(modules[i], type, "Close")) {
      Breakers[unit] = TBreaker::Closed;
      SetBit(modules[i], type, "Close", false);
    }
    // Checked after Close, so a request that sets both leaves the breaker open.
    if (GetBit(modules[i], type, "Open")) {
      Breakers[unit] = TBreaker::Open;
      SetBit(modules[i], type, "Open", false);
    }
  }
  // Rewrites measures and states at once, so the next read shows the new breaker state.
  Refresh();
}

// The breaker is tripped even when no trip unit sits at the address, and stays tripped until a
// Close command arrives.
void TLiveInstallation::InjectTrip(uint8_t address, uint32_t tripWord, uint32_t tripValue) {
  auto lock = Simulator.Lock();
  Breakers[address] = TBreaker::Tripped;
  std::vector<TSimModule>& modules = Interface.Installation().Modules;
  for (size_t i = 0; i < modules.size() && i < Modules.size(); ++i) {
    const int32_t type = Modules[i].Type;
    if (modules[i].Address != address || !IsTripUnit(type))
      continue;
    Write(modules[i], type, "*Trip D1", tripWord);
    Write(modules[i], type, "*Trip D2", tripValue);
    // A counter that reads NaN, with no such register, is left alone; the loop still stops at the
    // first matching cause.
    for (const TTripCause& cause : TripCauses) {
      if (tripWord & cause.Mask) {
        const double count = Value(modules[i], cause.Counter);
        if (!std::isnan(count))
          Write(modules[i], type, cause.Counter, count + 1);
        break;
      }
    }
  }
  Refresh();
}

// An address neither set in the constructor nor tripped reads as closed.
TLiveInstallation::TBreaker TLiveInstallation::BreakerState(uint8_t address) const {
  auto lock = Simulator.Lock();
  auto found = Breakers.find(address);
  return found == Breakers.end() ? TBreaker::Closed : found->second;
}

// module must be an element of the installation's Modules: its position, found by pointer
// arithmetic, picks its type entry.
double TLiveInstallation::Value(const TSimModule& module, std::string_view name) const {
  auto lock = Simulator.Lock();
  const auto info = static_cast<size_t>(&module - Interface.Installation().Modules.data());
  if (info >= Modules.size())
    return std::numeric_limits<double>::quiet_NaN();
  const int32_t type = Modules[info].Type;
  const TVariableDefinition* row = FindRow(type, name);
  auto& mutableModule = const_cast<TSimModule&>(module);
  const std::map<uint16_t, uint16_t>* registers = row ? RegistersOf(mutableModule, *row) : nullptr;
  if (!registers)
    return std::numeric_limits<double>::quiet_NaN();
  // Two words are read even for a one-word type; addresses not in the map read as 0.
  std::array<uint16_t, 2> words{};
  for (size_t i = 0; i < words.size(); ++i)
    if (auto found = registers->find(static_cast<uint16_t>(row->Register + i)); found != registers->end())
      words[i] = found->second;
  const varcodec::TRawValue raw = varcodec::DecodeRegisters(row->RawType, words.data());
  // The factor is another variable of the same module, read recursively; a missing or zero factor
  // counts as 1 so the division is defined.
  double factor = row->FactorName ? Value(module, row->FactorName) : 1;
  if (std::isnan(factor) || factor == 0)
    factor = 1;
  // Raw 6300 with scale 1 and factor 10 reads as 630.
  return static_cast<double>(raw.Value) * row->Scale / factor;
}

// Rounds a value to the step its register can hold: scale 1 with factor 10 gives a step of 0.1, so
// 346.537 becomes 346.5; a value with no register passes unchanged.
double TLiveInstallation::Resolve(const TSimModule& module, int32_t type, std::string_view name, double value) const {
  const TVariableDefinition* row = FindRow(type, name);
  if (!row || !RegistersOf(const_cast<TSimModule&>(module), *row) || rawtype::Size(row->RawType) == 0)
    return value;
  double factor = row->FactorName ? Value(module, row->FactorName) : 1;
  if (std::isnan(factor) || factor == 0)
    factor = 1;
  const double resolution = row->Scale / factor;
  return static_cast<double>(varcodec::RoundToInt32(value / resolution)) * resolution;
}

bool TLiveInstallation::Write(TSimModule& module, int32_t type, std::string_view name, double value) {
  const TVariableDefinition* row = FindRow(type, name);
  std::map<uint16_t, uint16_t>* registers = row ? RegistersOf(module, *row) : nullptr;
  if (!registers || rawtype::Size(row->RawType) == 0)
    return false;
  double factor = row->FactorName ? Value(module, row->FactorName) : 1;
  if (std::isnan(factor) || factor == 0)
    factor = 1;
  std::array<uint16_t, 2> words{};
  // The inverse of Value: 630 with factor 10 and scale 1 encodes 6300, rounded to the nearest
  // integer by RoundToInt32.
  varcodec::EncodeRegisters(row->RawType, varcodec::RoundToInt32(value * factor / row->Scale), words.data());
  // Size/2 consecutive registers from row->Register take the encoded words, one for a two-byte
  // type and two for a four-byte one.
  for (int i = 0; i < rawtype::Size(row->RawType) / 2; ++i)
    (*registers)[static_cast<uint16_t>(row->Register + i)] = words[static_cast<size_t>(i)];
  return true;
}

void TLiveInstallation::SetBit(TSimModule& module, int32_t type, std::string_view name, bool value) {
  const TVariableDefinition* row = FindRow(type, name);
  if (std::map<uint16_t, bool>* bits = row ? BitsOf(module, *row) : nullptr)
    (*bits)[row->Register] = value;
}

// False for a missing row, a register row, or a bit never set.
bool TLiveInstallation::GetBit(const TSimModule& module, int32_t type, std::string_view name) {
  const TVariableDefinition* row = FindRow(type, name);
  const std::map<uint16_t, bool>* bits = row ? BitsOf(const_cast<TSimModule&>(module), *row) : nullptr;
  if (!bits)
    return false;
  auto found = bits->find(row->Register);
  return found != bits->end() && found->second;
}

} // namespace fieldsim
