/*
 * Serves scripted replies in order, connects the client through a pseudo-terminal front and strips
 * recorded frames down to their PDUs. TearDown undoes what Connect set up and restores the keys.
 */
#include "tests/field/InterfaceLink.h"

namespace testsupport {

std::optional<fieldsim::TBytes> TScriptedUnit::AnswerPdu(uint8_t, const fieldsim::TBytes&) {
  if (Replies.empty())
    return std::nullopt;
  fieldsim::TBytes reply = std::move(Replies.front());
  Replies.pop_front();
  return reply;
}

void TInterfaceLink::TearDown() {
  Client.Close();
  Front.reset();
  BuiltInKeys() = SavedKeys;
  TCommLogTest::TearDown();
}

void TInterfaceLink::Connect() {
  Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
  Client.SetPort(Front->SlavePath());
  ASSERT_TRUE(Client.Open());
  // Clears the requests so that RequestPdus sees only what follows Connect.
  Simulator.ClearRequests();
}

std::vector<fieldsim::TBytes> TInterfaceLink::RequestPdus() const {
  std::vector<fieldsim::TBytes> pdus;
  for (const fieldsim::TBytes& frame : Simulator.Requests()) {
    uint8_t unit = 0;
    fieldsim::TBytes pdu;
    // Frames that fail to split are left out.
    if (fieldsim::SplitFrame(frame, unit, pdu))
      pdus.push_back(pdu);
  }
  return pdus;
}

} // namespace testsupport
