#pragma once
// Simulated modules whose Modbus maps hold what the program reads of their model type: every
// register and coil of the type's variable table, so that the variables loop finds every group
// it asks for. Unlike the rest of the simulator this takes the program's own tables, so that
// tests and benchmarks can build whole installations of real models without writing the maps
// out by hand.
#include "tools/fieldsim/Installation.h"

#include <cstdint>

namespace fieldsim {

// Adds every register and coil the type's table names to the map, each 0; with
// `withOptional` false the registers marked optional are left out (a device that lacks them).
void AddModelRegisters(TUnitMap& map, int32_t modelType, bool withOptional = true);

// A module of the catalogue model (its type given) at a group address, its map filled as above.
TSimModule ModelModule(uint32_t objectCode, int32_t modelType, uint64_t id, uint8_t address);

} // namespace fieldsim
