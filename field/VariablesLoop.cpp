// The variables loop: one long-lived communication thread that, pass after pass, serves the
// queued requests of the sets and modules, writes what a page placed in the hand-over slot,
// and reads every variable that is due, a group of consecutive registers per request.
//
// The loop walks the sets, modules and variables without the container's or the sets' locks:
// the pages stop it before they change the project's structure. It checks for termination
// between items, so a stop waits at most for the exchange in progress.
//
// A pass that finds nothing to do leaves the thread idle until the next variable falls due or
// the main thread wakes it (a request, the hand-over slot, a view mask, a stop), instead of
// passing again every millisecond.
//
// Every exchange counts for the module it was with (a read, an LED request, the group names'
// write to the module that keeps them): its communication status follows the exchange's
// result. A write from the hand-over slot marks its module failed only when no device answered
// it (a silence, the port): a device that answers, even with a refusal, is there and talking,
// and the page that wrote reports the refusal from the variables' write results.
//
// Each pass also tells the container what it learnt of the link (TModuleSets::IsLinkLost):
// found when any device answered; lost when nothing answered and an exchange could not reach
// the installation (port-class result), the interface itself was silent to a request routed
// through it, or a module that had answered went silent. While the link is lost, a pass that
// got no answer also reads one group of one module it did not ask, so that the pages see the
// link come back within a pass even when nothing is due. The state follows each exchange as
// soon as the pass has learnt it, so that the pages need not wait for the end of a long pass.
// Once the link holds again after a loss, every module that has exchanged anything and did
// not answer in that pass is asked once more (one group read), so that no module keeps the
// failure of the loss on screen while it answers (TModuleSets::IsRecheckDue).
#include "field/FieldJobs.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"
#include "field/comm/CommLog.h"
#include "platform/Clock.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

// The pause after every read and every write, which leaves the bus to the devices' own traffic.
constexpr uint32_t PauseAfterExchangeMs = 10;
// The most one read request returns: 125 registers, or 2000 bits.
constexpr size_t MaxReadRegisters = 125;
constexpr size_t MaxReadBits = 2000;
// The longest idle wait: a loop that its container cannot wake (one other than the program's
// own, whose modules' requests do not reach it) still looks at its queues this often.
constexpr uint32_t MaxIdleMs = 1000;

bool IsAbsentOptionalGroup(const TVariable& first, TCommResult result) {
  return first.IsOptional() &&
         (result == commresult::Exception + 1 || result == commresult::Exception + 2);
}

// Tries a group read up to three times; a device that lacks an optional group answers with
// exception 1 or 2, and asking again would not change that.
template <class TRequest>
TCommResult ReadWithRetries(const TVariable& first, TRequest&& request) {
  TCommResult last = commresult::Success;
  SendWithRetries([&] {
    last = request();
    return IsAbsentOptionalGroup(first, last) ? commresult::Success : last;
  });
  return last;
}

class TLoopPass {
public:
  TLoopPass(TModuleSets& project, TCommThread& thread)
      : Project(project), Thread(thread), Client(thread.Client), ReadOnceMode(project.IsReadOnceMode()),
        Reset(project.IsResetReadOnceMarks() && project.IsFirstPass()), LinkWasLost(project.IsLinkLost()),
        MayRecheck(LinkWasLost || project.IsRecheckDue()) {}

  // True when the thread was asked to terminate during the pass.
  bool Run() {
    Thread.ClearWake();
    for (const auto& set : Project.GetSets()) {
      if (Thread.Terminated() || SetStep(*set))
        return true;
    }
    return false;
  }

  // After a complete pass: what it learnt of the link, probing it while it is lost.
  void UpdateLinkState() {
    if (!Answered && LinkWasLost)
      ProbeLink();
    if (Answered)
      Project.SetLinkLost(false);
    else if (LinkFailed)
      Project.SetLinkLost(true);
    if (MayRecheck && !Project.IsLinkLost() && Project.IsRecheckDue())
      RecheckAfterLoss();
  }

