/*
 * Sets up view tests against a simulated field installation. Construction loads the sample module
 * catalogue, applies the sample style sheet and makes any unscripted message box a test failure.
 * AddSet builds module sets from catalogue object codes. StartInstallation mirrors every module of
 * every set into a simulator, creates the interface, live installation and pseudo-terminal front
 * in that order, and points the COM port preference at the front. The read and coil helpers query
 * that simulator, SavePicture stores a grab of View among the test artefacts, and the destructor
 * stops the variables loop and drops the three simulator objects in reverse order of creation.
 */
#include "tests/shell/ViewFixture.h"

#include "field/ModuleModels.h"
#include "field/ModuleSets.h"
#include "shellcore/GlobalRecords.h"
#include "shell/top/Main.h"
#include "shell/MessageBox.h"
#include "tests/support/ProjectValues.h"
#include "tests/support/SimRequests.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QImage>

#include <filesystem>
#include <stdexcept>

namespace testsupport {
namespace fs = std::filesystem;

// The catalogue has to be loaded before AddSet runs, because AddSet's lookup by object code throws
// for any model the catalogue lacks.
TViewFixture::TViewFixture() {
  const std::string catalogue = ReadFileBytes(fs::path(OVRA_TEST_SOURCE_DIR) / ".." / "resources" / "ModuleModels.txt");
  ModuleModels().LoadFromText(catalogue);
  // The page in the sample style, as the program shows it.
  qApp->setStyleSheet(QString::fromStdString(ReadFileBytes(fs::path(OVRA_TEST_SOURCE_DIR) / ".." / "resources" / "OvraCfg.qss")));
  // A box that no test scripted fails the test with its text instead of waiting for a person.
  TMessageBox::SetUnattendedRecorder(
      [](const TShownMessage& shown) { ADD_FAILURE() << "unscripted message box: " << shown.Text; });
}

TViewFixture::~TViewFixture() {
  ModuleSets().SetVariablesLoop(false, false, false, "auto");
  TMessageBox::SetUnattendedRecorder(nullptr);
  Front.reset();
  Live.reset();
  Interface.reset();
}

TModuleSet& TViewFixture::AddSet(uint8_t address, const std::string& name, std::initializer_list<uint32_t> objectCodes) {
  auto set = std::make_unique<TModuleSet>();
  set->SetAddress(address);
  set->SetName(name);
  TModuleSet& added = *ModuleSets().AddSet(std::move(set));
  // Ids start at address * 0x100 and are pre-incremented, so set 3 with two codes gets modules
  // 0x301 and 0x302. The set is already registered, so a throw for an unknown code leaves it there
  // with the modules added before it.
  uint64_t id = address * 0x100u;
  for (uint32_t objectCode : objectCodes) {
    auto module = std::make_unique<TModule>();
    const TModuleModel* model = ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode));
    if (!model)
      throw std::runtime_error("no sample model of that object code");
    module->SetModel(model, true);
    module->Id = ++id;
    added.AddModule(std::move(module));
  }
  return added;
}

TVariable& TViewFixture::Variable(const TModuleSet& set, const std::string& name) const {
  TVariable* variable = set.FindVariable(name);
  if (!variable)
    throw std::runtime_error("the set has no variable " + name);
  return *variable;
}

void TViewFixture::SetRead(TVariable& variable, double value) { testsupport::SetRead(variable, value); }

void TViewFixture::StartInstallation() {
  fieldsim::TSimInstallation installation;
  for (const auto& set : ModuleSets().GetSets()) {
    for (const auto& module : set->GetModules()) {
      fieldsim::TSimModule simulated;
      simulated.ObjectCode = static_cast<uint32_t>(module->GetObjectCode());
      simulated.Id = module->Id;
      simulated.Address = set->GetAddress();
      installation.Modules.push_back(simulated);
    }
  }
  StartInstallation(std::move(installation));
}

void TViewFixture::StartInstallation(fieldsim::TSimInstallation installation) {
  Interface = std::make_unique<fieldsim::TSimInterface>(Simulator, std::move(installation));
  Live = std::make_unique<fieldsim::TLiveInstallation>(Simulator, *Interface, CatalogueModelType, LiveClock);
  Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
  global::Preferences().ComPort = Front->SlavePath();
  // Only the first installation installs the loop clock, and later calls keep that one.
  if (!LoopClockInstalled)
    LoopClockInstalled.emplace(LoopClock);
}

std::vector<uint16_t> TViewFixture::ReadAddresses(uint8_t unit, uint8_t functionCode) const {
  return ReadAddressesOf(Simulator, unit, functionCode);
}

std::vector<std::pair<uint16_t, bool>> TViewFixture::CoilWrites(uint8_t unit) const { return CoilWritesOf(Simulator, unit); }

void TViewFixture::SavePicture(const std::string& name) {
  const fs::path artefacts = OVRA_TEST_ARTEFACT_DIR;
  fs::create_directories(artefacts);
  // Pending layouts and polish run first, so the grab shows the settled view.
  QApplication::processEvents();
  const QImage picture = View.grab().toImage();
  if (!picture.save(QString::fromStdString((artefacts / ("view-" + name + ".png")).string())))
    throw std::runtime_error("the picture could not be saved");
}

} // namespace testsupport
