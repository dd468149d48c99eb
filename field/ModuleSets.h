#pragma once
// The project container: the module sets behind the communication interface with their
// modules, the push-and-link automations between modules, the interface's address and model
// and the addressing scheme; and the state shared by the operations that talk to the
// installation: the current communication thread, the variables loop with its flags and its
// hand-over slot, the device that stores the group names and the preprogrammed ids.
//
// Locks: adding or removing sets and links takes the container's write lock, the finders and
// the walks of the lists its read lock; a set's own lock guards its modules. The container's
// lock is taken before a set's, never while a set's is held. The variables loop takes neither:
// while it runs the structure (sets, modules) cannot be changed.
#include "common/ProcessWide.h"
#include "field/FieldJobResult.h"
#include "field/RecursiveLock.h"
#include "field/comm/ModbusClient.h"
#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
}

class TCommThread;
struct TFieldLinkTable;
struct TFieldStructure;
struct TFieldVersionRecord;
class TModule;
class TModuleModel;
class TModuleSet;
class TVariable;
struct TModulesLink;

// The text the supervision pages show for a value that is not available; "-" at start, the
// list view sets its translation. Main thread only.
extern std::string MeasureNotAvailableText;

class TModuleSets {
public:
  using TSets = std::vector<std::unique_ptr<TModuleSet>>;
  using TLinks = std::vector<std::unique_ptr<TModulesLink>>;

  static constexpr uint8_t DefaultInterfaceAddress = 10;
  static constexpr uint8_t NoGroupNamesHolder = 255;

  TModuleSets();
  // Stops the variables loop, then destroys the sets with their modules, then the links.
  ~TModuleSets();
  TModuleSets(const TModuleSets&) = delete;
  TModuleSets& operator=(const TModuleSets&) = delete;

  // The project's plain fields, read and written on the main thread by the pages, the field
  // jobs' callers and the project file.
  bool Modified = false;       // changed since last loaded or saved
  bool LoadedFromFile = false; // loaded from a project file, not imported from the field
  // Read by the variables loop for the diagnostic-LED requests.
  std::atomic<uint8_t> InterfaceAddress{DefaultInterfaceAddress};
  const TModuleModel* InterfaceModel = nullptr;
  bool AdvancedAddressing = false; // addresses assigned by software, not by rotary switches
  // Whether the last read of the field's link table succeeded.
  std::atomic<bool> FieldLinksReadable{false};
  // Whether the project's links are the installation's: set by an import of the link table
  // that was read, cleared with the links (a new structure, a project file, a failed read).
  // Who owns a register that links and load shedding share is decided from it
  // (field/LinkOwners.h).
  bool LinksKnown = false;
  // Whether the project's values may hold the installation's links: set when its sets or their
  // values come from an installation (the import of a read structure, a start of the variables
  // loop, which reads them) and for a project file, which holds no links and cannot say where
  // its values came from. Cleared for a project built offline: the program starts with an
  // empty one, and a set added to a project that holds none (emptied, or imported without a
  // usable module) begins one. While the links are not known, such values may be an unlisted
  // link's, offline as online (linkowners::LinksKnown); a project built offline holds only
  // what its user set.
  bool MayHoldFieldLinks = false;
  // The device that stores the group names: NoGroupNamesHolder none, 0 the interface,
  // otherwise the address of the set that holds it; and that module's object code.
  uint8_t GroupNamesHolder = NoGroupNamesHolder;
  uint32_t GroupNamesObjectCode = 0;
  // Ids of the modules whose address the program preprogrammed.
  std::set<uint64_t> PreprogrammedIds;

  // The catalogue model of that object code, null when there is none.
  void SetInterfaceModel(int32_t objectCode);

  TRecursiveLock& GetLock() const { return Lock; }

  // Sets, in the order they were added; read under GetLock().
  const TSets& GetSets() const { return Sets; }
  // Takes ownership and sets modified; the first set of an empty project begins a project built
  // offline (MayHoldFieldLinks cleared). Refused with an error while the variables loop runs.
  TModuleSet* AddSet(std::unique_ptr<TModuleSet> set);
  // Gives the freeing notice and destroys a set of the project with its modules and their
  // links, and sets modified (also for a set that is not in the project, without the notice). Refused with an error while the variables loop runs.
  void DeleteSet(TModuleSet* set);
  // Empties the project before it is replaced by a project file or the field's structure:
  // gives the freeing notice, then deletes every link, then every set; the empty project holds
  // nothing of an installation (MayHoldFieldLinks cleared). The modified flag is left as it is.
  // Refused with an error while the variables loop runs.
  void DeleteAllSets();

