#include "tools/fieldsim/Installation.h"

namespace fieldsim {
namespace {

void AppendRecord(TBytes& table, const TSimDevice& device) {
  table.push_back(device.ConfigCode);
  table.push_back(device.RotaryAddress);
  table.push_back(device.Address);
  if (device.ObjectCode > 0xFFFF) {
    table.push_back(2);
    AppendWord(table, static_cast<uint16_t>(device.ObjectCode >> 16));
  } else {
    table.push_back(1);
  }
  AppendWord(table, static_cast<uint16_t>(device.ObjectCode));
  size_t textWords = (device.Text.size() + 1) / 2;
  table.push_back(static_cast<uint8_t>(textWords));
  table.insert(table.end(), device.Text.begin(), device.Text.end());
  if (device.Text.size() % 2)
    table.push_back(0);
  table.push_back(4);
  AppendId(table, device.Id);
}

} // namespace

TSimInterfaceDevice::TSimInterfaceDevice() {
  Map.HoldingRegisters[144] = 0x1904; // 2025-04
  Map.HoldingRegisters[145] = 0x1909; // 25th, 09 h
  Map.HoldingRegisters[146] = 0x1F00; // 31 min 00 s
  for (uint16_t r = 0; r < 100; ++r)
    Map.InputRegisters[static_cast<uint16_t>(0x2500 + r)] = 0;
}

TSimModule* TSimInstallation::FindModule(uint8_t group, uint16_t objectCode) {
  for (TSimModule& module : Modules)
    if (module.Address == group && static_cast<uint16_t>(module.ObjectCode) == objectCode)
      return &module;
  return nullptr;
}

TSimModule* TSimInstallation::FindModuleById(uint64_t id) {
  for (TSimModule& module : Modules)
    if (module.Id == id)
      return &module;
  return nullptr;
}

TBytes EncodeConfigurationTable(const TSimInstallation& installation) {
  TBytes table;
  AppendRecord(table, installation.Interface);
  for (const TSimModule& module : installation.Modules)
    AppendRecord(table, module);
  return table;
}

TBytes EncodeLinkTable(const TSimInstallation& installation) {
  TBytes table;
  for (const TSimLink& link : installation.Interface.Links) {
    AppendId(table, link.Id1);
    AppendId(table, link.Id2);
  }
  return table;
}

TSimInstallation SampleInstallation() {
  TSimInstallation installation;
  TSimInterfaceDevice& interface = installation.Interface;
  interface.ObjectCode = 0x4001;
  interface.Id = 0x0000'0000'0000'0100;
  interface.Text = "IF01";
  interface.StoresGroupNames = true;
  interface.GroupNames[1] = u"Main board";
  interface.GroupNames[2] = u"Display";
  interface.Versions = {{1, Version(1, 0, 0), Version(2, 1, 3), Version(1, 0, 2)}};

  // A universal module whose switches make it a generic input module.
  TSimModule state;
  state.ObjectCode = 0x4201;
  state.Id = 0x0000'0000'0001'0101;
  state.Address = 1;
  state.RotaryAddress = 1;
  state.Text = "US01";
  state.Versions = {{1, Version(1, 0, 0), Version(1, 4, 0), Version(1, 0, 0)}};
  for (uint16_t r = 0; r < 3; ++r)
    state.Map.DiscreteInputs[static_cast<uint16_t>(0x1000 + r)] = false;
  for (uint16_t r = 0; r < 9; ++r)
    state.Map.HoldingRegisters[static_cast<uint16_t>(0x1000 + r)] = r;

  // A universal module configured by software as a generic command module.
  TSimModule command;
  command.ObjectCode = 0x420A;
  command.Id = 0x0000'0000'0001'0102;
  command.Address = 1;
  command.ConfigCode = 2;
  command.SwitchState = 0;
  command.Text = "UC01";
  command.Versions = {{1, Version(1, 0, 0), Version(1, 1, 0), Version(1, 0, 0)}};
  for (uint16_t r = 0; r < 2; ++r)
    command.Map.Coils[static_cast<uint16_t>(0x1100 + r)] = false;
  for (uint16_t r = 0; r < 10; ++r)
    command.Map.HoldingRegisters[static_cast<uint16_t>(0x1100 + r)] = 0;

  TSimModule display;
  display.ObjectCode = 0x4003;
  display.Id = 0x0000'0000'0002'0101;
  display.Address = 2;
  display.Text = "DS01";
  display.Versions = {{1, Version(1, 0, 0), Version(3, 0, 1), Version(1, 0, 0)},
                      {2, Version(1, 0, 0), Version(1, 2, 0), Version(1, 0, 0)}};

  installation.Modules = {state, command, display};
  interface.Links = {{state.Id, command.Id}};
  return installation;
}

} // namespace fieldsim
