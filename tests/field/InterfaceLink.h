#pragma once
// A client opened on a pseudo-terminal whose far end is a simulator, with the communication
// log written unbuffered into a temporary folder and the built-in keys restored after each
// test. The simulator answers either through a script of reply PDUs (to pin down each
// request's bytes and checks) or through a simulated communication interface (end to end).
#include "common/BuiltInKeys.h"
#include "field/comm/ModbusClient.h"
#include "tests/support/CommLogFixture.h"
#include "tools/fieldsim/PtyFront.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Answers the interface's unit with the next scripted reply PDU; silent when none is left.
class TScriptedUnit : public fieldsim::IUnitResponder {
public:
  void Reply(fieldsim::TBytes pdu) { Replies.push_back(std::move(pdu)); }
  bool Answers(uint8_t unit) const override { return unit == TModbusClient::InterfaceUnit; }
  std::optional<fieldsim::TBytes> AnswerPdu(uint8_t, const fieldsim::TBytes&) override;

private:
  std::deque<fieldsim::TBytes> Replies;
};

class TInterfaceLink : public TCommLogTest {
protected:
  void TearDown() override;

  // Starts the front and opens the client; call after the simulator is set up.
  void Connect();
  // The request PDUs the simulator received, oldest first.
  std::vector<fieldsim::TBytes> RequestPdus() const;
  TBuiltInKeys SavedKeys = BuiltInKeys();
  fieldsim::TSimulator Simulator;
  TScriptedUnit Script;
  std::unique_ptr<fieldsim::TPtyFront> Front;
  TModbusClient Client;
};

} // namespace testsupport
