// A screen reader reading the window while field jobs run: the accessibility layer's tree
// walked from a timer, which also ticks in the event loop a blocking job runs, while the user
// reads the demonstration installation, refreshes it, upgrades a firmware, continues and saves
// a module's settings online. Like a client of the desktop's accessibility bus, the reader asks
// again for what it saw before: objects by their ids, children by the indexes it counted then.
// An object handed out after it went, or a child looked up past the end of a list that shrank
// meanwhile, ends the program here (under AddressSanitizer with a report).
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"
#include "pages/commissioning/FwUpgrad.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "shell/BlockingJob.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/Widgets.h"
#include "shellcore/GlobalRecords.h"

#include <QAccessible>
#include <QApplication>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace {

// A client of the accessibility layer, in the process: at each tick it walks the tree from the
// application down, asks for the interface of every widget, and asks again for every object it
// met in the last walk by its id and for its children by their indexes then, as a client that
// keeps the objects' paths does. Of each it reads what a screen reader reads: role, name,
// description, state, place, parent, focus, relations and children. It tells the layer's
// observers that accessibility is on for as long as it reads.
class TScreenReader {
public:
  TScreenReader() {
    QAccessible::setActive(true);
    QObject::connect(&Timer, &QTimer::timeout, [this] { Walk(); });
    Timer.start(1);
  }
  ~TScreenReader() {
    Timer.stop();
    QAccessible::setActive(false);
  }
  TScreenReader(const TScreenReader&) = delete;
  TScreenReader& operator=(const TScreenReader&) = delete;

  int WalksDuringJobs = 0;

private:
  static constexpr int MaxDepth = 64;

  void Walk() {
    WalksDuringJobs += IsBlockingJobRunning() ? 1 : 0;
    Seen.clear();
    ReadTree(QAccessible::queryAccessibleInterface(qApp), 0);
    for (QWidget* widget : QApplication::allWidgets())
      Read(QAccessible::queryAccessibleInterface(widget));
    // What the last walk saw, asked again: the objects by id, their children by the index and
    // count the walk found then.
    const std::map<QAccessible::Id, int> held = std::move(Held);
    Held.clear();
    for (const auto& [id, count] : held)
      if (QAccessibleInterface* node = QAccessible::accessibleInterface(id); node && node->isValid())
        for (int i = 0; i < count; ++i)
          Read(node->child(i));
  }

  void ReadTree(QAccessibleInterface* node, int depth) {
    if (!Read(node) || depth >= MaxDepth)
      return;
    for (int i = 0; i < node->childCount(); ++i)
      ReadTree(node->child(i), depth + 1);
  }

  // Reads one object; false when there is none, it is gone, or it was read in this walk.
  bool Read(QAccessibleInterface* node) {
    if (!node || !node->isValid())
      return false;
    const QAccessible::Id id = QAccessible::uniqueId(node);
    if (!Seen.insert(id).second)
      return false;
    Held[id] = node->childCount();
    // A child past the last one is none.
    if (node->child(node->childCount()) != nullptr)
      ADD_FAILURE() << "child past the last of " << node->text(QAccessible::Name).toStdString();
    (void)node->role();
    (void)node->text(QAccessible::Name);
    (void)node->text(QAccessible::Description);
    (void)node->text(QAccessible::Value);
    (void)node->state();
    (void)node->rect();
    if (QAccessibleInterface* parent = node->parent())
      (void)parent->indexOfChild(node);
    if (QAccessibleInterface* focus = node->focusChild())
      (void)focus->text(QAccessible::Name);
    for (const auto& relation : node->relations())
      if (relation.first)
        (void)relation.first->text(QAccessible::Name);
    return true;
  }

  QTimer Timer;
  std::set<QAccessible::Id> Seen;
  std::map<QAccessible::Id, int> Held;
};

class AccessibilityTest : public testsupport::TPageTest {
protected:
  AccessibilityTest() : TPageTest(TResources::AsAtStartUp) {}
  ~AccessibilityTest() override {
    FirmwareUpgradeForm().Run = KeptUpgradeRun;
    TFirmwareUpgradeForm::CreateUpgrader = KeptFactory;
  }

  const std::function<int(const TFirmwareUpgradeForm::TFirmwareList&)> KeptUpgradeRun = FirmwareUpgradeForm().Run;
  const decltype(TFirmwareUpgradeForm::CreateUpgrader) KeptFactory = TFirmwareUpgradeForm::CreateUpgrader;
};