  // The freeing notice: given once, on the main thread, before the project frees sets, modules
  // or links (the parts, a mask of TFreedPart), by every operation that does: the project
  // replaced (DeleteAllSets, ClearLinks), a set, a module or a link deleted. Whatever keeps a
  // part of those kinds forgets it then, since it may be one of them: the handler runs under the
  // project's write lock (and a set's, for a module) and only drops pointers. An empty function
  // stops it.
  enum TFreedPart : uint32_t { FreedSets = 1, FreedModules = 2, FreedLinks = 4 };
  static constexpr uint32_t FreedEverything = FreedSets | FreedModules | FreedLinks;
  void SetFreeingHandler(std::function<void(uint32_t parts)> handler) { FreeingHandler = std::move(handler); }
  // Gives the notice (TModuleSet::DeleteModule gives it for the project).
  void NoteFreeing(uint32_t parts) const;

  // The project file (field/ProjectFile.h). Appends the element "devices" with one item per
  // set to the document, then clears modified. A set whose name the project does not hold (a
  // stand-in) has an empty "name" element.
  void SaveToXml(pugi::xml_document& document);
  // Replaces every set (and with them the links) by the document's, with the interface
  // address and the addressing scheme its items carry; then not modified and loaded from a
  // file, its values possibly an installation's (MayHoldFieldLinks). The document is read into
  // sets of its own first, so on an error (FmtException) the
  // project is left exactly as it was. Refused with an error while the variables loop runs.
  // A set whose item has an empty "name" element, or none, holds no name: it gets
  // DefaultSetName as a stand-in (TModuleSet::SetStandInName).
  void LoadFromXml(const pugi::xml_document& document);

  // Finders, under the read lock: the first match in list order, null when none.
  TModuleSet* FindSetByName(std::string_view name) const;
  // Compares without regard to letter case.
  TModuleSet* FindSetByNameIgnoreCase(std::string_view name) const;
  TModuleSet* FindSetByAddress(uint8_t address) const;
  TModuleSet* GetSetByAddress(uint8_t address) const;
  TModule* FindModuleById(uint64_t id) const;

  // The address to propose for a new set.
  uint8_t NextFreeSetAddress() const;
  // "Group %u" for the address, or "Group %u (%u)" with the first number that makes the name
  // unique among the sets; translated. Not cut to the longest set name.
  std::string DefaultSetName(uint8_t address) const;

  // Gives every module of the set (every module when no set is given) the view mask, and
  // every other module 0.
  void SetViewMask(const TModuleSet* set, uint32_t mask);

  // Links, in the order they were added.
  const TLinks& GetLinks() const { return Links; }
  // Takes ownership, lists the link in its modules and sets modified.
  TModulesLink* AddLink(std::unique_ptr<TModulesLink> link);
  // Gives the freeing notice and destroys a link of the project, taking it out of its modules'
  // lists, and sets modified (also for a link that is not in the project, without the notice).
  void DeleteLink(TModulesLink* link);
  // Gives the freeing notice, then destroys every link and empties every module's list; the
  // project no longer knows the installation's links. The modified flag is left as it is.
  void ClearLinks();
  // Destroys every link that names the module.
  void DeleteLinksOfModule(const TModule* module);

  // The thread of the running field job or of the variables loop; null when none runs.
  TCommThread* GetCommThread() const { return CommThread.load(std::memory_order_acquire); }
  void SetCommThread(TCommThread* thread) { CommThread.store(thread, std::memory_order_release); }

