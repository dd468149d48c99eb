#pragma once
// A page test: the program's forms off screen with the sample catalogue, and, for the online
// tests, a simulated installation served on a pseudo-terminal that the preferences' port
// names. The clock is a fake one whose sleeps return at once, so the variables loop runs at
// full speed; message boxes are scripted.
#include "tests/shell/ShellFixture.h"
#include "tests/support/TempDir.h"
#include "tools/fieldsim/LiveValues.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class TModule;
class TModuleSet;

namespace testsupport {

class TPageTest : public TShellFixture {
protected:
  TPageTest();
  ~TPageTest() override;

  // A set of the project with a module of each object code (ids from the address: 0xAA01,
  // 0xAA02, ...); each module also gets a simulated device with every register of its type.
  TModuleSet* AddSet(uint8_t address, const std::string& name, const std::vector<uint32_t>& objectCodes = {});
  // Serves the simulated installation, the interface keeping the group names, and points the
  // preferences' port at it.
  void Serve();
  // Serves it alive instead: measures move with LiveClock, counters grow, breakers and
  // contactors follow the commands written to them.
  void ServeLive();
  // Reads or changes the simulated installation while it may be answering.
  template <typename F>
  auto WithInstallation(F f) {
    auto lock = Simulator.Lock();
    return f(Sim ? Sim->Installation() : Installation);
  }

  // Drops the scripted answers and the record of the message boxes; a box without a scripted
  // answer is then answered as Escape would answer it and kept in Unanswered.
  void ResetMessageBoxes();
  std::vector<std::string> Unanswered;

  static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Clicks the button with OK scripted for a message box and returns the text of the box
  // shown, "" when none was.
  std::string ClickForMessage(QPushButton* button);
  // Where the pictures for a person go (build/tests/pages/artefacts).
  static std::filesystem::path ArtefactDir();
  // The sample style and texts, as the program shows them.
  void LoadSampleResources();

private:
  void Serve(bool live);

protected:
  TFakeClock LoopClock{false};
  TClockGuard LoopClockInstalled{LoopClock};
  TTempDir LogDir;
  fieldsim::TSimInstallation Installation;
  fieldsim::TSimulator Simulator;
  std::unique_ptr<fieldsim::TSimInterface> Sim;
  TFakeClock LiveClock;
  std::unique_ptr<fieldsim::TLiveInstallation> Live;
  std::unique_ptr<fieldsim::TPtyFront> Front;
};

} // namespace testsupport
