// The checks that judge a read field structure for one addressing scheme, and the import that
// turns it into the project.
//
// Basic addressing: each module takes its address from its rotary switch, so the checks look
// at the current addresses. Advanced addressing: the program assigns the addresses, so they
// look at the new ones and the interface's new address is out of bounds for the modules.
#include "field/FieldStructure.h"
#include "field/LinkCarry.h"
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"

#include <array>

namespace {

// The interface clock may be this many minutes off before the checks warn.
constexpr int32_t ClockDesyncMinutes = 5;

enum class TScheme { Basic, Advanced };

uint8_t AddressIn(TScheme scheme, const TFieldStructureEntry& entry) {
  return scheme == TScheme::Advanced ? entry.NewAddress : entry.Address;
}

bool IsError(int32_t code) { return code >= FirstFieldErrorCode; }

// Every entry starts unjudged, offered and at its own position.
void ResetFindings(TFieldStructure& structure) {
  for (size_t i = 0; i < structure.Entries.size(); ++i) {
    TFieldStructureEntry& entry = structure.Entries[i];
    entry.CheckCode = fccNone;
    entry.Selectable = true;
    entry.ListIndex = static_cast<int32_t>(i);
  }
}

int CountFindings(const TFieldStructure& structure) {
  int count = 0;
  for (const TFieldStructureEntry& entry : structure.Entries)
    count += entry.CheckCode != fccNone ? 1 : 0;
  return count;
}

// Another module after the interface at the same address offers a function of this one's:
// the same device twice (same object code), or two devices that would answer the same
// registers. The last such module decides.
int32_t DuplicateCode(const TFieldStructure& structure, size_t i, TScheme scheme) {
  const std::vector<TFieldStructureEntry>& entries = structure.Entries;
  int32_t code = fccNone;
  for (size_t j = 1; j < entries.size(); ++j) {
    if (j == i || AddressIn(scheme, entries[j]) != AddressIn(scheme, entries[i]) ||
        !AreModelsCompatible(static_cast<int32_t>(entries[j].NewObjectCode),
                             static_cast<int32_t>(entries[i].NewObjectCode)))
      continue;
    code = entries[j].NewObjectCode == entries[i].NewObjectCode ? fccDuplicatedAddress : fccDuplicatedFunction;
  }
  return code;
}

// The last component with a finding decides.
int32_t FirmwareCode(const TFieldStructureEntry& entry) {
  int32_t code = fccNone;
  for (uint32_t v = 0; v < entry.VersionCount && v < entry.Versions.size(); ++v) {
    uint32_t flags = entry.Versions[v].Flags;
    if (!(flags & TFieldVersionRecord::FirmwarePresent))
      code = fccInvalidFw;
    else if (flags & TFieldVersionRecord::BelowMinimum)
      code = fccIncompatibleFw;
  }
  return code;
}

int32_t ClockCode(const TFieldStructure& structure) {
  if (structure.ClockOffset < 0)
    return fccInvalidRtc;
  return structure.ClockOffset >= ClockDesyncMinutes ? fccDesyncRtc : fccNone;
}

// The full checks of a scheme; with a list, also the project modules without a counterpart.
int CheckStructure(const TModuleSets& project, TFieldStructure& structure, std::vector<TModule*>* unmatched,
                   TScheme scheme) {
  bool advanced = scheme == TScheme::Advanced;
  std::vector<TFieldStructureEntry>& entries = structure.Entries;
  structure.SetCount = 0;
  // In advanced addressing the interface always counts: the program gives it its address.
  structure.UsableCount = advanced ? 1 : 0;
  for (TFieldStructureEntry& entry : entries)
    entry.CheckCode = fccNone;
  int result = 0;
  std::array<uint32_t, 256> modulesAt{};

  for (size_t i = 0; i < entries.size(); ++i) {
    TFieldStructureEntry& entry = entries[i];
    uint8_t address = AddressIn(scheme, entry);
    if (advanced && i > 0 && address == entries[0].NewAddress) {
      entry.CheckCode = fccSameAddressAsIntf;
    } else {
      if (i > 0) {
        entry.CheckCode = DuplicateCode(structure, i, scheme);
        if (!advanced)
          entry.Selectable = entry.CheckCode != fccDuplicatedAddress;
      }
      if (entry.CheckCode == fccNone)
        entry.CheckCode = FirmwareCode(entry);
      if (entry.CheckCode == fccNone && i == 0)
        entry.CheckCode = ClockCode(structure);
      if (entry.CheckCode == fccNone && entry.SwitchFlag && entry.NewConfigCode == TFieldStructureEntry::NotConfigured)
        entry.CheckCode = fccNotConfigured;
      if (entry.CheckCode == fccNone && unmatched && i > 0) {
        TModuleSet* set = project.FindSetByAddress(address);
        if (!set || !set->FindModuleByModel(entry.NewModel))
          entry.CheckCode = fccUnmatchInMemory;
      }
    }
    if (IsError(entry.CheckCode))
      result = 1;
    else if (result == 0 && entry.CheckCode != fccNone)
      result = 2;
    if (!IsError(entry.CheckCode)) {
      ++structure.UsableCount;
      if (i > 0 && modulesAt[address]++ == 0)
        ++structure.SetCount;
    }
  }

  if (unmatched) {
    TReadLock lock(project.GetLock());
    for (const auto& set : project.GetSets()) {
      TReadLock setLock(set->GetLock());
      for (const auto& module : set->GetModules()) {
        bool found = false;
        for (size_t j = 1; j < entries.size() && !found; ++j)
          found = !IsError(entries[j].CheckCode) && AddressIn(scheme, entries[j]) == set->GetAddress() &&
                  entries[j].NewObjectCode == static_cast<uint32_t>(module->GetObjectCode());
        if (!found) {
          unmatched->push_back(module.get());
          result = 1;
        }
      }
    }
  }
  return result;
}

} // namespace