  // The variables loop, started and stopped on the main thread. Its mode flags are written
  // before its thread starts.
  bool IsVariablesLoopRunning() const { return VariablesLoopThread != nullptr; }
  // Throws FmtException while the variables loop runs: it walks the sets, the modules and
  // their variables without a lock, so none of them may be added, deleted or rebuilt.
  void CheckStructureMayChange() const;
  // Ends an idle wait of the variables loop (nothing when none runs): called on the main
  // thread after anything that gives the loop work, a queued request, the hand-over slot, a
  // new view mask.
  void WakeVariablesLoop();
  // Makes a created and configured thread the variables loop's and starts it: the project's
  // values are then read from the installation (MayHoldFieldLinks set).
  void StartVariablesLoopThread(std::unique_ptr<TCommThread> thread);
  // Terminates the loop's thread, waits for its end, logs it and destroys it; nothing when no
  // loop runs.
  void StopVariablesLoop();
  bool IsReadOnceMode() const { return ReadOnceMode.load(); }
  bool IsResetReadOnceMarks() const { return ResetReadOnceMarks.load(); }
  // Set when the loop starts, cleared at the end of its first complete pass.
  bool IsFirstPass() const { return FirstPass.load(); }
  // The longest a page waits for the loop (to serve the hand-over slot or a set's request, or
  // to end its first pass): what one pass of the loop over every module takes on the wire
  // (each read group's request and reply at 38400 baud, the pause after it) plus
  // LoopWaitMarginMs for the page's own exchange and a retry or two. A loop that needs longer
  // is retrying a link that does not answer, and the page says so instead of waiting on. The
  // sets must not change meanwhile.
  static constexpr uint32_t LoopWaitMarginMs = 10000;
  uint32_t LoopWaitBoundMs() const;
  // Waits with 1 ms sleeps until the loop has ended its first pass; false when the bound
  // passed first.
  bool WaitForFirstPass() const;
  void SetFirstPass(bool firstPass) { FirstPass.store(firstPass); }
  // Sets the mode flags for the next start and marks its first pass.
  void SetVariablesLoopMode(bool readOnceMode, bool resetReadOnceMarks);

  // The link's state as the program knows it. Lost when an exchange could not reach the
  // installation (the port did not open or a write failed), or nothing answered while a
  // device that answered before, or the interface, was asked; found again with the next
  // answer of any device. Written by the variables loop and the field jobs, read by the pages.
  bool IsLinkLost() const { return LinkLost.load(); }
  // Losing the link also makes a recheck due.
  void SetLinkLost(bool lost) {
    if (lost)
      RecheckDue.store(true);
    LinkLost.store(lost);
  }
  // Set when the link was lost: the next pass of the variables loop that finds it holding
  // reads again every module that has exchanged anything, so that none keeps the loss's
  // failure on screen while it answers; that pass clears it.
  bool IsRecheckDue() const { return RecheckDue.load(); }
  void SetRecheckDue(bool due) { RecheckDue.store(due); }
  // A field job's or operation's result on the link, and whether any device answered one of
  // its exchanges (TModbusClient::HasHeardAnswer): a request that could not reach the
  // installation (commresult::IsLinkFailure) loses it, and so does a silence when nothing
  // answered at all; success or an answer finds it; any other failure changes nothing.
  void NoteLinkResult(TFieldJobResult result, bool heardAnswer);
  // The communication status a page shows for a module or set of status `status`: failed
  // while the link is lost, whatever the last exchange of the module was; nothing exchanged
  // yet stays so.
  int32_t ShownCommStatus(int32_t status) const;

  // The hand-over slot, page side: places the variable and the count of consecutive variables
  // of its module to write, waits with 1 ms sleeps until the loop has written them and emptied
  // the slot, and returns true; the result is then the variable's write state. False at once,
  // writing nothing, when no loop runs; false too when the loop has not taken the variable
  // within LoopWaitBoundMs (it is retrying a link that does not answer, or has stopped): the
  // page takes it back and the variable's write result is commresult::LoopTimeOut.
  bool HandToVariablesLoop(TVariable& variable, int32_t count);
  // Loop side: claiming the variable in the slot and its count (null when the slot is empty or
  // the page has taken its variable back), so that the page can no longer take it back while
  // it is written; and, after the write, emptying the slot, which releases the waiting page.
  TVariable* ClaimSlot(int32_t& count);
  void EmptySlot();

  // ---- The variables loop (VariablesLoop.cpp) ----
  // With start: stops a running loop, then starts one in periodic or read-once mode (only
  // variables never read successfully), optionally clearing the read-once marks in its first
  // pass, on the port (the preferences' setting, "auto" allowed). Without: stops the loop;
  // nothing when none runs, so it is safe to call at any time, also twice.
  void SetVariablesLoop(bool start, bool readOnceMode, bool resetReadOnceMarks, const std::string& port);
  // The loop thread's step: one pass over the sets; true when the thread was asked to
  // terminate during the pass.
  static bool VariablesLoopStep(TCommThread& thread, void* context);