  // After a complete pass that exchanged nothing: waits until the first variable falls due or
  // the loop is woken. A pass with work is followed by the usual pause between steps.
  void IdleIfNothingDone() {
    if (Worked)
      return;
    uint32_t wait = TVariable::NeverDue;
    for (const auto& set : Project.GetSets())
      for (const auto& module : set->GetModules())
        for (const auto& variable : module->GetVariables())
          wait = std::min(wait, variable->MsUntilDue(module->GetViewMask(), ReadOnceMode));
    if (wait > 0)
      Thread.IdleUntilWoken(std::min(wait, MaxIdleMs));
  }

private:
  bool SetStep(TModuleSet& set) {
    std::optional<TExtCommRequest> request = set.TakeRequest();
    Worked |= request.has_value();
    if (request == ecrWriteGroupName) {
      // 0 also when no device keeps the names and nothing was sent.
      const TFieldJobResult result = Project.WriteGroupNames(&set);
      TModule* holder = GroupNamesHolderModule();
      if (result != 0 || holder)
        NoteRoutedExchange(holder, FieldJobCommResult(result));
      set.SetRequestResult(result != 0 ? commstate::Failed : commstate::Succeeded);
    }
    for (const auto& module : set.GetModules()) {
      if (Thread.Terminated() || ModuleStep(*module))
        return true;
    }
    return false;
  }

  bool ModuleStep(TModule& module) {
    const TModule::TVariables& variables = module.GetVariables();
    if (Reset)
      for (const auto& variable : variables)
        variable->ClearReadOnce();
    if (std::optional<TExtCommRequest> request = module.TakeRequest()) {
      Worked = true;
      ServeModuleRequest(module, *request);
    }
    for (size_t i = 0; i < variables.size(); ++i) {
      if (Thread.Terminated())
        return true;
      ServeSlot();
      int32_t due = variables[i]->IsDue(module.GetViewMask(), ReadOnceMode);
      if (due > 0) {
        Worked = true;
        ReadGroup(module, i, static_cast<size_t>(due));
      }
    }
    return false;
  }

  // Reads the group of up to `count` variables from `first`; the module's status follows.
  void ReadGroup(TModule& module, size_t first, size_t count) {
    const TModule::TVariables& variables = module.GetVariables();
    count = std::min(count, variables.size() - first);
    TCommResult result = variables[first]->GetDefinition().RawType != rawtype::Bit
                             ? ReadRegisterGroup(module, first, count)
                             : ReadBitGroup(module, first, count);
    NoteExchange(&module, result);
    platform::SleepMs(PauseAfterExchangeMs);
  }

  // An exchange with `module`, or with no module of the project (the interface): what it says
  // of the link, and the module's status.
  void NoteExchange(TModule* module, TCommResult result) { NoteExchange(module, result, false); }
  // The same for a request routed through the interface: the interface answers for a module
  // that does not, so a silence there is the interface's, and the link's.
  void NoteRoutedExchange(TModule* module, TCommResult result) { NoteExchange(module, result, true); }

  void NoteExchange(TModule* module, TCommResult result, bool routed) {
    if (!NoteLink(module, result, routed) || !module)
      return;
    module->SetCommStatus(result == commresult::Success ? commstate::Succeeded : commstate::Failed);
    if (result == commresult::Success && MayRecheck)
      Confirmed.push_back(module);
  }

  // A write from the hand-over slot: what it says of the link; the module is marked failed
  // only when no device answered.
  void NoteWrite(TModule* module, TCommResult result) {
    if (NoteLink(module, result, false) && !IsAnswer(result))
      module->SetCommStatus(commstate::Failed);
  }

  // What an exchange with `module` (null: no module of the project) says of the link; false
  // when nothing was sent.
  bool NoteLink(TModule* module, TCommResult result, bool routed) {
    if (module && LinkWasLost) // only a pass that may probe needs them
      Asked.push_back(module);
    if (result == commresult::RequestTooLong)
      return false;
    if (IsAnswer(result))
      Answered = true;
    else if (commresult::IsLinkFailure(result) || routed ||
             (module && module->GetCommStatus() == commstate::Succeeded))
      LinkFailed = true;
    if (Answered || LinkFailed)
      Project.SetLinkLost(!Answered);
    return true;
  }