// Read, Refresh, a firmware upgrade of the demo's input module with the sample package,
// Continue, and an input's setting saved online: every step ends as without a screen reader.
TEST_F(AccessibilityTest, FieldJobsSurviveAScreenReaderWalkingTheTree) {
  constexpr uint32_t InputModule = 0x4101;
  testsupport::TTempDir data;
  global::Config().AppDataDir = data.Path().string();
  std::filesystem::create_directories(global::Config().FirmwareDir);
  std::filesystem::copy_file(OVRA_SAMPLE_FIRMWARE, std::filesystem::path(global::Config().FirmwareDir) / "demo.fwz");
  MainForm().ReadMachineSettings();
  TFirmwareUpgradeForm::CreateUpgrader = [] { return LoadFirmwareUpgrader(OVRA_FWUPGRADE_PLUGIN); };
  // The dialog runs modally as in the program; its OK is pressed once the upgrade ends.
  TFirmwareUpgradeForm& dialog = FirmwareUpgradeForm();
  QTimer pressOk;
  QObject::connect(&pressOk, &QTimer::timeout, [&dialog] {
    if (dialog.isVisible() && IsShown(dialog.OkButton))
      Click(dialog.OkButton);
  });
  pressOk.start(5);
  UseDemoInstallation();
  ServeLive();
  TScreenReader reader;

  // Read configuration from USB.
  PressMenuButton(MenuForm().UsbImportButton);
  TModuleListForm& list = ModuleListForm();
  ASSERT_EQ(MainForm().CurrentPage(), &list);
  ASSERT_EQ(list.FieldStructure.Entries.size(), 1 + Installation.Modules.size());

  // Refresh.
  Click(list.UsbImportRefreshButton);
  ASSERT_EQ(MainForm().CurrentPage(), &list);
  ASSERT_EQ(list.FieldStructure.Entries.size(), 1 + Installation.Modules.size());

  // The firmware upgrade, then the page's own refresh.
  ASSERT_EQ(list.FieldStructure.UpgradableCount, 1);
  ASSERT_TRUE(list.UsbImportFirmwareButton->isEnabled());
  Click(list.UsbImportFirmwareButton);
  EXPECT_EQ(dialog.Upgraded(), 1);
  EXPECT_EQ(WithInstallation([](fieldsim::TSimInstallation& i) {
              return i.FindModuleById(0x120003)->Versions[0].FirmwareVersion;
            }),
            0x010200u);
  EXPECT_EQ(list.FieldStructure.UpgradableCount, 0);

  // Continue.
  ASSERT_TRUE(list.UsbImportContinueButton->isEnabled());
  Click(list.UsbImportContinueButton);
  ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
  ASSERT_EQ(ModuleSets().GetSets().size(), 5u);

  // An input's active state saved online on the modules page of the feeders' set.
  ModuleSetsForm().ListBox->SetItemIndex(1);
  Click(ModuleSetsForm().ModulesButton);
  TModulesForm& modules = ModulesForm();
  ASSERT_EQ(MainForm().CurrentPage(), &modules);
  TModuleSet* set = modules.ModuleSet;
  TModule* inputs = nullptr;
  for (const auto& module : set->GetModules())
    if (module->GetObjectCode() == static_cast<int32_t>(InputModule))
      inputs = module.get();
  ASSERT_NE(inputs, nullptr);
  ASSERT_TRUE(testsupport::WaitFor([&] {
    return set->GetCommStatus() == commstate::Succeeded && inputs->FindVariable("Options 3")->IsValid();
  }, 10));
  for (int row = 0; row < modules.ListBox->count(); ++row)
    if (TModulesForm::ItemModule(modules.ListBox->item(row)) == inputs)
      modules.ListBox->SetItemIndex(row);
  Click(modules.AdvancedButton);
  ASSERT_TRUE(modules.Gi[1].Off->isEnabled());
  modules.Gi[1].Off->setChecked(true);
  EXPECT_EQ(ClickForMessage(modules.SaveButton), "");
  EXPECT_EQ(WithInstallation([](fieldsim::TSimInstallation& i) {
              return i.FindModuleById(0x120003)->Map.HoldingRegisters.at(0x1004);
            }) & 0x11,
            0x11);

  // The reader did read while the jobs ran.
  EXPECT_GT(reader.WalksDuringJobs, 0);
  EXPECT_TRUE(Unanswered.empty()) << Unanswered.front();
}

} // namespace
