/*
 * Sets up page tests and gives them helpers that drive the program's forms and check the simulated
 * installation. The constructor loads either the resources as at start-up or only the module
 * models, installs the message box recorder and shows the home page. Tests build the project with
 * AddSet, which also puts a matching simulated device in Installation, or build the installation
 * with AddModule or an installation file, and then call Serve or ServeLive. After that, helpers
 * built on WithInstallation read or change the simulated registers. Box marks, register
 * differences, requests, grabs and text-fit checks judge the result, and the destructor tears the
 * link down in reverse order.
 */
#include "tests/pages/PageFixture.h"
#include "tests/pages/TextFit.h"

#include <gmock/gmock.h>

#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/comm/CommLog.h"
#include "shellcore/GlobalRecords.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "shell/MessageBox.h"
#include "shell/ModalBackdrop.h"
#include "shell/Widgets.h"
#include "tests/support/ProjectValues.h"
#include "tools/fieldsim/InstallationFile.h"
#include "tools/fieldsim/ModelMaps.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <pugixml.hpp>

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {
// Where the module list tables put their columns and rows.
constexpr int ColumnX[] = {2, 36, 111, 320, 455, 525, 778};
// Row r's top is FirstRowY + r * RowHeight: row 3 is at 55 + 81 = 136.
constexpr int FirstRowY = 55, RowHeight = 27;
} // namespace

TPageTest::TPageTest(TResources resources) {
  CommLogReset();
  CommLogConfigure(LogDir.Path().string(), /*noBufLog=*/true);
  if (resources == TResources::AsAtStartUp) {
    LoadSampleResources();
  } else {
    // In this case only the module catalogue is loaded: no resource library, machine settings or
    // user preferences.
    std::ifstream in(OVRA_TEST_SOURCE_DIR "/../resources/ModuleModels.txt");
    std::stringstream text;
    text << in.rdbuf();
    ModuleModels().LoadFromText(text.str());
  }
  Installation.Interface.ObjectCode = 0x4001;
  Installation.Interface.Id = 0x100;
  // The recorder is in place before the home page is shown, so any box shown by that page is
  // recorded too.
  ResetMessageBoxes();
  MainForm().ShowHomePage();
}

// The script is cleared, and unanswered box texts are appended to Unanswered, which this call does
// not empty.
void TPageTest::ResetMessageBoxes() {
  TMessageBox::ResetScript();
  TMessageBox::SetUnattendedRecorder([this](const TShownMessage& message) { Unanswered.push_back(message.Text); });
}

TPageTest::~TPageTest() {
  // UnpluggedLine is at least zero only when Unplug opened the slave end and kept it.
  if (UnpluggedLine >= 0)
    close(UnpluggedLine);
  // The loop stops before the link goes away.
  ModuleSets().SetVariablesLoop(false, false, false, "");
  // This is the reverse of the order in which Serve builds them, so Live goes before the Sim it
  // was built on.
  Front.reset();
  Live.reset();
  Sim.reset();
  TMessageBox::SetUnattendedRecorder({});
  CommLogReset();
}

TModuleSet* TPageTest::AddSet(uint8_t address, const std::string& name, const std::vector<uint32_t>& objectCodes) {
  auto created = std::make_unique<TModuleSet>();
  created->SetAddress(address);
  created->SetName(name);
  TModuleSet* set = ModuleSets().AddSet(std::move(created));
  // Each module's id is the address shifted left by 8, plus its position counted from 1: address 3
  // gives 0x301, 0x302 and so on. The simulated device gets the same id, so project and
  // installation match.
  uint64_t id = static_cast<uint64_t>(address) << 8;
  for (uint32_t objectCode : objectCodes) {
    const TModuleModel* model = ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode));
    // A missing model fails the test but does not stop it; the module is then given a null model
    // and type 0 registers.
    EXPECT_NE(model, nullptr) << std::hex << objectCode;
    auto module = std::make_unique<TModule>();
    module->SetModel(model, false);
    module->Id = ++id;
    set->AddModule(std::move(module));
    fieldsim::TSimModule device;
    device.ObjectCode = objectCode;
    device.Id = id;
    device.Address = address;
    fieldsim::AddModelRegisters(device.Map, model ? model->Type : 0, true);
    Installation.Modules.push_back(device);
  }
  return set;
}

