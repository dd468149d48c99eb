/*
 * Prepares page tests against a simulated installation. The constructor points the communication
 * log at the test's own folder, loads the sample resources, settings and preferences, and records
 * the text of every message box shown without a scripted answer. A test first fills Installation,
 * with AddModule among others, and then calls Serve, which builds the simulated interface and then
 * the pseudo-terminal front on Simulator, and names that front's slave path as the preferences'
 * port. The destructor stops the variables loop before Front and then Sim go. BoxMark and
 * BoxesSince, and Requests, read what was shown or received.
 */
#include "tests/pages/PageFieldFixture.h"

#include "field/ModuleModels.h"
#include "field/ModuleSets.h"
#include "field/comm/CommLog.h"
#include "shellcore/GlobalRecords.h"
#include "shell/Main.h"
#include "shell/MessageBox.h"
#include "shell/Widgets.h"
#include "tools/fieldsim/ModelMaps.h"

#include <QTest>

#include <filesystem>

namespace testsupport {
namespace {
// The x of each table column, indexed by TableCell's column argument; a cell matches only at
// exactly one of these x values.
constexpr int ColumnX[] = {2, 36, 111, 320, 455, 525, 778};
// Row r's top is FirstRowY + r * RowHeight: row 2 is at 55 + 54 = 109.
constexpr int FirstRowY = 55, RowHeight = 27;
} // namespace

TPageFieldTest::TPageFieldTest() {
  CommLogReset();
  CommLogConfigure(LogDir.Path().string(), /*noBufLog=*/true);
  InstallSampleResources();
  MainForm().LoadResourceLibrary();
  MainForm().ReadMachineSettings();
  MainForm().ReadUserPreferences();
  // The lambda captures this, so the destructor must clear the recorder before the fixture goes.
  TMessageBox::SetUnattendedRecorder([this](const TShownMessage& message) { Unattended.push_back(message.Text); });
  Installation.Interface.ObjectCode = 0x4001;
  Installation.Interface.Id = 0x100;
  Installation.Interface.RotaryAddress = 10;
}

TPageFieldTest::~TPageFieldTest() {
  // The loop is stopped while the simulated link still exists; Front and Sim are only reset after
  // it.
  ModuleSets().SetVariablesLoop(false, false, false, "");
  Front.reset();
  Sim.reset();
  // An empty recorder keeps later boxes from writing into the Unattended of a destroyed fixture.
  TMessageBox::SetUnattendedRecorder({});
  CommLogReset();
}

fieldsim::TSimModule& TPageFieldTest::AddModule(uint8_t address, uint32_t objectCode, uint64_t id, uint8_t rotary) {
  // An object code missing from the catalogue gives model type 0, not a failure.
  const TModuleModel* model = ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode));
  fieldsim::TSimModule module =
      fieldsim::ModelModule(objectCode, model ? model->Type : 0, id, address);
  module.RotaryAddress = rotary;
  return Installation.Modules.emplace_back(std::move(module));
}

void TPageFieldTest::Serve() {
  // Sim is built before Front, which reads the same Simulator.
  Sim = std::make_unique<fieldsim::TSimInterface>(Simulator, Installation);
  Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
  // The program then opens this pseudo-terminal as its serial port.
  global::Preferences().ComPort = Front->SlavePath();
}

// Only the front goes; Sim and the requests Simulator has recorded stay.
void TPageFieldTest::Unplug() { Front.reset(); }

// The counts taken here are the starting indexes that BoxesSince skips.
TPageFieldTest::TBoxMark TPageFieldTest::BoxMark() const { return {TMessageBox::Shown().size(), Unattended.size()}; }

// Scripted texts come first, then the unattended ones, each kept in its own order: with mark {1,
// 0}, three scripted boxes and two unattended ones, the result is scripted[1], scripted[2], then
// both unattended texts.
std::vector<std::string> TPageFieldTest::BoxesSince(const TBoxMark& mark) const {
  std::vector<std::string> texts;
  const std::vector<TShownMessage>& scripted = TMessageBox::Shown();
  for (size_t i = mark.Scripted; i < scripted.size(); ++i)
    texts.push_back(scripted[i].Text);
  texts.insert(texts.end(), Unattended.begin() + static_cast<long>(mark.Unattended), Unattended.end());
  return texts;
}

std::vector<std::pair<uint8_t, fieldsim::TBytes>> TPageFieldTest::Requests() const {
  std::vector<std::pair<uint8_t, fieldsim::TBytes>> requests;
  for (const fieldsim::TBytes& frame : Simulator.Requests()) {
    uint8_t unit = 0;
    fieldsim::TBytes pdu;
    // A frame that SplitFrame rejects is left out without notice.
    if (fieldsim::SplitFrame(frame, unit, pdu))
      requests.emplace_back(unit, pdu);
  }
  return requests;
}

QImage TPageFieldTest::SavePicture(const std::string& name) {
  MainForm().show();
  // The short wait lets the window just shown handle its pending events before the grab.
  QTest::qWait(20);
  const QImage image = MainForm().grab().toImage();
  const std::filesystem::path artefacts = OVRA_TEST_ARTEFACT_DIR;
  std::filesystem::create_directories(artefacts);
  // A failed save fails the test, but the image is still returned.
  EXPECT_TRUE(image.save(QString::fromStdString((artefacts / (name + ".png")).string())));
  return image;
}

// Only direct children are searched, and the first label that matches is returned; the shown and
// style checks skip hidden or non-cell labels at the same place. The column must be 0 to 6.
QLabel* TableCell(const QWidget* panel, int column, int row) {
  const int y = FirstRowY + row * RowHeight;
  for (QLabel* cell : panel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (cell->x() == ColumnX[column] && cell->y() == y && IsShown(cell) &&
        StyleLookup(cell).startsWith(QLatin1String("LabelTableCell")))
      return cell;
  return nullptr;
}

} // namespace testsupport
