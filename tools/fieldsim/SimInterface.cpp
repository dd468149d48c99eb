#include "tools/fieldsim/SimInterface.h"

#include "field/fwupgrade/BootProtocol.h"

#include <algorithm>

namespace fieldsim {
namespace {

// The protocol's numbers are written here again rather than taken from the client's headers,
// so that a wrong code in the client cannot pass against a simulator that shares it.
constexpr uint8_t FcService = 100;
constexpr uint8_t FcFactory = 102;
constexpr uint8_t FcConfiguration = 103;
constexpr uint8_t FcDiagnostic = 104;
constexpr uint8_t FcPrivate = 105;
constexpr uint8_t FcPowerbus = 107;

constexpr uint8_t SubEnter = 0;
constexpr uint8_t SubExit = 1;

constexpr size_t MaxGroupNameUnits = 16;
constexpr uint16_t ClockFirstRegister = 144;
constexpr uint16_t ClockLastRegister = 146;
// Most data words a page can carry in a 253-byte PDU behind its 6 header bytes.
constexpr size_t MaxPageWords = 123;
// Most components a version reply can carry in a 253-byte PDU.
constexpr size_t MaxComponents = 20;

// A request of a level: function code and sub-function as one key for a switch.
constexpr int Request(uint8_t functionCode, uint8_t subFunction) { return functionCode << 8 | subFunction; }

bool IsInterfaceLevel(uint8_t fc) {
  return fc == FcService || fc == FcConfiguration || fc == FcDiagnostic || fc == FcPrivate;
}

bool IsModuleLevel(uint8_t fc) {
  return fc == FcService || fc == FcFactory || fc == FcConfiguration || fc == FcDiagnostic || fc == FcPowerbus;
}

// Enters (sub-function 0, followed by the level's access code if it has one) or leaves
// (sub-function 1) a level; the reply echoes both bytes.
TBytes AnswerSession(TSimDevice& device, const TBytes& pdu, const std::string& accessCode) {
  uint8_t fc = pdu[0];
  if (pdu[1] == SubExit) {
    if (pdu.size() != 2)
      return ExceptionPdu(fc, IllegalValue);
    if (fc == FcService)
      device.OpenLevels.clear();
    else
      device.OpenLevels.erase(fc);
    return TBytes{fc, SubExit};
  }
  if (pdu.size() != 2 + accessCode.size() || !std::equal(accessCode.begin(), accessCode.end(), pdu.begin() + 2))
    return ExceptionPdu(fc, IllegalValue);
  if (fc != FcService && !device.OpenLevels.count(FcService))
    return ExceptionPdu(fc, TSimInterface::LevelNotOpen);
  if (!device.OpenLevels.insert(fc).second)
    return ExceptionPdu(fc, TSimInterface::AlreadyOpen);
  return TBytes{fc, SubEnter};
}

// 104, 5, word count, then three 32-bit values per component.
TBytes VersionsReply(const std::vector<TSimVersion>& versions) {
  size_t count = std::min(versions.size(), MaxComponents);
  TBytes reply{FcDiagnostic, 5, static_cast<uint8_t>(6 * count)};
  for (size_t i = 0; i < count; ++i) {
    const TSimVersion& version = versions[i];
    AppendLong(reply, static_cast<uint32_t>(version.PartId) << 24 | (version.FirstVersion & 0xFFFFFF));
    AppendLong(reply, version.FirmwareVersion & 0xFFFFFF);
    AppendLong(reply, version.BootVersion & 0xFFFFFF);
  }
  return reply;
}

// 103, 8, 0, group address -> 103, 8, word count n, 0, group address, n - 1 name words
// ending with a 0 word. A group without a name has the empty name.
TBytes ReadGroupName(const TSimDevice& device, const TBytes& pdu) {
  if (pdu.size() != 4 || pdu[2] != 0)
    return ExceptionPdu(pdu[0], IllegalValue);
  auto found = device.GroupNames.find(pdu[3]);
  std::u16string name = found != device.GroupNames.end() ? found->second : u"";
  TBytes reply{FcConfiguration, 8, static_cast<uint8_t>(name.size() + 2), 0, pdu[3]};
  for (char16_t unit : name)
    AppendWord(reply, unit);
  AppendWord(reply, 0);
  return reply;
}

// 103, 7, word count n, 0, group address, n - 2 name words, a 0 word -> 103, 7.
TBytes WriteGroupName(TSimDevice& device, const TBytes& pdu) {
  if (pdu.size() < 7 || pdu.size() != 2u * pdu[2] + 3 || pdu[3] != 0 || GetWord(pdu, pdu.size() - 2) != 0 ||
      pdu[2] - 2u > MaxGroupNameUnits)
    return ExceptionPdu(pdu[0], IllegalValue);
  std::u16string name;
  for (size_t i = 0; i + 2 < pdu[2]; ++i)
    name += static_cast<char16_t>(GetWord(pdu, 5 + 2 * i));
  device.GroupNames[pdu[4]] = name;
  return TBytes{FcConfiguration, 7};
}

// Writes a configuration code; a universal module takes the object code of the code, and
// refuses a code its kind does not allow.
bool Configure(TSimModule& module, uint8_t configCode) {
  if (module.Universal != TUniversalKind::None) {
    uint32_t objectCode = UniversalObjectCode(module.Universal, configCode);
    if (objectCode == 0)
      return false;
    module.ObjectCode = objectCode;
  }
  module.ConfigCode = configCode;
  return true;
}

} // namespace

TSimInterface::TSimInterface(TSimulator& simulator, TSimInstallation installation)
    : Simulator(simulator), Model(std::move(installation)) {
  Simulator.SetUnitResponder(this);
}

TSimInterface::~TSimInterface() { Simulator.SetUnitResponder(nullptr); }

bool TSimInterface::Answers(uint8_t unit) const {
  if (unit == InterfaceUnit || (unit == Model.Interface.Address && !Model.Interface.BrokenFirmware))
    return true;
  return std::any_of(Model.Modules.begin(), Model.Modules.end(),
                     [unit](const TSimModule& module) { return module.Address == unit && !module.Silent; });
}

std::optional<TBytes> TSimInterface::AnswerPdu(uint8_t unit, const TBytes& pdu) {
  if (unit == InterfaceUnit || (unit == Model.Interface.Address && !Model.Interface.BrokenFirmware))
    return AnswerInterface(pdu);
  return AnswerAtGroupAddress(unit, pdu);
}

std::optional<TBytes> TSimInterface::AnswerInterface(const TBytes& pdu) {
  TSimInterfaceDevice& device = Model.Interface;
  uint8_t fc = pdu[0];
  if (IsStandardFunction(fc)) {
    device.RunClock();
    std::optional<TBytes> reply = AnswerStandardRequest(device.Map, pdu);
    bool written = (fc == 6 || fc == 16) && reply && !reply->empty() && (*reply)[0] == fc;
    if (written && GetWord(pdu, 1) <= ClockLastRegister && GetWord(pdu, 1) + (fc == 6 ? 1 : GetWord(pdu, 3)) > ClockFirstRegister)
      device.ClockSetAt = std::chrono::steady_clock::now();
    return reply;
  }
  if (fc == RoutedFunction)
    return AnswerRouted(pdu);
  if (fc == bootprotocol::BootFunction)
    return BootLoader.Answer(Model, pdu);
  if (!IsInterfaceLevel(fc))
    return ExceptionPdu(fc, IllegalFunction);
  if (pdu.size() < 2)
    return ExceptionPdu(fc, IllegalValue);
  if (pdu[1] == SubEnter || pdu[1] == SubExit)
    return AnswerSession(device, pdu, fc == FcPrivate ? Model.PrivateAccessCode : "");
  if (!device.OpenLevels.count(fc))
    return ExceptionPdu(fc, LevelNotOpen);
  switch (Request(fc, pdu[1])) {
  case Request(FcDiagnostic, 3):
    return TBytes{fc, 3, 1, static_cast<uint8_t>(device.ObjectCode >> 8), static_cast<uint8_t>(device.ObjectCode)};
  case Request(FcDiagnostic, 5):
    return VersionsReply(device.Versions);
  case Request(FcDiagnostic, 41):
    if (!device.HasConfigurationTable || device.BrokenFirmware)
      break;
    return Page(device.ConfigurationTableOverride ? *device.ConfigurationTableOverride
                                                  : EncodeConfigurationTable(Model),
                pdu);
  case Request(FcDiagnostic, 48):
    if (!device.HasLinkTable || device.BrokenFirmware)
      break;
    return Page(device.LinkTableOverride ? *device.LinkTableOverride : EncodeLinkTable(Model), pdu);
  case Request(FcPrivate, 16):
    return AssignInterfaceAddress(pdu);
  case Request(FcConfiguration, 7):
    if (device.StoresGroupNames)
      return WriteGroupName(device, pdu);
    break;
  case Request(FcConfiguration, 8):
    if (device.StoresGroupNames)
      return ReadGroupName(device, pdu);
    break;
  }
  return ExceptionPdu(fc, IllegalFunction);
}

TBytes TSimInterface::AssignInterfaceAddress(const TBytes& pdu) {
  // As a write of one register from 0: start 0, quantity 1, byte count 2, the value.
  static const TBytes layout{FcPrivate, 16, 0, 0, 0, 1, 2, 0};
  if (pdu.size() != 9 || !std::equal(layout.begin(), layout.end(), pdu.begin()) || pdu[8] < 1 || pdu[8] > 247)
    return ExceptionPdu(FcPrivate, IllegalValue);
  Model.Interface.Address = pdu[8];
  return TBytes(pdu.begin(), pdu.begin() + 6);
}

// 104, sub-function, 0, page -> 104, sub-function, status, page, pages, word count, data.
// Pages count from 1; an empty table is one empty page; a page past the end has status 0.
TBytes TSimInterface::Page(const TBytes& table, const TBytes& pdu) const {
  if (pdu.size() != 4 || pdu[2] != 0)
    return ExceptionPdu(pdu[0], IllegalValue);
  size_t pageBytes = 2 * std::clamp<size_t>(Model.Interface.PageWords, 1, MaxPageWords);
  size_t pages = std::clamp<size_t>((table.size() + pageBytes - 1) / pageBytes, 1, 255);
  uint8_t page = pdu[3];
  if (page == 0 || page > pages)
    return TBytes{pdu[0], pdu[1], 0, page, static_cast<uint8_t>(pages), 0};
  size_t begin = std::min(table.size(), (page - 1u) * pageBytes);
  size_t end = std::min(table.size(), begin + pageBytes);
  TBytes data(table.begin() + static_cast<long>(begin), table.begin() + static_cast<long>(end));
  if (data.size() % 2)
    data.push_back(0);
  TBytes reply{pdu[0], pdu[1], 1, page, static_cast<uint8_t>(pages), static_cast<uint8_t>(data.size() / 2)};
  reply.insert(reply.end(), data.begin(), data.end());
  return reply;
}

TBytes TSimInterface::AnswerRouted(const TBytes& pdu) {
  std::optional<TRoutedRequest> routed = ParseRoutedRequest(pdu);
  if (!routed)
    return ExceptionPdu(RoutedFunction, IllegalValue);
  if (routed->ById() && RefusesLinkRequest(routed->Inner))
    return ExceptionPdu(RoutedFunction, LinkRequestRefused);
  if (routed->ById())
    return TBytes{RoutedFunction, 0, 1, static_cast<uint8_t>(AnswerById(routed->Inner) ? 1 : 0)};
  TSimModule* module = Model.FindModule(routed->Group, routed->ObjectCode);
  if (!module || module->Silent)
    return ExceptionPdu(RoutedFunction, NoSuchModule);
  return RoutedReply(routed->Group, routed->ObjectCode, AnswerModule(*module, routed->Inner));
}

TBytes TSimInterface::AnswerModule(TSimModule& module, const TBytes& pdu) {
  uint8_t fc = pdu[0];
  if (!IsModuleLevel(fc))
    return ExceptionPdu(fc, IllegalFunction);
  if (pdu.size() < 2)
    return ExceptionPdu(fc, IllegalValue);
  if (pdu[1] == SubEnter || pdu[1] == SubExit)
    return AnswerSession(module, pdu, fc == FcFactory ? Model.FactoryAccessCode : "");
  if (!module.OpenLevels.count(fc))
    return ExceptionPdu(fc, LevelNotOpen);
  switch (Request(fc, pdu[1])) {
  case Request(FcDiagnostic, 5):
    return VersionsReply(module.Versions);
  case Request(FcDiagnostic, 21):
    if (pdu.size() != 3 || pdu[2] > 1)
      return ExceptionPdu(fc, IllegalValue);
    module.LedOn = pdu[2] == 1;
    return pdu;
  case Request(FcFactory, 18):
    // 0x13 prepares, 0x12 fires the test; then 0, 2 and the trigger address.
    if (pdu.size() != 7 || (pdu[2] != 0x12 && pdu[2] != 0x13) || pdu[3] != 0 || pdu[4] != 2)
      return ExceptionPdu(fc, IllegalValue);
    module.LinkTests.push_back(pdu[2] == 0x13 ? 0 : GetWord(pdu, 5));
    return pdu;
  case Request(FcPowerbus, 34):
    if (pdu.size() != 11 || pdu[2] != 4 || GetId(pdu, 3) != module.Id)
      return ExceptionPdu(fc, IllegalValue);
    return TBytes{fc, 34, 1, module.SwitchSecond, module.SwitchState};
  case Request(FcConfiguration, 7):
    if (module.StoresGroupNames)
      return WriteGroupName(module, pdu);
    break;
  case Request(FcConfiguration, 8):
    if (module.StoresGroupNames)
      return ReadGroupName(module, pdu);
    break;
  }
  return ExceptionPdu(fc, IllegalFunction);
}

bool TSimInterface::AnswerById(const TBytes& inner) {
  uint8_t fc = inner[0];
  if (inner.size() >= 2 && (inner[1] == SubEnter || inner[1] == SubExit) && IsModuleLevel(fc)) {
    bool taken = false;
    for (TSimModule& module : Model.Modules)
      if (!module.Silent)
        taken |= AnswerSession(module, inner, fc == FcFactory ? Model.FactoryAccessCode : "")[0] == fc;
    if (fc == FcService && inner[1] == SubExit)
      Model.Interface.LinkProgramming = false;
    return taken;
  }
  if (fc != FcConfiguration || inner.size() < 2)
    return false;
  switch (inner[1]) {
  case 36: // 103, 36, 5, 0, new address, id
  case 40: // 103, 40, 5, 0, configuration code, id
  {
    if (inner.size() != 13 || inner[2] != 5 || inner[3] != 0)
      return false;
    TSimModule* module = Model.FindModuleById(GetId(inner, 5));
    if (!module || module->Silent || !module->OpenLevels.count(FcConfiguration))
      return false;
    if (inner[1] == 40)
      return Configure(*module, inner[4]);
    if (inner[4] >= 1 && inner[4] <= 247)
      module->Address = inner[4];
    else
      return false;
    return true;
  }
  case 48:
    if (inner.size() != 2)
      return false;
    Model.Interface.LinkProgramming = true;
    return true;
  case 52: { // 103, 52, 16 link or 17 unlink, group, object code, id, group, object code, id
    if (inner.size() != 25 || (inner[2] != 16 && inner[2] != 17) || !Model.Interface.LinkProgramming)
      return false;
    TSimLink link{GetId(inner, 6), GetId(inner, 17)};
    std::vector<TSimLink>& links = Model.Interface.Links;
    // A record pairs two modules, whichever it names first.
    const TSimLink reversed{link.Id2, link.Id1};
    auto found = std::find_if(links.begin(), links.end(),
                              [&](const TSimLink& held) { return held == link || held == reversed; });
    if (inner[2] == 16 && found == links.end())
      links.push_back(link);
    else if (inner[2] == 17 && found != links.end())
      links.erase(found);
    else
      return false;
    return true;
  }
  }
  return false;
}

std::optional<TBytes> TSimInterface::AnswerAtGroupAddress(uint8_t unit, const TBytes& pdu) {
  if (!IsStandardFunction(pdu[0]))
    return ExceptionPdu(pdu[0], IllegalFunction);
  // The modules of a set share its address: the first whose registers hold the request answers;
  // else the first that refuses it otherwise than for lacking the registers, else the first.
  auto lacksRegisters = [&](const std::optional<TBytes>& reply) {
    return reply && *reply == ExceptionPdu(pdu[0], IllegalAddress);
  };
  std::optional<TBytes> first;
  for (TSimModule& module : Model.Modules) {
    if (module.Address != unit || module.Silent)
      continue;
    std::optional<TBytes> reply = AnswerStandardRequest(module.Map, pdu);
    if (reply && !reply->empty() && (*reply)[0] == pdu[0])
      return reply;
    if (!first || (lacksRegisters(first) && !lacksRegisters(reply)))
      first = reply;
  }
  return first;
}

} // namespace fieldsim
