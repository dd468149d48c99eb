/*
 * Implements the project container: adding and deleting sets, lookups across sets, proposing
 * addresses and default names, and running the variables loop. Structural changes take the
 * container's write lock, then any set's lock, and CheckStructureMayChange refuses them while the
 * loop thread exists. The page side and the loop side exchange a variable through an atomic
 * three-state slot (empty, offered, claimed). The page waits on it, on a set's request or on the
 * first pass for at most LoopWaitBoundMs, which is estimated from the wire time of one pass over
 * every grouped variable. NoteLinkResult and ShownCommStatus turn field job results into the
 * lost-link state the pages display.
 */
#include "field/ModuleSets.h"

#include "common/FmtException.h"
#include "common/UiFormat.h"
#include "common/Unicode.h"
#include "field/FieldJobs.h"
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModulesLink.h"
#include "field/comm/CommLog.h"
#include "field/comm/CommThread.h"
#include "platform/Clock.h"
#include "shellcore/UiTextHandler.h"

#include <algorithm>
#include <optional>

std::string MeasureNotAvailableText = "-";

TModuleSets::TModuleSets() = default;

TModuleSets::~TModuleSets() {
  // The loop is stopped first, because it walks the sets without a lock and must not see them
  // being destroyed.
  StopVariablesLoop();
  for (auto& set : Sets) set.reset();
  Sets.clear();
  PreprogrammedIds.clear();
  // The links still name modules destroyed above; they are only freed.
  Links.clear();
}

void TModuleSets::SetInterfaceModel(int32_t objectCode) { InterfaceModel = ModuleModels().FindByObjectCode(objectCode); }

void TModuleSets::CheckStructureMayChange() const {
  if (IsVariablesLoopRunning())
    throw FmtException("The project cannot be changed while the variables loop runs.");
}

TModuleSet* TModuleSets::AddSet(std::unique_ptr<TModuleSet> set) {
  TModuleSet* added = set.get();
  {
    TWriteLock guard(Lock);
    CheckStructureMayChange();
    // A project that was empty now holds only what its user adds, so it is treated as built
    // offline.
    if (Sets.empty())
      MayHoldFieldLinks = false;
    Sets.push_back(std::move(set));
  }
  Modified = true;
  return added;
}

// The set's read lock is held while the links naming its modules are deleted. The caller already
// holds the container's write lock, which keeps the lock order.
void TModuleSets::DestroySet(std::unique_ptr<TModuleSet>& set) {
  {
    TReadLock setGuard(set->GetLock());
    for (const auto& module : set->GetModules()) DeleteLinksOfModule(module.get());
  }
  set.reset();
}

void TModuleSets::DeleteSet(TModuleSet* set) {
  {
    TWriteLock guard(Lock);
    CheckStructureMayChange();
    auto it = std::find_if(Sets.begin(), Sets.end(), [set](const auto& s) { return s.get() == set; });
    if (it != Sets.end()) {
      // Every kind of part goes: the set, its modules and the links that name them.
      NoteFreeing(FreedEverything);
      DestroySet(*it);
      Sets.erase(it);
    }
  }
  Modified = true;
}

void TModuleSets::DeleteAllSets() {
  TWriteLock guard(Lock);
  CheckStructureMayChange();
  NoteFreeing(FreedEverything);
  // The links go before the sets, so none ever names a module that is already freed.
  DropLinks();
  for (auto& set : Sets) set.reset();
  Sets.clear();
  MayHoldFieldLinks = false;
}

void TModuleSets::NoteFreeing(uint32_t parts) const {
  if (FreeingHandler)
    FreeingHandler(parts);
}

TModuleSet* TModuleSets::FindSetByName(std::string_view name) const {
  TReadLock guard(Lock);
  for (const auto& set : Sets)
    if (set->GetName() == name) return set.get();
  return nullptr;
}

TModuleSet* TModuleSets::FindSetByNameIgnoreCase(std::string_view name) const {
  TReadLock guard(Lock);
  for (const auto& set : Sets)
    if (EqualsIgnoringCase(set->GetName(), name)) return set.get();
  return nullptr;
}

TModuleSet* TModuleSets::FindSetByAddress(uint8_t address) const {
  TReadLock guard(Lock);
  for (const auto& set : Sets)
    if (set->GetAddress() == address) return set.get();
  return nullptr;
}

TModuleSet* TModuleSets::GetSetByAddress(uint8_t address) const { return FindSetByAddress(address); }

