#pragma once
// A page test: the program's forms off screen with the sample catalogue (or the sample
// resources as at start-up, which bring it), and, for the online tests, a simulated
// installation served on a pseudo-terminal that the preferences' port names. The clock is a
// fake one whose sleeps return at once, so the variables loop runs at full speed; message boxes
// are scripted, those without an answer recorded; the communication log goes to a folder of
// the test.
#include "tests/support/ShellFixture.h"
#include "tests/support/TempDir.h"
#include "shell/MessageBox.h"
#include "tools/fieldsim/LiveValues.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TModule;
class TModuleSet;

namespace testsupport {

class TPageTest : public TShellFixture {
protected:
  enum class TResources {
    Catalogue,   // only the sample catalogue of module models
    AsAtStartUp, // the sample resource library, texts and style, loaded as the program starts
  };
  explicit TPageTest(TResources resources = TResources::Catalogue);
  ~TPageTest() override;

  // A set of the project with a module of each object code (ids from the address: 0xAA01,
  // 0xAA02, ...); each module also gets a simulated device with every register of its type.
  TModuleSet* AddSet(uint8_t address, const std::string& name, const std::vector<uint32_t>& objectCodes = {});
  // A simulated device only (the project does not know it): a module of the catalogue model at
  // a group address, its registers those of its type.
  fieldsim::TSimModule& AddModule(uint8_t address, uint32_t objectCode, uint64_t id, uint8_t rotary);
  // The installation that scripts/run serves (tools/fieldsim/demo-installation.txt) instead of
  // the one built so far.
  void UseDemoInstallation();
  // Another installation file of tools/fieldsim (faulty-installation.txt) instead.
  void UseInstallationFile(const std::string& name);
  // Serves the simulated installation and points the preferences' port at it; the interface
  // keeps the group names (in the simulator and in the project) unless
  // InterfaceKeepsGroupNames was cleared, when the installation keeps them where it was built to.
  void Serve();
  // Serves it alive instead: measures move with LiveClock, counters grow, breakers and
  // contactors follow the commands written to them.
  void ServeLive();
  // Stops serving: the port no longer opens.
  // The simulated installation goes away, as a pulled cable: its end of the pseudo-terminal
  // closes. The fixture keeps the line's other end open until the test ends, so that the
  // system does not give the same terminal number to another test's simulator meanwhile (the
  // program opens the port by name at each job).
  void Unplug();
  // Saves the project as a file of the test and opens that file as the program does; false
  // when the file could not be written.
  bool ReopenProject(const std::string& fileName);
  // "Edit configuration online" and its Continue, which writes the project to the
  // installation; back to the menu after it.
  void EditOnline();
  // Back to the menu page as the module sets page's Home button goes: its polling stops.
  static void GoHome();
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
  // The texts of the message boxes shown: those answered by the script, then the others.
  std::vector<std::string> Boxes() const { return BoxesSince({}); }
  struct TBoxMark {
    size_t Scripted = 0;
    size_t Unattended = 0;
  };
  TBoxMark BoxMark() const;
  std::vector<std::string> BoxesSince(const TBoxMark& mark) const;
  // The holding registers of the simulated module with the id that refuse every write (none:
  // all take them again).
  void RefuseWrites(uint64_t id, std::set<uint16_t> registers);
  // Every holding register of every simulated module, by module id.
  using TAllRegisters = std::map<uint64_t, std::map<uint16_t, uint16_t>>;
  TAllRegisters AllRegisters();
  // The registers that differ between two readings, as "id:register old -> new" in hexadecimal
  // (old "FFFFFFFF" for a register the first reading lacks).
  static std::vector<std::string> RegisterChanges(const TAllRegisters& before, const TAllRegisters& after);
  // The request PDUs the simulator received, as (unit, pdu).
  std::vector<std::pair<uint8_t, fieldsim::TBytes>> Requests() const;
  // What the communication log holds so far.
  std::string CommLogText() const;

  static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Clicks a check box where a user aims: the middle of its box.
  static void Click(QCheckBox* box);
  // Gives the box (a text box or a spin box) the focus and types over its whole text; the edit
  // goes on until the caller ends it (Return, Tab).
  static void TypeOver(QWidget* box, const QString& typed);
  // Clicks a button of the menu's field tab (import, addressing, online editing), that tab shown.
  static void PressMenuButton(QPushButton* button);
  // Clicks the button with OK scripted for a message box and returns the text of the box
  // shown, "" when none was.
  std::string ClickForMessage(QPushButton* button);
  // Where the pictures for a person go (build/tests/pages/artefacts).
  static std::filesystem::path ArtefactDir();
  // Saves a picture there as file (name and extension); false when it could not be written.
  static bool SaveArtefact(const QImage& picture, const std::string& file);
  // Saves what the widget shows now there as file.
  static bool SaveGrab(QWidget& widget, const std::string& file);
  // What a picture of the widget shows: every text whole (tests/pages/TextFit.h); the picture
  // goes to the test artefacts for a person to look at.
  static void ExpectEveryTextWhole(QWidget& widget, const std::string& file);
  // What a person sees of a shown dialog over its parent's window: the window, with the dialog
  // (the part its mask lets through) drawn where it stands.
  static QImage GrabOverWindow(QWidget& dialog);
  // Shows a message box with this text over the main window, as the program shows it (a
  // question with Yes and No unless told), checks that the whole message is read without
  // scrolling, and saves the picture there as file.
  void ExpectMessageWhole(const std::string& text, const std::string& file, int type = mtConfirmation,
                          uint32_t buttons = mbYes | mbNo);
  // Shows the main window, lets it paint and saves a picture of it as name.png there.
  QImage SavePicture(const std::string& name);
  // The sample style and texts, as the program shows them.
  void LoadSampleResources();

private:
  void Serve(bool live);

protected:
  // Serve makes the interface the keeper of the group names; a test that builds its own keeper
  // clears this.
  bool InterfaceKeepsGroupNames = true;
  TFakeClock LoopClock{false};
  TClockGuard LoopClockInstalled{LoopClock};
  TTempDir LogDir;
  fieldsim::TSimInstallation Installation;
  fieldsim::TSimulator Simulator;
  std::unique_ptr<fieldsim::TSimInterface> Sim;
  TFakeClock LiveClock;
  std::unique_ptr<fieldsim::TLiveInstallation> Live;
  std::unique_ptr<fieldsim::TPtyFront> Front;
  int UnpluggedLine = -1;
};

// The visible cell of a module list table panel at a column's x and a row's y, or null.
QLabel* TableCell(const QWidget* panel, int column, int row);

} // namespace testsupport
