#pragma once
// One push-and-link automation: an event of the trigger module drives an action of the action
// module, which holds the link in one of its map positions, or only raises an alarm. The
// project container owns the links; both modules list them.
#include <cstdint>
#include <string>
#include <vector>

class TModule;

struct TModulesLink {
  TModule* Trigger = nullptr;
  // Null for a link that only raises an alarm, or when the field's link table names a module
  // that the project lacks.
  TModule* Action = nullptr;
  int32_t TriggerIndex = 0;    // 1-based event of the trigger: input, contact, state or measure event
  int32_t ActionIndex = 0;     // 1-based map position of the action module that holds the link
  uint16_t TriggerAddress = 0; // the map position's value: the register of the trigger's event
  bool DrivesAction = false;
  bool Alarm = false;
  // The ids the interface's link table names the trigger and the action module by (0: not read
  // from the table). A module the project lacks is known by its id alone.
  uint64_t TriggerId = 0;
  uint64_t ActionId = 0;
  // The modules hold only part of the link: a save or a removal stopped part-way, or the
  // read-back found that its trigger does not hold its bit, or that its action module does not
  // hold its trigger on exactly the positions of its action. A completed save or a read that
  // finds it whole clears it, unless a job of the link stopped (Stopped).
  bool NotWhole = false;
  // The last save or removal of the link stopped part-way, the modules having taken part of it
  // (or the interface not having unpaired them once they were cleared). The read-back cannot
  // tell this from the registers: an edit stopped on a trigger another link also uses leaves
  // the old place whole and the new one partly written. So the link stays marked on every
  // read, Read + Continue included, until a save or a removal of it completes.
  enum class TStoppedJob : uint8_t { None, NewLink, Edit, Removal };
  TStoppedJob Stopped = TStoppedJob::None;
  // The interface's link table does not pair its modules: a new link whose save wrote its
  // modules but did not complete, or whose programming failed. It stays listed across the
  // read-backs until a save pairs the modules or a removal clears it.
  bool Unpaired = false;
  // Map positions of the action module that follow one of this link's trigger's events but
  // that the read-back could not list as a link of their own, nor give to another owner: a
  // position that links of several pairs hold alike (every meter's first event is one
  // register), or one that looks like a meter's load shedding that is not on. No job writes them
  // (field/LinkOwners.h) and the link is marked, until a read-back finds them listed or owned.
  std::vector<std::string> KeptPositions;
  // Map positions of the action module that the stopped job (Stopped) wrote, or may have (a
  // write whose answer never came), or was to write of those the link held (a position it was
  // to give back, which may still hold what the link put there), gathered over the link's
  // stopped jobs until one completes.
  std::vector<std::string> StoppedJobPositions;
  // Map positions of the action module beside its action that follow its trigger and that its
  // stopped job wrote or was to give back (StoppedJobPositions), where no other listed link was
  // on them: the link holds them, so that its next save or its removal sets them right, and it
  // stays marked while they follow its trigger. An edit that moved the link and stopped holds
  // the positions it had before so until a read-back finds what they hold.
  std::vector<std::string> StrayPositions;

  // Whether the two links join the same two modules, either way round.
  bool JoinsSameModules(const TModulesLink& other) const {
    return (Trigger == other.Trigger && Action == other.Action) || (Trigger == other.Action && Action == other.Trigger);
  }
  // Forgets what a read-back found beside the link's own place (kept and stray positions): a
  // copy of the link listed outside a read-back holds only its own place.
  void ForgetReadBackPositions() {
    KeptPositions.clear();
    StrayPositions.clear();
  }
};