fieldsim::TSimModule& TPageTest::AddModule(uint8_t address, uint32_t objectCode, uint64_t id, uint8_t rotary) {
  const TModuleModel* model = ModuleModels().FindByObjectCode(static_cast<int32_t>(objectCode));
  fieldsim::TSimModule module = fieldsim::ModelModule(objectCode, model ? model->Type : 0, id, address);
  module.RotaryAddress = rotary;
  return Installation.Modules.emplace_back(std::move(module));
}

// When the save fails, it returns false with the sets untouched; otherwise every set is deleted
// before the file is loaded back, so only what the XML holds remains.
bool TPageTest::ReopenProject(const std::string& fileName) {
  const std::filesystem::path file = Temp.Path() / fileName;
  pugi::xml_document document;
  ModuleSets().SaveToXml(document);
  if (!document.save_file(file.c_str()))
    return false;
  ModuleSets().DeleteAllSets();
  MainForm().LoadProjectFile(file.string());
  return true;
}

void TPageTest::EditOnline() {
  WithInstallation([](fieldsim::TSimInstallation& installation) {
    // A clock to set: no automatic continue.
    installation.Interface.Map.HoldingRegisters[146] = static_cast<uint16_t>(45 << 8);
    installation.Interface.ClockSetAt = std::chrono::steady_clock::now();
  });
  // An ASSERT failing below returns from this helper only; the calling test goes on unless it
  // checks for failures itself.
  PressMenuButton(MenuForm().EditOnlineButton);
  TModuleListForm& list = ModuleListForm();
  ASSERT_EQ(MainForm().CurrentPage(), &list);
  ASSERT_EQ(list.Mode, TModuleListForm::ModeOnlineExport);
  const TBoxMark mark = BoxMark();
  Click(list.UsbImportContinueButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  // The continue step must show no box at all, scripted or not.
  EXPECT_THAT(BoxesSince(mark), testing::IsEmpty());
  GoHome();
}

void TPageTest::GoHome() {
  // The loop stops before the home page is shown, as in the destructor.
  ModuleSets().SetVariablesLoop(false, false, false, "");
  MainForm().ShowHomePage();
}

void TPageTest::UseDemoInstallation() { UseInstallationFile("demo-installation.txt"); }

void TPageTest::UseInstallationFile(const std::string& name) {
  std::ifstream in(OVRA_TEST_SOURCE_DIR "/../tools/fieldsim/" + name);
  // The installation is replaced whole, so modules added before are dropped.
  Installation = fieldsim::ReadInstallation(in);
}

void TPageTest::Unplug() {
  // The slave end is opened once, without becoming the controlling terminal and without blocking,
  // and is held until the destructor. If the open fails, it gives -1, so a later Unplug tries
  // again.
  if (Front && UnpluggedLine < 0)
    UnpluggedLine = open(Front->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  Front.reset();
}

void TPageTest::Serve() { Serve(false); }

void TPageTest::ServeLive() { Serve(true); }

void TPageTest::Serve(bool live) {
  // A test may serve again (another installation): the old simulated installation goes first,
  // or its going would take the new one's place on the simulator.
  Front.reset();
  Live.reset();
  Sim.reset();
  // When the flag is set, the simulated interface stores group names and ModuleSets'
  // GroupNamesHolder is set to 0, before Sim is built from Installation.
  if (InterfaceKeepsGroupNames) {
    Installation.Interface.StoresGroupNames = true;
    ModuleSets().GroupNamesHolder = 0;
  }
  Sim = std::make_unique<fieldsim::TSimInterface>(Simulator, Installation);
  // Only ServeLive adds the live installation, built over Sim with the catalogue model type and
  // LiveClock.
  if (live)
    Live = std::make_unique<fieldsim::TLiveInstallation>(Simulator, *Sim, CatalogueModelType, LiveClock);
  Front = std::make_unique<fieldsim::TPtyFront>(Simulator);
  // The front is built last, and its slave path becomes the port the program opens.
  global::Preferences().ComPort = Front->SlavePath();
}

TPageTest::TBoxMark TPageTest::BoxMark() const { return {TMessageBox::Shown().size(), Unanswered.size()}; }

std::vector<std::string> TPageTest::BoxesSince(const TBoxMark& mark) const {
  std::vector<std::string> texts;
  const std::vector<TShownMessage>& scripted = TMessageBox::Shown();
  for (size_t i = mark.Scripted; i < scripted.size(); ++i)
    texts.push_back(scripted[i].Text);
  // The same order as in the field fixture: the scripted texts since the mark, then the unanswered
  // ones.
  texts.insert(texts.end(), Unanswered.begin() + static_cast<long>(mark.Unattended), Unanswered.end());
  return texts;
}

std::string TPageTest::CommLogText() const {
  // If the log file cannot be opened, nothing is streamed and the result is empty.
  std::ifstream in(LogDir.Path() / CommLogFileName());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void TPageTest::RefuseWrites(uint64_t id, std::set<uint16_t> registers) {
  WithInstallation([&](fieldsim::TSimInstallation& installation) {
    // The given registers replace the module's whole refused set; an empty set refuses none.
    installation.FindModuleById(id)->Map.RefusedWrites = std::move(registers);
    return 0;
  });
}

TPageTest::TAllRegisters TPageTest::AllRegisters() {
  // The copy is taken under the simulator's lock, keyed by module id.
  return WithInstallation([](fieldsim::TSimInstallation& installation) {
    TAllRegisters all;
    for (const auto& module : installation.Modules)
      all[module.Id] = module.Map.HoldingRegisters;
    return all;
  });
}

// Each register in after that is new or has changed is listed, in after's order; registers found
// only in before are not listed. A register unknown before shows FFFFFFFF as its old value. For
// example, id 0x301 with register 0x10 going from 5 to 7 gives "301:0010 0005 -> 0007".
std::vector<std::string> TPageTest::RegisterChanges(const TAllRegisters& before, const TAllRegisters& after) {
  std::vector<std::string> changes;
  for (const auto& [id, registers] : after)
    for (const auto& [address, value] : registers) {
      const auto module = before.find(id);
      const bool known = module != before.end() && module->second.count(address);
      const unsigned was = known ? module->second.at(address) : 0xFFFFFFFFu;
      if (!known || was != value) {
        char text[64];
        std::snprintf(text, sizeof text, "%llX:%04X %04X -> %04X", static_cast<unsigned long long>(id), address, was,
                      value);
        changes.emplace_back(text);
      }
    }
  return changes;
}

std::vector<std::pair<uint8_t, fieldsim::TBytes>> TPageTest::Requests() const {
  std::vector<std::pair<uint8_t, fieldsim::TBytes>> requests;
  for (const fieldsim::TBytes& frame : Simulator.Requests()) {
    uint8_t unit = 0;
    fieldsim::TBytes pdu;
    if (fieldsim::SplitFrame(frame, unit, pdu))
      requests.emplace_back(unit, pdu);
  }
  return requests;
}

void TPageTest::PressMenuButton(QPushButton* button) {
  // Menu tab 1 is selected before the click.
  MenuForm().TabControl->SetItemIndex(1);
  Click(button);
}

void TPageTest::Click(QCheckBox* box) {
  QStyleOptionButton option;
  option.initFrom(box);
  // The click goes to the centre of the indicator as the style lays it out, not to the widget's
  // centre.
  const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// The box must be a QLineEdit or a QAbstractSpinBox; everything is selected first, so the typed
// text replaces the old one.
void TPageTest::TypeOver(QWidget* box, const QString& typed) {
  box->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(box))
    edit->selectAll();
  else
    qobject_cast<QAbstractSpinBox*>(box)->selectAll();
  QTest::keyClicks(box, typed);
}

std::string TPageTest::ClickForMessage(QPushButton* button) {
  ResetMessageBoxes();
  // The first box is answered with Ok. Resetting before and after keeps the answer and the shown
  // list from carrying into other steps; when no box is shown, the result is empty.
  TMessageBox::SetNextAnswer(mrOk);
  Click(button);
  const auto& shown = TMessageBox::Shown();
  std::string text = shown.empty() ? "" : shown.back().Text;
  ResetMessageBoxes();
  return text;
}

std::filesystem::path TPageTest::ArtefactDir() {
  const std::filesystem::path dir = OVRA_TEST_ARTEFACT_DIR;
  std::filesystem::create_directories(dir);
  return dir;
}

bool TPageTest::SaveArtefact(const QImage& picture, const std::string& file) {
  return picture.save(QString::fromStdString((ArtefactDir() / file).string()));
}

bool TPageTest::SaveGrab(QWidget& widget, const std::string& file) {
  return SaveArtefact(widget.grab().toImage(), file);
}

void TPageTest::ExpectEveryTextWhole(QWidget& widget, const std::string& file) {
  // Layouts and style changes posted by the last step are done before the check and the grab.
  QCoreApplication::processEvents();
  EXPECT_THAT(TextsThatDoNotFit(widget), testing::IsEmpty()) << file;
  // The grab is saved even when the fit check fails, so the file shows the fault.
  EXPECT_TRUE(SaveGrab(widget, file));
}

QImage TPageTest::GrabOverWindow(QWidget& dialog) {
  // The dialog must have a parent. The dialog's own grab is painted over its window's grab, at its
  // frame's top-left corner.
  QWidget* window = dialog.parentWidget()->window();
  QImage picture = window->grab().toImage();
  QPainter painter(&picture);
  const QPoint at = window->mapFromGlobal(dialog.frameGeometry().topLeft());
  // Only what the dialog's mask, if it has one, lets through.
  if (!dialog.mask().isEmpty())
    painter.setClipRegion(dialog.mask().translated(window->mapFromGlobal(dialog.mapToGlobal(QPoint(0, 0)))));
  painter.drawPixmap(at, dialog.grab());
  return picture;
}

void TPageTest::ExpectMessageWhole(const std::string& text, const std::string& file, int type, uint32_t buttons) {
  MainForm().show();
  TMessageBoxForm box(&MainForm(), type, buttons, global::Config().ProductName, text);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // The backdrop stands as it would under a modal box while the checks and the grab are made.
  const TModalBackdrop backdrop(&box);
  QCoreApplication::processEvents();
  const auto* area = box.findChild<QScrollArea*>("MessageScrollBox");
  const auto* label = box.findChild<QLabel*>("MessageLabel");
  ASSERT_TRUE(area && label);
  // The message must fit without scrolling, and the viewport must be at least as tall as the label
  // needs at the viewport's width.
  EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << file << ": the message scrolls";
  EXPECT_GE(area->viewport()->height(), label->heightForWidth(area->viewport()->width())) << file;
  EXPECT_THAT(TextsThatDoNotFit(box), testing::IsEmpty()) << file;
  EXPECT_TRUE(SaveArtefact(GrabOverWindow(box), file));
}

QImage TPageTest::SavePicture(const std::string& name) {
  MainForm().show();
  // Unlike the field fixture's short wait, only the events already pending are processed.
  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  const QImage image = MainForm().grab().toImage();
  EXPECT_TRUE(SaveArtefact(image, name + ".png"));
  return image;
}

void TPageTest::LoadSampleResources() {
  // These are the same loading steps, in the same order, as in the field fixture's constructor.
  InstallSampleResources();
  MainForm().LoadResourceLibrary();
  MainForm().ReadMachineSettings();
  MainForm().ReadUserPreferences();
}

// Only direct children are searched, and the first shown label whose style name starts with
// LabelTableCell at that place is returned. The column indexes ColumnX, from 0 to 6.
QLabel* TableCell(const QWidget* panel, int column, int row) {
  const int y = FirstRowY + row * RowHeight;
  for (QLabel* cell : panel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (cell->x() == ColumnX[column] && cell->y() == y && IsShown(cell) &&
        StyleLookup(cell).startsWith(QLatin1String("LabelTableCell")))
      return cell;
  return nullptr;
}

} // namespace testsupport
