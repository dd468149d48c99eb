// Which settings of a module take effect, and the ranges of its measures.
#include "common/RegularExpression.h"
#include "field/Module.h"

#include <algorithm>
#include <array>

namespace {

bool IsMeterType(int32_t type) { return type == 35 || type == 36 || type == 44 || (type >= 49 && type <= 54); }

// The digit at a position of a name as a number; 0 when there is none.
uint32_t DigitAt(std::string_view name, size_t position) {
  return position < name.size() && name[position] >= '0' && name[position] <= '9' ? name[position] - '0' : 0;
}

struct TPowerRange {
  int32_t Type;
  double Current; // of one phase, in A
  double Power;   // apparent or active, of one phase, in kVA or kW
};

constexpr std::array<TPowerRange, 9> PowerRanges = {{
  {35, 75, 22},
  {36, 75, 22},
  {44, 7500, 2200},
  {49, 75, 22},
  {50, 150, 44},
  {51, 750, 220},
  {52, 1950, 570},
  {53, 3900, 1130},
  {54, 7500, 2200},
}};

struct TNamedRange {
  const char* Pattern;
  double Minimum;
  double Maximum;
};

constexpr std::array<TNamedRange, 4> NamedRanges = {{
  {"^V\\d$", 0, 289},   // a phase voltage
  {"^U\\d\\d$", 0, 500}, // a line voltage
  {"^f$", 45, 65},
  {"^PF$", -1, 1},
}};

} // namespace

bool TModule::IsSettingRelevant(const TVariable& variable) const {
  std::string_view name = variable.GetName();
  int32_t type = GetModelType();
  if (type == 22) {
    if (!name.starts_with("Alarm time ")) return true;
    // "Alarm time 2" takes effect when its input raises an alarm.
    return GetSettingValue("Options " + std::string(name.substr(11, 1)), 2) != 0;
  }
  if (type == 30 || type == 31) {
    if (!name.starts_with("Time ")) return true;
    // The activation time of a pulse output; a steady output has none.
    return GetSettingValue("Options " + std::string(name.substr(5)), 6) == 0;
  }
  if (type == 33 || type == 37) {
    if (!name.starts_with("Options ")) return true;
    // The options of contacts that the module has.
    return static_cast<int32_t>(GetSettingValue("Contacts", TVariable::AllBits)) >= static_cast<int32_t>(DigitAt(name, 8));
  }
  if (IsMeterType(type)) {
    if (!name.starts_with("Threshold Ev1") && !name.starts_with("Delay Ev1") && !name.starts_with("Hysteresis Ev1") &&
        !name.starts_with("Options Ev1"))
      return true;
    // 0x8000: no measure chosen for the event.
    return GetSettingValue("Measure Ev1", TVariable::AllBits) != 0x8000;
  }
  return true;
}

bool TModule::GetMeasureRange(std::string_view name, double& minimum, double& maximum) const {
  static const TRegularExpression powerPattern("^(I|S|P)(\\d)?$");
  if (auto groups = powerPattern.Match(name)) {
    int32_t type = GetModelType();
    auto range = std::find_if(PowerRanges.begin(), PowerRanges.end(), [type](const TPowerRange& r) { return r.Type == type; });
    if (range == PowerRanges.end()) return false;
    bool current = (*groups)[1] == "I";
    bool phase = groups->size() > 2 && !(*groups)[2].empty();
    maximum = (current ? range->Current : range->Power) * (phase ? 1 : 3);
    minimum = (*groups)[1] == "P" ? -maximum : 0;
    return true;
  }
  static const std::array<TRegularExpression, NamedRanges.size()> patterns = {
    TRegularExpression(NamedRanges[0].Pattern), TRegularExpression(NamedRanges[1].Pattern),
    TRegularExpression(NamedRanges[2].Pattern), TRegularExpression(NamedRanges[3].Pattern)};
  for (size_t i = 0; i < NamedRanges.size(); ++i) {
    if (patterns[i].Match(name)) {
      minimum = NamedRanges[i].Minimum;
      maximum = NamedRanges[i].Maximum;
      return true;
    }
  }
  return false;
}
