#pragma once
// The sample catalogue of the resource sources (resources/ModuleModels.txt), installed as the
// process-wide catalogue for the lifetime of the object, with the object codes the field tests
// build installations from.
#include "common/ProcessWide.h"
#include "field/ModuleModels.h"

#include <cstdint>

namespace testsupport {

namespace models {
constexpr uint32_t Interface = 0x4001;      // type 21
constexpr uint32_t Display = 0x4003;        // type 48, keeps group names
constexpr uint32_t InputModule = 0x4101;    // type 22
constexpr uint32_t BreakerState = 0x4102;   // type 23
constexpr uint32_t Adapter = 0x4109;        // type 55
constexpr uint32_t OutputModule = 0x410A;   // type 30
constexpr uint32_t PulseCounter = 0x410E;   // type 34
constexpr uint32_t Meter = 0x5002;          // type 36
constexpr uint32_t ThreeChannelMeter = 0x5004; // type 49
constexpr uint32_t TripUnitBreaker = 0x1302;   // type 1000, reached through the adapter
constexpr uint32_t AirBreaker = 0x7001;        // type 1010
constexpr uint32_t UniversalState = 0x4201;    // type 22
constexpr uint32_t UniversalCommand = 0x420A;  // type 30
constexpr uint32_t Unknown = 0x6FFF;           // in no catalogue
} // namespace models

class TSampleCatalogue {
public:
  TSampleCatalogue();
  // The model of an object code of the sample catalogue; fails the test when there is none.
  const TModuleModel* Model(uint32_t objectCode) const;
  int32_t Type(uint32_t objectCode) const {
    const TModuleModel* model = Model(objectCode);
    return model ? model->Type : 0;
  }

  TModuleModels Models;

private:
  TProcessWideGuard<TModuleModels> Installed{Models};
};

} // namespace testsupport