int TModuleSets::PrecheckStructureBasic(TFieldStructure& structure) const {
  ResetFindings(structure);
  std::vector<TFieldStructureEntry>& entries = structure.Entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    TFieldStructureEntry& entry = entries[i];
    if (!entry.Model) {
      entry.CheckCode = fccInvalidModel;
      entry.Selectable = false;
    } else if (entry.RotaryAddress == 0) {
      entry.CheckCode = fccInvalidAddress;
      entry.Selectable = false;
    } else if (i > 0) {
      // Two devices behind one rotary address: the page cannot tell which one it offers.
      for (size_t j = 1; j < entries.size(); ++j)
        if (j != i && entries[j].RotaryAddress != 0 && entries[j].Address == entry.Address &&
            entries[j].NewObjectCode == entry.NewObjectCode)
          entry.Selectable = false;
    }
  }
  return CountFindings(structure);
}

int TModuleSets::PrecheckStructureAdvanced(TFieldStructure& structure) const {
  ResetFindings(structure);
  for (TFieldStructureEntry& entry : structure.Entries) {
    if (!entry.Model)
      entry.CheckCode = fccInvalidModel;
    else if (entry.RotaryAddress != 0)
      entry.CheckCode = fccRotarySet;
  }
  return CountFindings(structure);
}

int TModuleSets::CheckStructureBasic(TFieldStructure& structure, std::vector<TModule*>* unmatched) const {
  return CheckStructure(*this, structure, unmatched, TScheme::Basic);
}

int TModuleSets::CheckStructureAdvanced(TFieldStructure& structure, std::vector<TModule*>* unmatched) const {
  return CheckStructure(*this, structure, unmatched, TScheme::Advanced);
}

void TModuleSets::ImportFieldStructure(const TFieldStructure& structure, bool usableOnly) {
  // The links go with the modules they name; those whose registers this program wrote and that
  // the link table alone does not bring back come over to the new modules (field/LinkCarry.h).
  const std::vector<TCarriedLink> carried = LinksToCarry(*this);
  DeleteAllSets();
  const std::vector<TFieldStructureEntry>& entries = structure.Entries;
  if (!entries.empty()) {
    InterfaceAddress.store(entries[0].Address);
    InterfaceModel = entries[0].Model;
    PreprogrammedIds.erase(entries[0].Id);
  }
  for (size_t i = 1; i < entries.size(); ++i) {
    const TFieldStructureEntry& entry = entries[i];
    // A module without a model has no variables and no object code: nothing to import.
    if ((usableOnly && IsError(entry.CheckCode)) || !entry.Model)
      continue;
    TModuleSet* set = FindSetByAddress(entry.Address);
    if (!set) {
      auto created = std::make_unique<TModuleSet>();
      // The field's own name replaces it when the group names are read.
      created->SetStandInName(DefaultSetName(entry.Address));
      created->SetAddress(entry.Address);
      set = AddSet(std::move(created));
    }
    auto module = std::make_unique<TModule>();
    module->SetModel(entry.Model, false);
    module->Id = entry.Id;
    module->ConfigurationCode = entry.ConfigCode;
    module->RotaryAddress = entry.RotaryAddress;
    set->AddModule(std::move(module));
    PreprogrammedIds.erase(entry.Id);
  }
  AddCarriedLinks(*this, carried);
  Modified = true;
  LoadedFromFile = false;
  MayHoldFieldLinks = true;
}
