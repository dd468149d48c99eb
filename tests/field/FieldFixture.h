#pragma once
// End-to-end field tests: a project container, the sample catalogue and the English texts
// installed as the process-wide ones, and a simulated installation served on a
// pseudo-terminal that the field jobs and the variables loop open by its path. Waits run on a
// fake clock whose sleeps advance it at once, so the 600 ms gaps after failures and the loop's
// pauses cost no time.
#include "common/ProcessWide.h"
#include "field/Module.h"
#include "field/ModuleSets.h"
#include "field/comm/ModbusClient.h"
#include "shellcore/UiTextHandler.h"
#include "tests/field/SampleCatalogue.h"
#include "tests/support/CommLogFixture.h"
#include "tests/support/FakeClock.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class TFieldTest : public TCommLogTest {
protected:
  void TearDown() override;

  // Serves the installation on a new pseudo-terminal; call once the test has built it.
  void Serve(fieldsim::TSimInstallation installation);
  const std::string& Port() const { return Front->SlavePath(); }
  // Reads or changes the simulated installation while the front may be answering.
  template <typename F>
  auto WithInstallation(F f) {
    auto lock = Simulator.Lock();
    return f(Sim->Installation());
  }
  // The request PDUs the simulator received for a unit address, oldest first.
  std::vector<fieldsim::TBytes> RequestPdus(uint8_t unit) const;
  // The request PDUs to the interface at 248, each cut to its first `length` bytes.
  std::vector<fieldsim::TBytes> InterfaceRequests(size_t length = 2) const;

  TFakeClock Clock{false};
  TClockGuard ClockInstalled{Clock};
  TSampleCatalogue Catalogue;
  TUiTextHandler Texts{"/nonexistent"};
  TProcessWideGuard<TUiTextHandler> TextsInstalled{Texts};
  fieldsim::TSimulator Simulator;
  std::unique_ptr<fieldsim::TSimInterface> Sim;
  std::unique_ptr<fieldsim::TPtyFront> Front;
  // Destroyed first: its variables loop stops before the link goes away.
  TModuleSets Project;
  TProcessWideGuard<TModuleSets> ProjectInstalled{Project};
};

// The same with a project and an installation built side by side: each module of the project
// gets, unless told otherwise, a simulated device with every register of its type.
class TFieldProjectTest : public TFieldTest {
protected:
  TFieldProjectTest();

  // A module of the set at the address (made, named "Set <address>", when there is none).
  TModule* Add(uint8_t address, uint32_t objectCode, uint64_t id, bool simulated = true, bool withOptional = true);
  // The module's variable of that name; fails the test when the module lacks it.
  TVariable& Variable(TModule* module, const char* name);
  void ServeInstallation() { Serve(Installation); }

  fieldsim::TSimInstallation Installation;
};

} // namespace testsupport