  // ---- Field jobs (FieldJobs.h) ----
  // GET FIELD STRUCTURE: fills the structure from the interface's configuration table; on
  // failure the structure is left as it was.
  TFieldJobResult GetFieldStructure(TFieldStructure& structure, const std::string& port);
  // Writes the names of all sets, or of the given one, into the device that keeps the group
  // names, on the current communication thread's link; 0 at once when no holder is known. A
  // name the project holds is written as it is. A stand-in is never written over the field's
  // name: the name the field keeps is read in the same session and becomes the set's; where it
  // reads back empty the field keeps none, and the stand-in is written there (and held from
  // then on); one that cannot be read leaves both as they are.
  TFieldJobResult WriteGroupNames(TModuleSet* set);

  // ---- Addressing and configuration switches (AddressingJobs.cpp) ----
  // ASSIGN ADDRESSES: writes every changed new address, the interface's in its private level
  // and the modules' by id; records each assigned one in the structure and, in
  // preprogramming mode, in the preprogrammed ids.
  TFieldJobResult AssignAddresses(TFieldStructure& structure, bool preprogramming, const std::string& port);
  // ASSIGN DIP-SWITCHES: writes every changed new configuration code by id, 500 ms apart.
  TFieldJobResult AssignDipSwitches(TFieldStructure& structure, const std::string& port);
  // GET FIELD DIP-SWITCHES: reads whether the configuration switches of the modules that
  // have them leave the configuration to software; 0 at once, without a log line, when no
  // module has them. A module that does not answer is skipped.
  TFieldJobResult GetFieldDipSwitches(TFieldStructure& structure, const std::string& port);
  bool IsPreprogrammed(uint64_t id) const { return PreprogrammedIds.count(id) != 0; }

  // ---- Interface information, clock and versions (InterfaceJobs.cpp, VersionJobs.cpp) ----
  // GET INTERFACE INFO: replaces the structure by the interface alone, with its object code,
  // model and first component; on failure the structure is left as it was.
  TFieldJobResult GetInterfaceInfo(TFieldStructure& structure, const std::string& port);
  // GET INTERFACE RTC: sets the structure's clock offset in whole minutes, -1 when the clock
  // could not be read or holds no valid date.
  TFieldJobResult GetInterfaceRtc(TFieldStructure& structure, const std::string& port);
  // SET INTERFACE RTC, on the calling thread: the bare result of the write.
  TCommResult SetInterfaceRtc(const platform::TLocalTime& time, const std::string& port);
  // GET FIELD VERSIONS: the components of the interface and of every selectable module; a
  // module that does not answer keeps its records.
  TFieldJobResult GetFieldVersions(TFieldStructure& structure, const std::string& port);
  // GET MODULE VERSION: the components of one module into three records, zero when it does
  // not answer.
  TFieldJobResult GetModuleVersion(uint8_t groupAddress, uint16_t objectCode, TFieldVersionRecord* versions,
                                   const std::string& port);

  // ---- Group names, export, diagnostic LED and alarms ----
  // Finds the device that keeps the group names: the interface when its model has the
  // feature, else the first module that has it; true when there is one.
  bool FindGroupNamesHolder();
  // GET FIELD GROUP NAMES with the preferences' port when a holder is known, else 0.
  TFieldJobResult ReadGroupNames();
  // GET FIELD GROUP NAMES: a non-empty name read becomes the set's name; a set whose name
  // cannot be read keeps its own.
  TFieldJobResult GetFieldGroupNames(const std::string& port);
  // EXPORT TO FIELD: binds the project's modules to the structure's devices and writes their
  // settings. Every module is written; the result is the first failure, step-coded: steps 1
  // to 3 the group names' write, step 4 a module's settings with its failing write's result.
  TFieldJobResult ExportToField(TFieldStructure& structure, const std::string& port);
  // LIGHT DIAGNOSTIC LED, on the calling thread.
  TFieldJobResult LightDiagnosticLed(uint8_t groupAddress, uint16_t objectCode, bool on, const std::string& port);
  // GET FIELD ALARMS, on the calling thread: the interface's 100 alarm registers from 0x2500,
  // in host order; the buffer is left alone on failure.
  static constexpr size_t AlarmRegisterCount = 100;
  TFieldJobResult GetFieldAlarms(uint16_t* buffer, const std::string& port);

