#pragma once
// The interface's link table as read from the field: pairs of module ids. The caller owns it.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TFieldLinkRecord {
  static constexpr uint64_t EmptyId = ~uint64_t{0};

  uint64_t Id1 = 0;
  uint64_t Id2 = 0;
  bool EmptySlot = false; // either id has every bit set: a free slot of the table
};

struct TFieldLinkTable {
  std::vector<TFieldLinkRecord> Records;

  uint32_t Count() const { return static_cast<uint32_t>(Records.size()); }
};

// The link table holds at most this many bytes.
constexpr size_t LinkTableCapacity = 8192;
constexpr size_t LinkRecordSize = 16;

// The records of a table read from the field, both ids most significant byte first; the
// bytes of a partial record at the end are ignored.
std::vector<TFieldLinkRecord> DecodeLinkTable(const uint8_t* table, size_t count);

class TModule;
struct TModulesLink;
// Sets a link's action index, trigger address and trigger index from its modules' variables:
// the map positions of the action module that hold one of its trigger's events and no other
// owner's (another link of the project, load shedding by the values), and which event of the
// trigger that register is; a command's two positions make one of its two-sided actions only
// when both hold the trigger. No such position: the trigger address stays 0, and so does the
// action index (the link's action position is not known) unless a position holds 0, as an
// output never set. TModuleSets::ImportFieldLinks does the same for the whole table at once and
// also asks what the project listed of each link before it.
void ResolveLinkEndpoints(TModulesLink& link);