TModule* TModuleSets::FindModuleById(uint64_t id) const {
  TReadLock guard(Lock);
  for (const auto& set : Sets)
    if (TModule* module = set->FindModuleById(id)) return module;
  return nullptr;
}

uint8_t TModuleSets::NextFreeSetAddress() const {
  TReadLock guard(Lock);
  // Starting from the interface address keeps proposals above it; with no sets and interface 10,
  // the result is 11.
  uint8_t highest = InterfaceAddress.load();
  for (const auto& set : Sets) highest = std::max(highest, set->GetAddress());

  // The lowest address of first..last that no set has; nothing when all are taken.
  auto lowestFree = [this](unsigned first, unsigned last) -> std::optional<uint8_t> {
    for (unsigned address = first; address <= last; ++address)
      if (!FindSetByAddress(static_cast<uint8_t>(address))) return static_cast<uint8_t>(address);
    return std::nullopt;
  };

  if (AdvancedAddressing) {
    // For example, a highest address of 20 proposes 21. From 247 upwards the lowest free address
    // from 1 to 247 is proposed instead, and 248 only when all of them are taken.
    if (highest <= 246) return highest + 1;
    if (highest <= 254) return lowestFree(1, 247).value_or(248);
    return 0; // past 255, taken in 8 bits
  }
  // Basic scheme: the rotary switches group addresses in decades, and an address ending in 0
  // is proposed only when the rest of its decade is taken.
  if (highest % 10 != 9) return static_cast<uint8_t>(highest + 1);
  unsigned decade = highest / 10 * 10;
  return lowestFree(decade + 1, decade + 9).value_or(static_cast<uint8_t>(decade + 10));
}

std::string TModuleSets::DefaultSetName(uint8_t address) const {
  constexpr std::string_view baseName = "Group %u";
  constexpr std::string_view numberedName = "Group %u (%u)";
  const TUiTextHandler& texts = UiTextHandler();
  std::string name = FormatUiText(baseName, texts.GetText("Module sets", "DefaultBaseName", baseName), address);
  std::string numbered = texts.GetText("Module sets", "DefaultBaseNameN", numberedName);
  // Numbers are tried from 1 until the exact name is unused. If "Group 3" exists, the result is
  // "Group 3 (1)", or "Group 3 (2)" when that one exists too.
  for (unsigned n = 1; FindSetByName(name); ++n) name = FormatUiText(numberedName, numbered, address, n);
  return name;
}

void TModuleSets::SetViewMask(const TModuleSet* set, uint32_t mask) {
  TReadLock guard(Lock);
  for (const auto& s : Sets) {
    TReadLock setGuard(s->GetLock());
    // A null set gives every module the mask; otherwise the modules of every other set get 0.
    for (const auto& module : s->GetModules()) module->SetViewMask(!set || s.get() == set ? mask : 0);
  }
  // The loop is woken so that it reads with the new masks without waiting for its idle wait to
  // end.
  WakeVariablesLoop();
}

void TModuleSets::WakeVariablesLoop() {
  if (VariablesLoopThread) VariablesLoopThread->Wake();
}

void TModuleSets::StartVariablesLoopThread(std::unique_ptr<TCommThread> thread) {
  VariablesLoopThread = std::move(thread);
  MayHoldFieldLinks = true;
  // The thread is published as the communication thread before it starts, so GetCommThread already
  // names it during the first step.
  SetCommThread(VariablesLoopThread.get());
  VariablesLoopThread->Start();
}

void TModuleSets::StopVariablesLoop() {
  if (!VariablesLoopThread) return;
  // The thread is joined before it is unpublished and destroyed, so no step can still be using it.
  VariablesLoopThread->Terminate();
  VariablesLoopThread->WaitFor();
  CommLog("END VARIABLES LOOP\n");
  SetCommThread(nullptr);
  VariablesLoopThread.reset();
}

bool TModuleSets::HandToVariablesLoop(TVariable& variable, int32_t count) {
  if (!IsVariablesLoopRunning()) return false;
  SlotCount.store(count, std::memory_order_relaxed);
  // Count and variable are stored before the release store of SlotOffered, so a successful claim
  // sees both.
  SlotVariable.store(&variable, std::memory_order_relaxed);
  SlotState.store(SlotOffered, std::memory_order_release);
  WakeVariablesLoop();
  const uint32_t bound = LoopWaitBoundMs();
  const uint32_t start = platform::TickMs();
  while (SlotState.load(std::memory_order_acquire) != SlotEmpty) {
    // Taken back unless the loop has claimed it: a write under way ends within its retries.
    if (platform::TickMs() - start >= bound) {
      int32_t expected = SlotOffered;
      // If this compare-and-swap fails, the loop has claimed the variable; the page keeps waiting
      // until EmptySlot releases it.
      if (SlotState.compare_exchange_strong(expected, SlotEmpty, std::memory_order_acq_rel)) return false;
    }
    platform::SleepMs(1);
  }
  return true;
}

