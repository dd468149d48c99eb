// The module list page's writes: pre-addressing of fresh devices before the advanced table,
// and the two Continue buttons, which import the structure, export the project or read the
// live values once, as the page's mode says, and go on to the module sets page; what failed
// on the way is then listed in one message with the results.
#include "pages/commissioning/ModList.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "platform/Clock.h"
#include "shell/BlockingJob.h"
#include "shell/NumberInput.h"
#include "shellcore/GlobalRecords.h"
#include "shell/ResultBox.h"
#include "shell/Navigator.h"
#include "shellcore/UiText.h"

#include <QPushButton>

#include <string>
#include <vector>

namespace {

// The highest address a device may be given.
constexpr uint8_t HighestAddress = 247;
// The view mask that makes one pass of the variables loop read every module.
constexpr uint32_t ReadAllViewMask = 256;
// The devices store a pre-assigned address before they answer at it.
constexpr uint32_t PreaddressSettleMs = 1000;

std::string Port() { return global::Preferences().ComPort; }

// What failed during Continue, one line each with its result, for the one message shown
// after the page has gone on.
class TContinueFailures {
public:
  // A field job's line when its result is not 0.
  void Job(const TUiText& text, TFieldJobResult result) {
    if (result != 0)
      Lines.push_back(FormatResultText(text, result));
  }
  // The read pass's line when modules did not answer or the pass did not end.
  void Pass(const TModuleListForm::TPassOutcome& pass) {
    if (!pass.Ended)
      Lines.push_back(GetUiText({"USB import", "ContinueValuesUnfinished",
                                 "Values: the reading of the modules did not end in time."}));
    else if (pass.FailedModules > 0)
      Lines.push_back(FormatUiText({"USB import", "ContinueValuesFailed", "Values: %d modules did not answer."},
                                   pass.FailedModules));
  }
  void Show() const {
    if (Lines.empty())
      return;
    std::string list;
    for (const std::string& line : Lines)
      list += "\n" + line;
    Navigator().ErrorBox({"USB import", "ContinueErrors", "Not everything could be done with the installation:%s"}, list);
  }

private:
  std::vector<std::string> Lines;
};

// Whether a device of the structure has the address now or is to get it.
bool AddressTaken(const std::vector<TFieldStructureEntry>& entries, uint32_t address) {
  for (const TFieldStructureEntry& entry : entries)
    if (entry.Address == address || entry.NewAddress == address)
      return true;
  return false;
}

} // namespace

int TModuleListForm::PreaddressFreshModules() {
  std::vector<TFieldStructureEntry>& entries = FieldStructure.Entries;
  if (entries.empty())
    return NothingPreaddressed;
  std::vector<size_t> fresh;
  if (entries[0].Address == FreshAddress) {
    entries[0].NewAddress = FreshInterfaceAddress;
    fresh.push_back(0);
  }
  // Candidates run from 1 up, carried from one fresh module to the next; an address that a
  // device (the interface included) has or is to get is skipped.
  uint32_t candidate = 1;
  bool exhausted = false;
  for (size_t j = 1; j < entries.size() && !exhausted; ++j) {
    if (entries[j].Address != FreshAddress)
      continue;
    while (candidate <= HighestAddress && AddressTaken(entries, candidate))
      ++candidate;
    exhausted = candidate > HighestAddress;
    if (!exhausted) {
      entries[j].NewAddress = static_cast<uint8_t>(candidate);
      fresh.push_back(j);
    }
  }
  if (exhausted) {
    for (size_t j : fresh)
      entries[j].NewAddress = entries[j].Address;
    Navigator().ErrorBox({"USB import", "NoFreeAddress",
                         "No free address is left for the fresh modules: nothing has been written.\nRemove "
                         "modules or give them addresses and press “Refresh”."});
    return NothingPreaddressed;
  }
  if (fresh.empty())
    return NothingPreaddressed;
  const std::string port = Port();
  return static_cast<int>(RunBlocking([&] {
    const TFieldJobResult result = ModuleSets().AssignAddresses(FieldStructure, true, port);
    platform::SleepMs(PreaddressSettleMs);
    return result;
  }));
}

