#include "tests/field/InterfaceLink.h"

#include "field/comm/CommLog.h"

#include <sstream>

namespace testsupport {

std::optional<fieldsim::TBytes> TScriptedUnit::AnswerPdu(uint8_t, const fieldsim::TBytes&) {
  if (Replies.empty())
    return std::nullopt;
  fieldsim::TBytes reply = std::move(Replies.front());
  Replies.pop_front();
  return reply;
}

void TInterfaceLink::SetUp() {
  CommLogReset();
  CommLogConfigure(LogDir.Path().string(), true);
}

void TInterfaceLink::TearDown() {
  Client.Close();
  Front.reset();
  CommLogReset();
}

void TInterfaceLink::Connect() {
  Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
  Client.SetPort(Front->SlavePath());
  ASSERT_TRUE(Client.Open());
  Simulator.ClearRequests();
}

std::vector<fieldsim::TBytes> TInterfaceLink::RequestPdus() const {
  std::vector<fieldsim::TBytes> pdus;
  for (const fieldsim::TBytes& frame : Simulator.Requests()) {
    uint8_t unit = 0;
    fieldsim::TBytes pdu;
    if (fieldsim::SplitFrame(frame, unit, pdu))
      pdus.push_back(pdu);
  }
  return pdus;
}

std::vector<std::string> TInterfaceLink::LogLines() const {
  std::istringstream text(ReadFileBytes(CommLogFileName()));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(text, line)) {
    // "hh:mm:ss.mmm  " precedes each message.
    size_t stamp = line.find("  ");
    lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
  }
  return lines;
}

} // namespace testsupport
