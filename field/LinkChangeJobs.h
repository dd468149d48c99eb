#pragma once
// Saving and removing a link, each as one job: the plan of the modules' writes
// (field/LinkStorage.h), the writes, the interface's programming, and the project's record.
//
// A save writes the link into its two modules, records it in the project and, for a new link
// online, programs the interface to pair the modules. A removal takes the link out of its
// modules (the action module first, so that no module follows a trigger that no longer drives
// it), unpairs the modules and deletes the record. Either stops at the first step the field
// does not take and says what the field holds then (TLinkFieldState): a failed save records
// nothing new and programs nothing (but a new link whose modules took part of it is listed,
// marked, so that nothing the program wrote is lost, and so is an edit that moved the link to
// another trigger entity or action: the link is then the one the user saved, holding beside it
// the positions it was to give back); a failed removal keeps the record. A link
// the modules hold only part of is marked so (TModulesLink::NotWhole), and one the interface
// does not pair so (TModulesLink::Unpaired), until a save or a removal completes; a job that
// stopped part-way also notes it (TModulesLink::Stopped), so that no read-back takes the mark
// away before then.
//
// Online the writes go through the variables loop's hand-over slot: the job starts the loop
// when it does not run, and leaves it as it found it. The interface's programming opens the
// port itself, so the loop is stopped around it and started again in read-once mode. The loop
// is started and stopped on the calling thread, which owns it; the field's work between runs
// through `run`, the caller's way of waiting for a field job (a page's blocking job, which keeps
// its window painting; a direct call elsewhere). The record changes on the calling thread,
// once the field's work is over. Offline only the project changes, and nothing fails.
#include "field/FieldJobResult.h"
#include "field/LinkStorage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TModule;
class TModuleSets;
struct TModulesLink;

using TBlockingRunner = std::function<void(const std::function<void()>&)>;

// What the field holds once a link job ended.
enum class TLinkFieldState : uint8_t {
  Done,           // the job completed
  Unchanged,      // it stopped before anything of the link changed in the modules
  Partly,         // the modules took part of the writes: the link does not work as recorded
  InterfaceUndone // the modules took every write; the interface's programming failed
};

struct TLinkJobOutcome {
  TLinkFieldState State = TLinkFieldState::Done;
  // The failed step: the modules' writes as step 1 with the communication result of the write
  // not taken; the interface's programming as LINK MODULES reports it. 0 when done.
  TFieldJobResult Result = 0;
  // A save that writes nothing: a register it would write is another link's, or may be.
  TSaveRefusal Refusal;
  // A save that writes nothing: the user did not confirm it over load shedding.
  bool Declined = false;
  // The module whose write was not taken (the modules' writes failed), and whether it did not
  // answer that write (it may have taken it) rather than refuse it.
  const TModule* FailedModule = nullptr;
  bool FailedUnanswered = false;
  // Partly only because that write went unanswered: no write the modules answered changed
  // anything, so they may still hold all they held before.
  bool MaybeUnchanged = false;
  // The interface's programming (or unlink) failed for want of an answer (it may have carried
  // it out), rather than by a refusal or a port that did not open.
  bool InterfaceUnanswered = false;
  // A removal that did nothing: the interface pairs modules that the project does not hold
  // (a project imported from a file holds no module ids), so it can name neither the modules
  // to clear nor the pair to unlink.
  bool ModulesMissing = false;
  // The outputs module whose load-shedding output the save emptied or took before it stopped:
  // that output no longer follows the meter's event.
  const TModule* LoadSheddingEndedOn = nullptr;
  // The project now lists the link as the user saved it, marked: a new link whose modules took
  // part of it (also unpaired), or an edit that moved the link to another trigger entity or
  // action and stopped once the modules took part of it.
  bool KeptMarked = false;

  bool Completed() const { return State == TLinkFieldState::Done && !Refusal.Refused() && !Declined; }
  // A save: the project holds the link as saved (the interface's programming may have failed).
  bool Recorded() const { return Completed() || State == TLinkFieldState::InterfaceUndone; }
};

// A save of the settings into a link.
struct TLinkSave {
  TLinkSettings Settings;
  // The project's link, or a new one: `NewLink` holds it until the project takes it, once the
  // modules took the link; it stays the caller's otherwise.
  TModulesLink* Link = nullptr;
  std::unique_ptr<TModulesLink>* NewLink = nullptr;
  // Pairs the modules in the interface once written (a new link online); a link the interface
  // does not pair yet (TModulesLink::Unpaired) is paired online whatever this says.
  bool Program = false;
  std::string Port;
  // Asked when the save meets load shedding (linkowners::SaveMeetsLoadShedding); false ends the
  // save before anything is written.
  std::function<bool()> ConfirmOverLoadShedding;
};

TLinkJobOutcome SaveModulesLink(TModuleSets& project, TLinkSave& save, const TBlockingRunner& run);

// Clears the link out of its modules and the interface's link table (online) and deletes the
// record once both are done; offline deletes the record. Online, a link the interface pairs
// whose modules the project lacks is not touched (TLinkJobOutcome::ModulesMissing): an unlink
// never goes out without both modules.
TLinkJobOutcome RemoveModulesLink(TModuleSets& project, TModulesLink& link, bool online, const std::string& port,
                                  const TBlockingRunner& run);
