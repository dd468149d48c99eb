// The module list page's writes: pre-addressing of fresh devices before the advanced table,
// and the two Continue buttons, which import the structure, export the project or read the
// live values once, as the page's mode says, and go on to the module sets page.
#include "pages/commissioning/ModList.h"

#include "field/ModuleSets.h"
#include "pages/commissioning/ModSets.h"
#include "platform/Clock.h"
#include "shell/BlockingJob.h"
#include "shellcore/GlobalRecords.h"
#include "shell/Main.h"

#include <QPushButton>

namespace {

// The highest address a device may be given.
constexpr uint8_t HighestAddress = 247;
// The view mask that makes one pass of the variables loop read every module.
constexpr uint32_t ReadAllViewMask = 256;
// The devices store a pre-assigned address before they answer at it.
constexpr uint32_t PreaddressSettleMs = 1000;

std::string Port() { return global::Preferences().ComPort; }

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
    MainForm().ErrorBox({"USB import", "NoFreeAddress",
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

void TModuleListForm::RunOneLoopPass(const std::string& port) {
  TModuleSets& project = ModuleSets();
  project.SetViewMask(nullptr, ReadAllViewMask);
  project.SetVariablesLoop(true, true, true, port);
  RunBlocking([&] {
    while (project.IsFirstPass())
      platform::SleepMs(1);
  });
  project.SetVariablesLoop(false, false, false, "auto");
}

void TModuleListForm::UsbImportContinueButtonClick(QObject* sender) {
  TModuleSets& project = ModuleSets();
  const std::string port = Port();
  const bool addressingTab = sender == UsbAddressingContinueButton;
  // Apart from the link read, the jobs' results are in the communication log only.
  switch (Mode) {
  case ModeOnlineExport:
    RunBlocking([&] { return project.ExportToField(FieldStructure, port); });
    break;
  case ModeOnlineNoExport:
    RunOneLoopPass(port);
    break;
  default:
    RunBlocking([&] { return project.AssignDipSwitches(FieldStructure, port); });
    // Replacing the sets removes every link first: none is left naming a module that went.
    project.ImportFieldStructure(FieldStructure, !addressingTab);
    if (project.FindGroupNamesHolder())
      RunBlocking([&] { return project.ReadGroupNames(); });
    RunOneLoopPass(port);
    if (ReadFieldLinks() == 0)
      project.ImportFieldLinks(FieldLinks);
    break;
  }
  project.AdvancedAddressing = addressingTab;
  ModuleSetsForm().Prepare(true);
  MainForm().ShowPage(ModuleSetsForm().Scene());
}

void TModuleListForm::UsbAddressingContinueButtonClick(QObject* /*sender*/) {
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