TFieldJobResult TModuleListForm::ReadFieldLinks() {
  FieldLinks = TFieldLinkTable();
  const std::string port = Port();
  return RunBlocking([&] { return ModuleSets().GetFieldLinks(FieldLinks, port); });
}

TModuleListForm::TPassOutcome TModuleListForm::RunOneLoopPass(const std::string& port) {
  TModuleSets& project = ModuleSets();
  project.SetViewMask(nullptr, ReadAllViewMask);
  project.SetVariablesLoop(true, true, true, port);
  TPassOutcome outcome;
  outcome.Ended = RunBlocking([&] { return project.WaitForFirstPass(); });
  project.SetVariablesLoop(false, false, false, "auto");
  for (const auto& set : project.GetSets())
    for (const auto& module : set->GetModules())
      outcome.FailedModules += module->GetCommStatus() == commstate::Failed ? 1 : 0;
  return outcome;
}

void TModuleListForm::UsbImportContinueButtonClick(QObject* sender) {
  const TBusyAction busy(StatusLine(), Mode == ModeOnlineExport
                                           ? UiQString({"USB import", "BusyExporting", "Writing the project to the installation…"})
                                       : Mode == ModeOnlineNoExport
                                           ? UiQString({"USB import", "BusyReadingValues", "Reading the modules’ values…"})
                                           : UiQString({"USB import", "BusyImporting", "Taking over the installation…"}));
  TModuleSets& project = ModuleSets();
  const std::string port = Port();
  const bool addressingTab = sender == UsbAddressingContinueButton;
  // Every job runs whatever the one before gave; what failed is told once, on the next page.
  TContinueFailures failures;
  switch (Mode) {
  case ModeOnlineExport:
    failures.Job({"USB import", "ContinueExportFailed", "Export of the project: error %04X-%04X."},
                 RunBlocking([&] { return project.ExportToField(FieldStructure, port); }));
    break;
  case ModeOnlineNoExport:
    failures.Pass(RunOneLoopPass(port));
    break;
  default: {
    failures.Job({"USB import", "ContinueSwitchesFailed", "Configuration switches: error %04X-%04X."},
                 RunBlocking([&] { return project.AssignDipSwitches(FieldStructure, port); }));
    // Replacing the sets removes every link first, none being left naming a module that went;
    // those the program wrote and the link table does not bring back come over by their
    // modules' ids.
    project.ImportFieldStructure(FieldStructure, !addressingTab);
    if (project.FindGroupNamesHolder())
      failures.Job({"USB import", "ContinueGroupNamesFailed", "Group names: error %04X-%04X."},
                   RunBlocking([&] { return project.ReadGroupNames(); }));
    failures.Pass(RunOneLoopPass(port));
    const TFieldJobResult links = ReadFieldLinks();
    if (links == 0)
      project.ImportFieldLinks(FieldLinks);
    failures.Job({"USB import", "ContinueLinksFailed", "Links: error %04X-%04X."}, links);
    break;
  }
  }
  project.AdvancedAddressing = addressingTab;
  Navigator().Pages().ShowModuleSetsPage(true);
  failures.Show();
}

void TModuleListForm::UsbAddressingContinueButtonClick(QObject* /*sender*/) {
  // An address limited to the range is another device: it is written at the second press.
  if (!LimitedNumbersConfirmed(UsbAddressingTablePanel, [](const TUiTextWriter& ask) {
        Navigator().ShowMessageBox(mtInformation, mbOK, ToStdString(ask()));
      }))
    return;
  // Confirmed: the hint line no longer holds the limit against them.
  AddressBoxesAllowContinue();
  const TBusyAction busy(StatusLine(), UiQString({"USB import", "BusyAddressing", "Writing the addresses…"}));
  const std::string port = Port();
  TFieldJobResult switches = 0, addresses = 0;
  RunBlocking([&] {
    switches = ModuleSets().AssignDipSwitches(FieldStructure, port);
    addresses = ModuleSets().AssignAddresses(FieldStructure, false, port);
  });
  if (switches == 0 && addresses == 0) {
    UsbImportContinueButtonClick(UsbAddressingContinueButton);
    return;
  }
  // The first job that failed tells what went wrong.
  ShowSetAddressError(switches != 0 ? switches : addresses);
}