  // Some device answered: neither the port nor a silence ended the exchange.
  static bool IsAnswer(TCommResult result) {
    return !commresult::IsLinkFailure(result) && result != commresult::ReplyTooShort;
  }

  // The project's module that keeps the group names, or null (the interface keeps them, or
  // none does).
  TModule* GroupNamesHolderModule() const {
    const uint8_t holder = Project.GroupNamesHolder;
    if (holder == 0 || holder == TModuleSets::NoGroupNamesHolder)
      return nullptr;
    for (const auto& set : Project.GetSets())
      if (set->GetAddress() == holder)
        for (const auto& module : set->GetModules())
          if (static_cast<uint32_t>(module->GetObjectCode()) == Project.GroupNamesObjectCode)
            return module.get();
    return nullptr;
  }

  // The link holds again after a loss: every module that has exchanged anything and did not
  // answer in this pass is asked once more: its first group is read, or, when it has none to
  // read (an adapter), its versions through the interface.
  void RecheckAfterLoss() {
    Project.SetRecheckDue(false);
    for (const auto& set : Project.GetSets())
      for (const auto& module : set->GetModules()) {
        if (Thread.Terminated())
          return;
        if (module->GetCommStatus() == commstate::None ||
            std::find(Confirmed.begin(), Confirmed.end(), module.get()) != Confirmed.end())
          continue;
        if (const std::optional<size_t> first = FirstGroup(*module)) {
          ReadGroup(*module, *first, static_cast<size_t>(module->GetVariables()[*first]->GetDefinition().GroupCount));
          continue;
        }
        const TFieldJobResult result = AskModuleVersions(Client, Project.InterfaceAddress.load(),
                                                         module->GetSetAddress(),
                                                         static_cast<uint16_t>(module->GetObjectCode()));
        NoteRoutedExchange(module.get(), FieldJobCommResult(result));
        platform::SleepMs(PauseAfterExchangeMs);
      }
  }

  // Reads the first group of one module that the pass did not ask: the first one not known to
  // have failed, else the first one.
  void ProbeLink() {
    TModule* probe = nullptr;
    for (const auto& set : Project.GetSets())
      for (const auto& module : set->GetModules())
        if (std::find(Asked.begin(), Asked.end(), module.get()) == Asked.end() && FirstGroup(*module) &&
            (!probe || (probe->GetCommStatus() == commstate::Failed && module->GetCommStatus() != commstate::Failed)))
          probe = module.get();
    // Not counted as work: while the link stays lost the loop idles between probes.
    if (!probe || Thread.Terminated())
      return;
    const std::optional<size_t> first = FirstGroup(*probe);
    ReadGroup(*probe, *first, static_cast<size_t>(probe->GetVariables()[*first]->GetDefinition().GroupCount));
  }

  static std::optional<size_t> FirstGroup(const TModule& module) {
    const TModule::TVariables& variables = module.GetVariables();
    for (size_t i = 0; i < variables.size(); ++i)
      if (variables[i]->GetDefinition().GroupCount > 0)
        return i;
    return std::nullopt;
  }

  void ServeModuleRequest(TModule& module, TExtCommRequest request) {
    if (request != ecrLedOn && request != ecrLedOff && request != ecrLedToggle)
      return;
    bool on = request == ecrLedOn || (request == ecrLedToggle && !module.GetLedState());
    TFieldJobResult result =
        SwitchModuleDiagnosticLed(Client, Project.InterfaceAddress.load(), module.GetSetAddress(),
                                  static_cast<uint16_t>(module.GetObjectCode()), on);
    NoteRoutedExchange(&module, FieldJobCommResult(result));
    if (result == 0)
      module.SetLedState(on);
  }

