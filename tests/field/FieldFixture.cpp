/*
 * Serves a simulated installation on a pseudo-terminal and gives tests the request PDUs the
 * simulator recorded. Teardown stops the variables loop before the front and interface go away.
 */
#include "tests/field/FieldFixture.h"

namespace testsupport {

void TFieldTest::TearDown() {
  // Stopping the loop first keeps it off the link while the front and interface are destroyed.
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
    // Frames that do not split are skipped.
    if (fieldsim::SplitFrame(frame, to, pdu) && to == unit)
      pdus.push_back(pdu);
  }
  return pdus;
}

std::vector<fieldsim::TBytes> TFieldTest::InterfaceRequests(size_t length) const {
  std::vector<fieldsim::TBytes> requests;
  for (fieldsim::TBytes pdu : RequestPdus(TModbusClient::InterfaceUnit)) {
    // Shorter PDUs stay whole; with length 2, {104, 41, 0, 1} becomes {104, 41}.
    if (pdu.size() > length)
      pdu.resize(length);
    requests.push_back(pdu);
  }
  return requests;
}

} // namespace testsupport
