#include "tests/field/FieldFixture.h"

#include "field/ModuleSet.h"
#include "tools/fieldsim/ModelMaps.h"

#include <gtest/gtest.h>

namespace testsupport {

void TFieldTest::TearDown() {
  Project.SetVariablesLoop(false, false, false, "");
  Front.reset();
  Sim.reset();
  TCommLogTest::TearDown();
}

void TFieldTest::Serve(fieldsim::TSimInstallation installation) {
  Sim = std::make_unique<fieldsim::TSimInterface>(Simulator, std::move(installation));
  Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
}

std::vector<fieldsim::TBytes> TFieldTest::RequestPdus(uint8_t unit) const {
  std::vector<fieldsim::TBytes> pdus;
  for (const fieldsim::TBytes& frame : Simulator.Requests()) {
    uint8_t to = 0;
    fieldsim::TBytes pdu;
    if (fieldsim::SplitFrame(frame, to, pdu) && to == unit)
      pdus.push_back(pdu);
  }
  return pdus;
}

std::vector<fieldsim::TBytes> TFieldTest::InterfaceRequests(size_t length) const {
  std::vector<fieldsim::TBytes> requests;
  for (fieldsim::TBytes pdu : RequestPdus(TModbusClient::InterfaceUnit)) {
    if (pdu.size() > length)
      pdu.resize(length);
    requests.push_back(pdu);
  }
  return requests;
}

TFieldProjectTest::TFieldProjectTest() {
  Installation.Interface.ObjectCode = models::Interface;
  Installation.Interface.Id = 0x100;
}

TModule* TFieldProjectTest::Add(uint8_t address, uint32_t objectCode, uint64_t id, bool simulated,
                                bool withOptional) {
  TModuleSet* set = Project.FindSetByAddress(address);
  if (!set) {
    auto created = std::make_unique<TModuleSet>();
    created->SetAddress(address);
    created->SetName("Set " + std::to_string(address));
    set = Project.AddSet(std::move(created));
  }
  auto module = std::make_unique<TModule>();
  module->SetModel(Catalogue.Model(objectCode), false);
  module->Id = id;
  if (simulated) {
    fieldsim::TSimModule device;
    device.ObjectCode = objectCode;
    device.Id = id;
    device.Address = address;
    fieldsim::AddModelRegisters(device.Map, Catalogue.Type(objectCode), withOptional);
    Installation.Modules.push_back(device);
  }
  return set->AddModule(std::move(module));
}

TVariable& TFieldProjectTest::Variable(TModule* module, const char* name) {
  TVariable* variable = module->FindVariable(name);
  EXPECT_NE(variable, nullptr) << name;
  return *variable;
}

} // namespace testsupport
