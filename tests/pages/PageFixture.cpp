#include "tests/pages/PageFixture.h"

#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/comm/CommLog.h"
#include "shellcore/GlobalRecords.h"
#include "shell/Main.h"
#include "shell/MessageBox.h"
#include "tests/support/ProjectValues.h"
#include "tools/fieldsim/ModelMaps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace testsupport {

TPageTest::TPageTest() {
  CommLogReset();
  CommLogConfigure(LogDir.Path().string(), /*noBufLog=*/true);
  std::ifstream in(OVRA_TEST_SOURCE_DIR "/../resources/ModuleModels.txt");
  std::stringstream text;
  text << in.rdbuf();
  ModuleModels().LoadFromText(text.str());
  Installation.Interface.ObjectCode = 0x4001;
  Installation.Interface.Id = 0x100;
  ResetMessageBoxes();
  MainForm().ShowHomePage();
}

void TPageTest::ResetMessageBoxes() {
  TMessageBox::ResetScript();
  TMessageBox::SetUnattendedRecorder([this](const TShownMessage& message) { Unanswered.push_back(message.Text); });
}

TPageTest::~TPageTest() {
  // The loop stops before the link goes away.
  ModuleSets().SetVariablesLoop(false, false, false, "");
  Front.reset();
  Live.reset();
  Sim.reset();
  CommLogReset();
}

TModuleSet* TPageTest::AddSet(uint8_t address, const std::string& name, const std::vector<uint32_t>& objectCodes) {
  auto created = std::make_unique<TModuleSet>();
  created->SetAddress(address);
  created->SetName(name);
  TModuleSet* set = ModuleSets().AddSet(std::move(created));
  uint64_t id = static_cast<uint64_t>(address) << 8;
  for (uint32_t objectCode : objectCodes) {
    const TModuleModel* model = ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode));
    EXPECT_NE(model, nullptr) << std::hex << objectCode;
    auto module = std::make_unique<TModule>();
    module->SetModel(model, false);
    module->Id = ++id;
    set->AddModule(std::move(module));
    fieldsim::TSimModule device;
    device.ObjectCode = objectCode;
    device.Id = id;
    device.Address = address;
    fieldsim::AddModelRegisters(device.Map, model ? model->Type : 0, true);
    Installation.Modules.push_back(device);
  }
  return set;
}

void TPageTest::Serve() { Serve(false); }

void TPageTest::ServeLive() { Serve(true); }

void TPageTest::Serve(bool live) {
  Installation.Interface.StoresGroupNames = true;
  ModuleSets().GroupNamesHolder = 0;
  Sim = std::make_unique<fieldsim::TSimInterface>(Simulator, Installation);
  if (live)
    Live = std::make_unique<fieldsim::TLiveInstallation>(Simulator, *Sim, CatalogueModelType, LiveClock);
  Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
  global::Preferences().ComPort = Front->SlavePath();
}

std::string TPageTest::ClickForMessage(QPushButton* button) {
  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrOk);
  Click(button);
  const auto& shown = TMessageBox::Shown();
  std::string text = shown.empty() ? "" : shown.back().Text;
  ResetMessageBoxes();
  return text;
}

std::filesystem::path TPageTest::ArtefactDir() {
  const std::filesystem::path dir = OVRA_TEST_ARTEFACT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

void TPageTest::LoadSampleResources() {
  InstallSampleResources();
  MainForm().LoadResourceLibrary();
  MainForm().ReadMachineSettings();
  MainForm().ReadUserPreferences();
}

} // namespace testsupport