  TCommResult ReadRegisterGroup(TModule& module, size_t first, size_t count) {
    const TModule::TVariables& variables = module.GetVariables();
    const TVariable& head = *variables[first];
    size_t bytes = TotalRawSize(variables, first, first + count);
    std::array<uint16_t, MaxReadRegisters> registers{};
    TCommResult result = commresult::RequestTooLong; // a group the tables could never hold
    if (bytes / 2 <= registers.size())
      result = ReadWithRetries(head, [&] {
        return Client.ReadRegisters(module.GetSetAddress(), head.GetFunctionCode(), head.GetDefinition().Register,
                                    static_cast<uint16_t>(bytes / 2), registers.data());
      });
    bool absent = IsAbsentOptionalGroup(head, result);
    if (absent)
      result = commresult::Success;
    size_t position = 0;
    for (size_t i = first; i < first + count; ++i) {
      TVariable& variable = *variables[i];
      if (absent)
        variable.SetValid(false);
      else if (result == commresult::Success)
        variable.DecodeRaw(registers.data() + position / 2, bytes - position);
      variable.SetReadResult(result);
      position += static_cast<size_t>(variable.GetRawSize());
    }
    return result;
  }

  TCommResult ReadBitGroup(TModule& module, size_t first, size_t count) {
    const TModule::TVariables& variables = module.GetVariables();
    const TVariable& head = *variables[first];
    std::array<uint8_t, MaxReadBits / 8> bits{};
    TCommResult result = commresult::RequestTooLong;
    if (count <= MaxReadBits)
      result = ReadWithRetries(head, [&] {
        return Client.ReadBits(module.GetSetAddress(), head.GetFunctionCode(), head.GetDefinition().Register,
                               static_cast<uint16_t>(count), bits.data());
      });
    bool absent = IsAbsentOptionalGroup(head, result);
    if (absent)
      result = commresult::Success;
    for (size_t i = 0; i < count; ++i) {
      TVariable& variable = *variables[first + i];
      if (absent)
        variable.SetValid(false);
      else if (result == commresult::Success)
        variable.DecodeBit((bits[i / 8] >> (i % 8)) & 1);
      variable.SetReadResult(result);
    }
    return result;
  }

  // A page waits for the slot; it is served before the next variable the loop visits.
  void ServeSlot() {
    int32_t count = 0;
    TVariable* variable = Project.ClaimSlot(count);
    if (!variable)
      return;
    Worked = true;
    WriteBlock(*variable, count);
    Project.EmptySlot();
    platform::SleepMs(PauseAfterExchangeMs);
  }

  // The `count` consecutive variables of the module from `first`, in one request.
  void WriteBlock(TVariable& first, int32_t count) {
    const TModule::TVariables& variables = first.GetModule()->GetVariables();
    size_t begin = static_cast<size_t>(first.GetIndex());
    size_t end = begin + static_cast<size_t>(std::max(count, 1));
    end = std::min(end, variables.size());
    uint8_t unit = first.GetModule()->GetSetAddress();
    uint16_t address = first.GetDefinition().Register;
    TCommResult result = commresult::RequestTooLong; // a block past the buffer is not sent
    if (first.GetDefinition().RawType != rawtype::Bit) {
      std::array<uint16_t, TVariable::MaxBlockBytes / 2> registers{};
      size_t bytes = TotalRawSize(variables, begin, end);
      if (bytes <= TVariable::MaxBlockBytes)
        result = TakeDeviceBits(variables, begin, end, registers.data());
      if (result == commresult::Success) {
        size_t position = 0;
        for (size_t i = begin; i < end; ++i) {
          variables[i]->EncodeRaw(registers.data() + position / 2);
          position += static_cast<size_t>(variables[i]->GetRawSize());
        }
        result = SendWithRetries([&] {
          return Client.WriteRegisters(unit, 16, address, static_cast<uint16_t>(bytes / 2), registers.data());
        });
      }
    } else {
      std::array<uint8_t, TVariable::MaxBlockBytes> bits{};
      size_t coils = end - begin;
      if (coils <= 8 * bits.size()) {
        for (size_t i = 0; i < coils; ++i)
          variables[begin + i]->EncodeBit(bits[i / 8], static_cast<uint8_t>(1u << (i % 8)));
        result = SendWithRetries([&] {
          return Client.WriteCoils(unit, coils == 1 ? 5 : 15, address, static_cast<uint16_t>(coils), bits.data());
        });
      }
    }
    NoteWrite(first.GetModule(), result);
    for (size_t i = begin; i < end; ++i)
      variables[i]->CompleteWrite(result);
    first.WaitAfterWrite();
  }