namespace {
// One read of a group on the wire at 38400 baud, 10 bits a byte: the request (unit, function,
// address, count, CRC), the reply (unit, function, byte count, data, CRC), the silences of
// 3.5 characters after each, and the loop's pause after the exchange.
constexpr uint32_t BitsPerMs = 38400 / 1000;
// The rate is 38 bits per ms after integer division. Silences of 3.5 characters are rounded up to
// 4 bytes each.
constexpr uint32_t RequestBytes = 8, ReplyOverheadBytes = 5, SilenceBytes = 4, PauseAfterReadMs = 10;
uint32_t GroupReadMs(uint32_t dataBytes) {
  const uint32_t bytes = RequestBytes + ReplyOverheadBytes + dataBytes + 2 * SilenceBytes;
  // Rounds up. For example, 4 data bytes give 25 bytes and 250 bits; ceil(250/38) is 7, plus 10 ms
  // of pause, is 17 ms.
  return (bytes * 10 + BitsPerMs - 1) / BitsPerMs + PauseAfterReadMs;
}
} // namespace

uint32_t TModuleSets::LoopWaitBoundMs() const {
  uint64_t ms = LoopWaitMarginMs;
  for (const auto& set : GetSets())
    for (const auto& module : set->GetModules()) {
      const TModule::TVariables& variables = module->GetVariables();
      for (size_t i = 0; i < variables.size();) {
        // A GroupCount of 0 or less counts as a single variable that adds no read time. A group
        // reaching past the end sums only the variables that exist.
        const size_t count = static_cast<size_t>(std::max(variables[i]->GetDefinition().GroupCount, 1));
        if (variables[i]->GetDefinition().GroupCount > 0) {
          uint32_t bytes = 0;
          for (size_t j = i; j < std::min(i + count, variables.size()); ++j)
            bytes += static_cast<uint32_t>(variables[j]->GetRawSize());
          ms += GroupReadMs(bytes);
        }
        i += count;
      }
    }
  // The cap keeps the bound within half the 32-bit tick range that the waiting loops compare
  // against.
  return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX / 2));
}

void TModuleSets::NoteLinkResult(TFieldJobResult result, bool heardAnswer) {
  const TCommResult commResult = FieldJobCommResult(result);
  // A short reply counts as a loss only when no device answered at all during the job.
  if (commresult::IsLinkFailure(commResult) || (!heardAnswer && commResult == commresult::ReplyTooShort))
    SetLinkLost(true);
  else if (result == 0 || heardAnswer)
    SetLinkLost(false);
}

int32_t TModuleSets::ShownCommStatus(int32_t status) const {
  // None stays None, so a module that has exchanged nothing is not shown as failed.
  return status != commstate::None && IsLinkLost() ? commstate::Failed : status;
}

bool TModuleSets::WaitForFirstPass() const {
  const uint32_t bound = LoopWaitBoundMs();
  const uint32_t start = platform::TickMs();
  while (IsFirstPass()) {
    if (platform::TickMs() - start >= bound) return false;
    platform::SleepMs(1);
  }
  return true;
}

TVariable* TModuleSets::ClaimSlot(int32_t& count) {
  int32_t expected = SlotOffered;
  // This fails when the slot is empty or the page has already taken its variable back; nothing is
  // written then.
  if (!SlotState.compare_exchange_strong(expected, SlotClaimed, std::memory_order_acq_rel)) return nullptr;
  count = SlotCount.load(std::memory_order_relaxed);
  return SlotVariable.load(std::memory_order_relaxed);
}

void TModuleSets::EmptySlot() {
  // The count is reset to 1 and the variable to null before the release store that frees the
  // waiting page.
  SlotCount.store(1, std::memory_order_relaxed);
  SlotVariable.store(nullptr, std::memory_order_relaxed);
  SlotState.store(SlotEmpty, std::memory_order_release);
}

// The difference of two 8-bit addresses always fits in an int.
int CompareSetsByAddress(const TModuleSet& a, const TModuleSet& b) { return a.GetAddress() - b.GetAddress(); }
