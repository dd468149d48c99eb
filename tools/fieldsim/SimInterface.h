#pragma once
// The simulated communication interface, answering from its side of the protocol what the
// program sends it: at 248 and at its configured address its own function codes (session
// levels with their access codes, the paged configuration and link tables, object code,
// versions, its address, group names), routed requests (function 66) to the modules behind
// it by group address and object code or by id, and the standard function codes on its own
// registers (clock, alarms); at each module's group address the standard function codes on
// that module's registers.
//
// Rules of the simulated devices:
// - Every request of function code f other than entering or leaving a level needs level f
//   open; every level other than service needs service open. Leaving service closes them
//   all; by id it also ends push-and-link programming.
// - Entering a level that is open answers exception 16; a wrong or missing access code
//   exception 3; a request whose level is closed exception 4; an unknown request exception 1.
// - A routed request to a module that is not there, or that is there but silent, answers
//   exception 11 from the interface; a silent module takes no request by id either.
// - A fresh device has the address 254 until an address is assigned to it (the interface's in
//   its private level, a module's by its id in its configuration level).
// - By id the interface acknowledges with 66, 0, 1, x (x = 1 when a module took the request,
//   else 0): sessions go to every module, 103/36 and 103/40 to the module with the id (in
//   its configuration level), 103/48 starts push-and-link programming, 103/52 adds (16) or
//   removes (17) a link while programming.
// - Where the interface's configured address is also a module's group address, the
//   interface answers.
// - At 248 the boot protocol of the firmware upgrade (BootLoader.h) reaches every device.
// - An interface with a broken firmware answers at 248 only, as its boot loader: sessions,
//   object code, versions and the boot protocol; the tables it refuses with exception 1.
#include "tools/fieldsim/BootLoader.h"
#include "tools/fieldsim/Installation.h"

namespace fieldsim {

class TSimInterface final : public IUnitResponder {
public:
  static constexpr uint8_t InterfaceUnit = 248;
  static constexpr uint8_t LevelNotOpen = 4;
  static constexpr uint8_t NoSuchModule = 11;
  static constexpr uint8_t AlreadyOpen = 16;
  static constexpr uint8_t LinkRequestRefused = 4;

  // Plugs itself into the simulator, which must outlive it.
  TSimInterface(TSimulator& simulator, TSimInstallation installation);
  ~TSimInterface() override;
  TSimInterface(const TSimInterface&) = delete;
  TSimInterface& operator=(const TSimInterface&) = delete;

  // The installation with its state. While a front serves the simulator, read or change it
  // only under the simulator's lock (TSimulator::Lock).
  TSimInstallation& Installation() { return Model; }

  bool Answers(uint8_t unit) const override;
  std::optional<TBytes> AnswerPdu(uint8_t unit, const TBytes& pdu) override;

private:
  std::optional<TBytes> AnswerInterface(const TBytes& pdu);
  TBytes AnswerModule(TSimModule& module, const TBytes& pdu);
  TBytes AnswerRouted(const TBytes& pdu);
  // Carries a request by id to the modules it concerns; true when one of them took it.
  bool AnswerById(const TBytes& inner);
  // Whether a planned failure refuses this request by id (SimLinkProgramming.cpp).
  bool RefusesLinkRequest(const TBytes& inner);
  std::optional<TBytes> AnswerAtGroupAddress(uint8_t unit, const TBytes& pdu);
  TBytes AssignInterfaceAddress(const TBytes& pdu);
  TBytes Page(const TBytes& table, const TBytes& pdu) const;

  TSimulator& Simulator;
  TSimInstallation Model;
  // Answers the boot protocol at 248 (firmware upgrade).
  TSimBootLoader BootLoader;
};

} // namespace fieldsim