  // A masked write keeps the device's bits outside its mask, and a value kept whole its
  // registers (TVariable::SetPendingKept): the block is read just before it is written, and a
  // read that fails fails the write with its result. A block without either is not read. The
  // buffer takes the block's registers.
  TCommResult TakeDeviceBits(const TModule::TVariables& variables, size_t begin, size_t end, uint16_t* registers) {
    if (std::none_of(variables.begin() + static_cast<ptrdiff_t>(begin), variables.begin() + static_cast<ptrdiff_t>(end),
                     [](const auto& variable) { return variable->HasPartialMask(); }))
      return commresult::Success;
    const TVariable& first = *variables[begin];
    const size_t bytes = TotalRawSize(variables, begin, end);
    const TCommResult result = SendWithRetries([&] {
      return Client.ReadRegisters(first.GetModule()->GetSetAddress(), functioncode::HoldingRegisters,
                                  first.GetDefinition().Register, static_cast<uint16_t>(bytes / 2), registers);
    });
    if (result != commresult::Success)
      return result;
    size_t position = 0;
    for (size_t i = begin; i < end; ++i) {
      if (variables[i]->HasPartialMask())
        variables[i]->TakeDeviceBits(registers + position / 2);
      position += static_cast<size_t>(variables[i]->GetRawSize());
    }
    return commresult::Success;
  }

  static size_t TotalRawSize(const TModule::TVariables& variables, size_t begin, size_t end) {
    size_t bytes = 0;
    for (size_t i = begin; i < end; ++i)
      bytes += static_cast<size_t>(variables[i]->GetRawSize());
    return bytes;
  }

  TModuleSets& Project;
  TCommThread& Thread;
  TModbusClient& Client;
  bool ReadOnceMode;
  bool Reset;
  bool Worked = false;
  // What the pass learnt of the link: some device answered; the link failed (see the top).
  bool Answered = false;
  bool LinkFailed = false;
  // Whether the link was lost when the pass began, and then the modules it asked.
  const bool LinkWasLost;
  std::vector<const TModule*> Asked;
  // Whether the pass may read again what a loss left failed, and then the modules that
  // answered it.
  const bool MayRecheck;
  std::vector<const TModule*> Confirmed;
};

} // namespace

bool TModuleSets::VariablesLoopStep(TCommThread& thread, void* context) {
  auto& project = *static_cast<TModuleSets*>(context);
  TLoopPass pass(project, thread);
  if (pass.Run())
    return true;
  pass.UpdateLinkState();
  project.SetFirstPass(false);
  pass.IdleIfNothingDone();
  return false;
}

void TModuleSets::SetVariablesLoopMode(bool readOnceMode, bool resetReadOnceMarks) {
  ReadOnceMode.store(readOnceMode);
  ResetReadOnceMarks.store(resetReadOnceMarks);
  FirstPass.store(true);
}

void TModuleSets::SetVariablesLoop(bool start, bool readOnceMode, bool resetReadOnceMarks, const std::string& port) {
  // A running loop is stopped first: there is one loop and one port.
  StopVariablesLoop();
  if (!start)
    return;
  SetVariablesLoopMode(readOnceMode, resetReadOnceMarks);
  auto thread = std::make_unique<TCommThread>(VariablesLoopStep, this);
  CommLog("BEGIN VARIABLES LOOP (COM port: %s)", port.c_str());
  thread->SetPort(port);
  StartVariablesLoopThread(std::move(thread));
}
