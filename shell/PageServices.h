#pragma once
// What a page asks of the other pages and dialogs: show a page (prepared as it must be first),
// run a dialog, or run an operation of another page's unit. Pages reach it through
// Navigator().Pages(), so that no page includes another page or the main window; the program
// fills it when it builds its forms (shell/top/AppForms.cpp). Every operation is a typed member, so
// the compiler checks each name and signature at every call and at the one place that fills them.
#include "field/FieldJobResult.h"
#include "field/FirmwareToUpgrade.h"

#include <cstdint>
#include <vector>

class TModuleSet;
class TModulesLink;
struct TFieldStructureEntry;

class IPageServices {
public:
  IPageServices() = default;
  virtual ~IPageServices() = default;
  IPageServices(const IPageServices&) = delete;
  IPageServices& operator=(const IPageServices&) = delete;

  // --- Pages, each shown after the preparation it needs.
  // The menu page as it was left (on the tab it shows).
  virtual void ReturnToMenuPage() = 0;
  // The module sets page prepared online or offline (after the module list's Continue).
  virtual void ShowModuleSetsPage(bool online) = 0;
  // The module sets page as it was left (the modules page's Back).
  virtual void ReturnToModuleSetsPage() = 0;
  // The modules page on this set.
  virtual void ShowModulesPage(TModuleSet* set, bool online) = 0;
  // The supervision list view, prepared from the project.
  virtual void ShowViewPage() = 0;
  // The links page, online or offline.
  virtual void ShowLinksPage(bool online) = 0;
  // The links page as it was left (the link configuration page's Back).
  virtual void ReturnToLinksPage() = 0;
  // The link configuration page on this link (null: a new link).
  virtual void ShowLinkConfigPage(TModulesLink* link, bool online) = 0;

  // --- Dialogs; each returns the dialog's modal result.
  virtual int ShowInterfaceAddressDialog() = 0;
  virtual int ShowProjectReportDialog() = 0;
  // Throws when the upgrade cannot be set up.
  virtual int RunFirmwareUpgrade(const std::vector<TFirmwareToUpgrade>& list) = 0;
  // Makes the firmware upgrade dialog ready ahead of its first show, from the event loop, a
  // step at a time (the form, then its window): a page calls it when it offers the upgrade.
  virtual void PrepareFirmwareUpgradeAhead() = 0;
  // The universal module's configuration dialog for this entry: whether the user accepted it.
  virtual bool ConfigureUniversalModule(TFieldStructureEntry& entry) = 0;

  // --- Operations of other pages' units.
  // After the interface address dialog's OK: whether the sets must follow the interface into
  // the decade of its new address.
  virtual bool MustReassignAddresses() = 0;
  // Moves the sets' addresses into the decade of this interface address.
  virtual bool ReassignSetAddresses(uint8_t interfaceAddress) = 0;
};