  // ---- Field links (LinkJobs.cpp) ----
  // GET FIELD LINKS: fills the table from the interface's link table and records whether it
  // could be read; on failure the table is left as it was.
  TFieldJobResult GetFieldLinks(TFieldLinkTable& table, const std::string& port);
  // Replaces the project's links by the table's, keeping those this program wrote that the
  // table does not pair and the marks of their stopped jobs (field/LinkCarry.h); the number of
  // records in the table.
  uint32_t ImportFieldLinks(const TFieldLinkTable& table);
  // LINK MODULES, on the calling thread. Modes: link, unlink, start push-and-link
  // programming (the levels stay open), end it. Linking or unlinking without both modules sends
  // nothing and fails at step 3 as for a module that is not there (exception 11).
  enum TLinkMode : int32_t { lmLink = 0, lmUnlink = 1, lmStartProgramming = 2, lmEndProgramming = 3 };
  TFieldJobResult LinkModules(const TModule* trigger, const TModule* action, int32_t mode, const std::string& port);
  // TEST LINK, on the calling thread: prepares both modules, then fires the trigger address.
  TFieldJobResult TestLink(const TModule* trigger, const TModule* action, uint16_t triggerAddress,
                           const std::string& port);

  // ---- Checks and import of a read structure (StructureChecks.cpp) ----
  // The prechecks: the number of entries that got a check code.
  int PrecheckStructureBasic(TFieldStructure& structure) const;
  int PrecheckStructureAdvanced(TFieldStructure& structure) const;
  // The full checks of a scheme: 0 nothing found, 1 an error or (with a list) a project
  // module without counterpart in the field, 2 warnings only. Such modules are appended to
  // the list, which does not own them.
  int CheckStructureBasic(TFieldStructure& structure, std::vector<TModule*>* unmatched) const;
  int CheckStructureAdvanced(TFieldStructure& structure, std::vector<TModule*>* unmatched) const;
  // Replaces the sets (and with them the links) by the structure's modules, one set per
  // address; with usableOnly only the entries without an error. Entries without a catalogue
  // model are left out. A link whose registers this program wrote and that a read of the link
  // table would not bring back as it stands (unpaired, or its job stopped part-way) comes over
  // to the new modules with the same ids; one whose module the import leaves out is dropped
  // (field/LinkCarry.h). The project is then modified, not loaded from a file, and the
  // installation's (MayHoldFieldLinks set).
  void ImportFieldStructure(const TFieldStructure& structure, bool usableOnly);

private:
  void DestroySet(std::unique_ptr<TModuleSet>& set);
  // ClearLinks without the notice.
  void DropLinks();

  TSets Sets;
  TLinks Links;
  mutable TRecursiveLock Lock;
  std::function<void(uint32_t parts)> FreeingHandler;

  std::atomic<TCommThread*> CommThread{nullptr};
  std::unique_ptr<TCommThread> VariablesLoopThread; // main thread only
  std::atomic<bool> ReadOnceMode{false};
  std::atomic<bool> ResetReadOnceMarks{false};
  std::atomic<bool> FirstPass{false};
  std::atomic<bool> LinkLost{false};
  std::atomic<bool> RecheckDue{false};
  // The slot: the variable and its count are stored before the state becomes SlotOffered
  // (release); the loop moves it to SlotClaimed and the page takes its variable back by moving
  // it to SlotEmpty, each by one compare-and-swap, so only one of them wins.
  enum : int32_t { SlotEmpty, SlotOffered, SlotClaimed };
  std::atomic<int32_t> SlotState{SlotEmpty};
  std::atomic<TVariable*> SlotVariable{nullptr};
  std::atomic<int32_t> SlotCount{0};
};

// The difference of the sets' addresses, to sort a list by address.
int CompareSetsByAddress(const TModuleSet& a, const TModuleSet& b);

// The process-wide project container, installed by the program entry (tests install their own).
inline TModuleSets& ModuleSets() { return TProcessWide<TModuleSets>::Get(); }
