#pragma once
// Pages against a simulated installation: the program's forms over the shell's temporary
// folders, with the sample resource library, texts and style loaded as at start-up, every
// message box recorded (answered as Escape would unless an answer is scripted), the
// communication log in a folder of the test, and the installation served on a
// pseudo-terminal that the preferences name as the serial port.
#include "tests/shell/ShellFixture.h"

#include "tests/support/TempDir.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include <QImage>
#include <QLabel>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class TPageFieldTest : public TShellFixture {
protected:
  TPageFieldTest();
  ~TPageFieldTest() override;

  // A module of the catalogue model at a group address, its registers those of its type.
  fieldsim::TSimModule& AddModule(uint8_t address, uint32_t objectCode, uint64_t id, uint8_t rotary);
  // Serves the installation and points the preferences' port at it.
  void Serve();
  // Stops serving: the port no longer opens.
  void Unplug();
  template <typename F>
  auto WithInstallation(F f) {
    auto lock = Simulator.Lock();
    return f(Sim->Installation());
  }
  // The texts of the message boxes shown: those answered by the script, then the others.
  std::vector<std::string> Boxes() const { return BoxesSince({}); }
  struct TBoxMark {
    size_t Scripted = 0;
    size_t Unattended = 0;
  };
  TBoxMark BoxMark() const;
  std::vector<std::string> BoxesSince(const TBoxMark& mark) const;
  // The request PDUs the simulator received, as (unit, pdu).
  std::vector<std::pair<uint8_t, fieldsim::TBytes>> Requests() const;

  // Saves a picture of the main window into the test artefacts folder.
  QImage SavePicture(const std::string& name);

  fieldsim::TSimInstallation Installation;
  fieldsim::TSimulator Simulator;
  std::unique_ptr<fieldsim::TSimInterface> Sim;
  std::unique_ptr<fieldsim::TPtyFront> Front;

private:
  TTempDir LogDir;
  std::vector<std::string> Unattended;
};

// The visible table cell of a panel at a column's x and a row's y, or null.
QLabel* TableCell(const QWidget* panel, int column, int row);

} // namespace testsupport
