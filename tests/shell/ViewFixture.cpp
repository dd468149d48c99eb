#include "tests/shell/ViewFixture.h"

#include "field/ModuleModels.h"
#include "field/ModuleSets.h"
#include "shellcore/GlobalRecords.h"
#include "shell/Main.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace fs = std::filesystem;

TViewFixture::TViewFixture() {
  const std::string catalogue = ReadFileBytes(fs::path(OVRA_TEST_SOURCE_DIR) / ".." / "resources" / "ModuleModels.txt");
  ModuleModels().LoadFromText(catalogue);
  // The page in the sample style, as the program shows it.
  qApp->setStyleSheet(QString::fromStdString(ReadFileBytes(fs::path(OVRA_TEST_SOURCE_DIR) / ".." / "resources" / "OvraCfg.qss")));
}

TViewFixture::~TViewFixture() {
  ModuleSets().SetVariablesLoop(false, false, false, "auto");
  Front.reset();
  Live.reset();
  Interface.reset();
}

TModuleSet& TViewFixture::AddSet(uint8_t address, const std::string& name, std::initializer_list<uint32_t> objectCodes) {
  auto set = std::make_unique<TModuleSet>();
  set->SetAddress(address);
  set->SetName(name);
  TModuleSet& added = *ModuleSets().AddSet(std::move(set));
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

void TViewFixture::SetRead(TVariable& variable, double value) {
  if (variable.GetDefinition().Format == varformat::Real)
    variable.SetReal(value);
  else
    variable.SetInteger(static_cast<uint32_t>(static_cast<int64_t>(value)));
  variable.SetValid(true);
  variable.SetReadResult(commresult::Success);
}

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
  Live = std::make_unique<fieldsim::TLiveInstallation>(
      Simulator, *Interface,
      [](uint32_t objectCode) {
        const TModuleModel* model = ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode));
        return model ? model->Type : 0;
      },
      LiveClock);
  Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
  global::Preferences().ComPort = Front->SlavePath();
}

bool TViewFixture::WaitFor(const std::function<bool()>& condition, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<uint16_t> TViewFixture::ReadAddresses(uint8_t unit, uint8_t functionCode) const {
  std::vector<uint16_t> addresses;
  for (const fieldsim::TBytes& frame : Simulator.Requests())
    if (frame.size() >= 6 && frame[0] == unit && frame[1] == functionCode)
      addresses.push_back(static_cast<uint16_t>(frame[2] << 8 | frame[3]));
  return addresses;
}

std::vector<std::pair<uint16_t, bool>> TViewFixture::CoilWrites(uint8_t unit) const {
  std::vector<std::pair<uint16_t, bool>> writes;
  for (const fieldsim::TBytes& frame : Simulator.Requests())
    if (frame.size() >= 6 && frame[0] == unit && frame[1] == 5)
      writes.emplace_back(static_cast<uint16_t>(frame[2] << 8 | frame[3]), frame[4] == 0xFF);
  return writes;
}

void TViewFixture::SavePicture(const std::string& name) {
  const fs::path artefacts = OVRA_TEST_ARTEFACT_DIR;
  fs::create_directories(artefacts);
  QApplication::processEvents();
  const QImage picture = View.grab().toImage();
  if (!picture.save(QString::fromStdString((artefacts / ("view-" + name + ".png")).string())))
    throw std::runtime_error("the picture could not be saved");
}

} // namespace testsupport
