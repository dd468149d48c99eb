#pragma once
// The supervision list view over a project of the sample catalogue's models and, for the tests
// that poll, a live simulated installation of the same modules on a pseudo-terminal, whose
// values move with a clock of the test's own.
#include "tests/support/ShellFixture.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "pages/automation/View.h"
#include "tests/support/FakeClock.h"
#include "tools/fieldsim/LiveValues.h"
#include "tools/fieldsim/PtyFront.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class TViewFixture : public TShellFixture {
protected:
  TViewFixture();
  ~TViewFixture() override;

  // A set of the project with modules of these object codes of the sample catalogue.
  TModuleSet& AddSet(uint8_t address, const std::string& name, std::initializer_list<uint32_t> objectCodes);
  TVariable& Variable(const TModuleSet& set, const std::string& name) const;
  // Gives a variable a value read successfully from the field.
  static void SetRead(TVariable& variable, double value);

  // Serves the project's modules, alive, on a pseudo-terminal and points the preferences' port
  // at it. The program then runs on LoopClock, whose sleeps really pass (faster): the loop and
  // the page wait for each other across a real link.
  void StartInstallation();
  // Serves the installation given instead.
  void StartInstallation(fieldsim::TSimInstallation installation);
  // Read requests (function 1 to 4) to a unit since the log was last cleared: their first
  // register or coil.
  std::vector<uint16_t> ReadAddresses(uint8_t unit, uint8_t functionCode) const;
  // Write requests of single coils: address and value.
  std::vector<std::pair<uint16_t, bool>> CoilWrites(uint8_t unit) const;

  // Saves a picture of the page into the test artefacts.
  void SavePicture(const std::string& name);

  TViewForm& View = ViewForm();
  TFakeClock LiveClock;
  fieldsim::TSimulator Simulator;
  std::unique_ptr<fieldsim::TSimInterface> Interface;
  std::unique_ptr<fieldsim::TLiveInstallation> Live;
  std::unique_ptr<fieldsim::TPtyFront> Front;
  TFakeClock LoopClock{false};
  std::optional<TClockGuard> LoopClockInstalled;
};

} // namespace testsupport
