// The links page against a simulated installation: the list after links were programmed and
// after a deletion, the filter and the LED box, a removal the interface refuses, a read that
// fails, the items of broken and alarm-only links, the way to the link configuration page, and
// a picture of the page.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "field/Variable.h"
#include "field/FieldStructure.h"
#include "field/LinkChangeJobs.h"
#include "pages/automation/Alarms.h"
#include "pages/automation/LinkCfg.h"
#include "pages/automation/Links.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "shellcore/GlobalRecords.h"
#include "shell/FileDialog.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/LinkJobTexts.h"
#include "shell/MessageBox.h"
#include "tools/fieldsim/InstallationFile.h"

#include <gmock/gmock.h>

#include <QLabel>
#include <QListWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>


namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

constexpr uint32_t InputModule = 0x4101; // type 22
constexpr uint32_t OutputModule = 0x410A; // type 30
constexpr uint32_t Meter = 0x5001;        // type 35
constexpr uint32_t Contactor = 0x410C;    // type 32
// Ids of the fixture's modules: set address, then the module's place in the set.
constexpr uint64_t InputsId = 0x201, OutputsId = 0x202, MeterId = 0x301, ContactorId = 0x302;

// The interface's request that links or unlinks two modules: routed (66) by id to the
// interface, its inner request 103, 52 with 16 (link) or 17 (unlink).
bool IsLinkRequest(const fieldsim::TBytes& request) {
  if (request.size() < 8 || request[0] != 248 || request[1] != 66)
    return false;
  for (size_t i = 2; i + 2 < request.size(); ++i)
    if (request[i] == 103 && request[i + 1] == 52 && (request[i + 2] == 16 || request[i + 2] == 17))
      return true;
  return false;
}

class LinksPageTest : public testsupport::TPageTest {
protected:
  LinksPageTest() {
    LoadSampleResources();
    AddSet(2, "Feeders", {InputModule, OutputModule});
    AddSet(3, "Lighting", {Meter, Contactor});
    Inputs = Module(InputsId);
    Outputs = Module(OutputsId);
    MeterModule = Module(MeterId);
    ContactorModule = Module(ContactorId);
    OfflineEditing = false;
  }
  ~LinksPageTest() override {
    TMessageBox::SetUnattendedRecorder({});
    OfflineEditing = false;
  }

  static TModule* Module(uint64_t id) { return ModuleSets().FindModuleById(id); }
  static uint16_t Register(const TModule* module, const char* name) {
    return module->FindVariable(name)->GetDefinition().Register;
  }

  // A map position of the action module holds the trigger's register, in the project (as
  // read) and in the simulated module; the others hold no link.
  void Map(TModule* action, uint64_t actionId, const char* position, const std::vector<const char*>& free,
           uint16_t triggerRegister) {
    Hold(action, actionId, position, triggerRegister);
    for (const char* name : free)
      Hold(action, actionId, name, 0x8000);
  }
  // The module holds the value, in the project (as read) and in the simulated module.
  void Hold(TModule* module, uint64_t id, const char* name, uint16_t value) {
    TVariable* variable = module->FindVariable(name);
    variable->SetInteger(value);
    variable->SetValid(value != 0x8000);
    WithInstallation([&](fieldsim::TSimInstallation& installation) {
      installation.FindModuleById(id)->Map.HoldingRegisters[variable->GetDefinition().Register] = value;
      return 0;
    });
  }
  uint16_t SimRegister(uint64_t id, const TModule* module, const char* name) {
    return WithInstallation([&](fieldsim::TSimInstallation& i) {
      return i.FindModuleById(id)->Map.HoldingRegisters[Register(module, name)];
    });
  }
  // Deletes the link of the row from the list, answering Yes.
  void DeleteRow(int row) {
    TMessageBox::SetNextAnswer(mrYes);
    Click(Binding<QPushButton>(row, "deletebutton"));
  }

  // Two links programmed with the link-modules job: input 2 drives output 1, the meter's
  // event drives the contactor's Open command.
  void ProgramTwoLinks() {
    Map(Outputs, OutputsId, "Map position 1", {"Map position 2"}, Register(Inputs, "Input 2"));
    Map(ContactorModule, ContactorId, "Map position Open", {"Map position Close"}, Register(MeterModule, "Event 1"));
    TModuleSets& project = ModuleSets();
    const std::string& port = global::Preferences().ComPort;
    ASSERT_EQ(project.LinkModules(Inputs, Outputs, TModuleSets::lmLink, port), 0u);
    ASSERT_EQ(project.LinkModules(MeterModule, ContactorModule, TModuleSets::lmLink, port), 0u);
  }

  // An alarm-only link on the meter's third alarm, as the link configuration page makes one,
  // listed without reading the interface again (through the filter).
  void AddAlarmOnlyLink() {
    auto alarm = std::make_unique<TModulesLink>();
    alarm->Trigger = MeterModule;
    alarm->TriggerIndex = 3;
    alarm->Alarm = true;
    ModuleSets().AddLink(std::move(alarm));
    ASSERT_NO_FATAL_FAILURE(ChooseFilter("Single-phase energy meter"));
    ASSERT_NO_FATAL_FAILURE(ChooseFilter("(all modules)"));
  }

  void ShowPage(bool online = true) {
    Page.SetOnline(online);
    MainForm().ShowPage(Page.Scene());
  }

  // On the box's indicator.
  static void ClickBox(QWidget* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

  QWidget* Item(int row) const { return Page.ListBox->itemWidget(Page.ListBox->item(row)); }
  template <class T = QWidget>
  T* Binding(int row, const char* name) const {
    return Item(row)->findChild<T*>(name);
  }
  // One side of an item as the user sees it: "<name> [<id>]", or the stand-in text with
  // "(x)" for the broken-module icon and "(!)" for the alarm-only icon, and " [<id>]" where the
  // id of the missing module shows.
  // A name too long for its label is cut there and shown whole in its tool tip.
  static std::string WholeText(const QLabel* label) {
    if (label->toolTip().isEmpty())
      return label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    return label->toolTip().toStdString();
  }
  std::string Side(int row, const char* side) const {
    const std::string s = side;
    std::string text;
    if (IsShown(Binding(row, ("iconko" + s).c_str())))
      text += "(x) ";
    if (s == "right" && IsShown(Binding(row, "iconalarmright")))
      text += "(!) ";
    if (IsShown(Binding(row, ("name" + s).c_str())))
      text += WholeText(Binding<QLabel>(row, ("name" + s).c_str())) + " [" +
              Binding<QLabel>(row, ("id" + s).c_str())->text().toStdString() + "]";
    if (IsShown(Binding(row, ("textko" + s).c_str()))) {
      text += Binding<QLabel>(row, ("textko" + s).c_str())->text().toStdString();
      if (IsShown(Binding(row, ("id" + s).c_str())))
        text += " [" + Binding<QLabel>(row, ("id" + s).c_str())->text().toStdString() + "]";
    }
    return text;
  }
  // Every item: both sides, and "edit" when its edit button shows.
  std::vector<std::string> Items() const {
    std::vector<std::string> items;
    for (int row = 0; row < Page.ListBox->count(); ++row)
      items.push_back(Side(row, "left") + " -> " + Side(row, "right") +
                      (IsShown(Binding(row, "editbutton")) ? " edit" : ""));
    return items;
  }
  std::vector<std::string> FilterItems() const {
    std::vector<std::string> items;
    for (int i = 0; i < Page.FilterComboBox->count(); ++i)
      items.push_back(Page.FilterComboBox->itemText(i).toStdString());
    return items;
  }
  void ChooseFilter(const std::string& text) {
    const int index = Page.FilterComboBox->findText(QString::fromStdString(text));
    ASSERT_GE(index, 0) << text;
    Page.FilterComboBox->SetItemIndex(index);
  }
  std::vector<fieldsim::TSimLink> SimLinks() {
    return WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.Links; });
  }
  // The row's mark of a link whose modules hold only part of it; "" when not shown.
  std::string NotWholeMark(int row) const {
    const QLabel* mark = Binding<QLabel>(row, "notwhole");
    return mark && IsShown(mark) ? WholeText(mark) : "";
  }
  bool SimLed(uint64_t id) {
    return WithInstallation([id](fieldsim::TSimInstallation& i) { return i.FindModuleById(id)->LedOn; });
  }

  TLinksForm& Page = LinksForm();
  TModule* Inputs = nullptr;
  TModule* Outputs = nullptr;
  TModule* MeterModule = nullptr;
  TModule* ContactorModule = nullptr;
  const std::string InputsItem = "Feeders: Input module [0000-0000-0000-0201]";
  const std::string OutputsItem = "Feeders: Output module [0000-0000-0000-0202]";
  const std::string MeterItem = "Lighting: Single-phase energy meter [0000-0000-0000-0301]";
  const std::string ContactorItem = "Lighting: Contactor command module [0000-0000-0000-0302]";
};

TEST_F(LinksPageTest, ListsTheProgrammedLinksAndReadsThemAgainAfterADeletion) {
  Serve();
  ASSERT_NO_FATAL_FAILURE(ProgramTwoLinks());
  // A link the project had before is replaced by the interface's.
  auto stale = std::make_unique<TModulesLink>();
  stale->Trigger = Inputs;
  ModuleSets().AddLink(std::move(stale));

  ShowPage();

  EXPECT_TRUE(Unanswered.empty());
  EXPECT_EQ(Page.LinkTable().Count(), 2u);
  ASSERT_EQ(ModuleSets().GetLinks().size(), 2u);
  const TModulesLink& first = *ModuleSets().GetLinks()[0];
  EXPECT_EQ(first.Trigger, Inputs);
  EXPECT_EQ(first.Action, Outputs);
  EXPECT_EQ(first.TriggerIndex, 2);
  EXPECT_EQ(first.ActionIndex, 1);
  EXPECT_TRUE(first.DrivesAction);
  EXPECT_FALSE(first.Alarm);
  const TModulesLink& second = *ModuleSets().GetLinks()[1];
  EXPECT_EQ(second.Trigger, MeterModule);
  EXPECT_EQ(second.Action, ContactorModule);
  EXPECT_EQ(second.TriggerIndex, 1);
  EXPECT_THAT(Items(), ElementsAre(InputsItem + " -> " + OutputsItem + " edit",
                                   MeterItem + " -> " + ContactorItem + " edit"));
  EXPECT_EQ(TLinksForm::ItemLink(Page.ListBox->item(0)), &first);
  EXPECT_EQ(TLinksForm::ButtonLink(Binding(1, "deletebutton")), &second);
  EXPECT_THAT(FilterItems(), ElementsAre("(all modules)", "▼ Feeders", "Input module", "Output module",
                                         "▼ Lighting", "Single-phase energy meter",
                                         "Contactor command module"));
  EXPECT_EQ(Page.FilterComboBox->ItemIndex(), 0);
  EXPECT_TRUE(IsShown(Page.OnlineIconPanel));

  // No keeps the link; Yes clears it out of the modules and the interface, and the list is
  // read again.
  TMessageBox::SetNextAnswer(mrNo);
  Click(Binding<QPushButton>(0, "deletebutton"));
  EXPECT_EQ(SimLinks().size(), 2u);
  EXPECT_EQ(Page.ListBox->count(), 2);
  TMessageBox::SetNextAnswer(mrYes);
  Click(Binding<QPushButton>(0, "deletebutton"));

  EXPECT_EQ(TMessageBox::Shown().back().Text, "Are you sure you want to delete the modules link?\n• Feeders: Input "
                                              "module → Feeders: Output module (Input 2 → Output 1)");
  EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{MeterId, ContactorId}}));
  EXPECT_THAT(Items(), ElementsAre(MeterItem + " -> " + ContactorItem + " edit"));
  ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  EXPECT_EQ(ModuleSets().GetLinks()[0]->Trigger, MeterModule);
  EXPECT_EQ(Page.HintLabel->text(), "Module link deleted");
  EXPECT_TRUE(Page.HintTimer->IsActive());
  EXPECT_EQ(Page.HintTimer->Interval(), 5000);
  EXPECT_EQ(WithInstallation([&](fieldsim::TSimInstallation& i) {
              return i.FindModuleById(OutputsId)->Map.HoldingRegisters[Register(Outputs, "Map position 1")];
            }),
            0x8000);
  EXPECT_FALSE(ModuleSets().IsVariablesLoopRunning());
  EXPECT_TRUE(Unanswered.empty());
}

TEST_F(LinksPageTest, FilterListsTheLinksOfOneModuleAndKeepsItsChoiceOnAHeader) {
  Serve();
  ASSERT_NO_FATAL_FAILURE(ProgramTwoLinks());
  ShowPage();
  int changes = 0;
  const auto handler = Page.FilterComboBox->OnChange;
  Page.FilterComboBox->OnChange = [&] {
    ++changes;
    handler();
  };
  EXPECT_FALSE(Page.LightCheckBox->isEnabled());

  ASSERT_NO_FATAL_FAILURE(ChooseFilter("Output module"));
  EXPECT_THAT(Items(), ElementsAre(InputsItem + " -> " + OutputsItem + " edit"));
  EXPECT_TRUE(Page.LightCheckBox->isEnabled());
  ASSERT_NO_FATAL_FAILURE(ChooseFilter("Single-phase energy meter"));
  EXPECT_THAT(Items(), ElementsAre(MeterItem + " -> " + ContactorItem + " edit"));

  // A set header puts the previous choice back, without running the change handler again.
  changes = 0;
  ASSERT_NO_FATAL_FAILURE(ChooseFilter("▼ Feeders"));
  EXPECT_EQ(Page.FilterComboBox->currentText().toStdString(), "Single-phase energy meter");
  EXPECT_THAT(Items(), ElementsAre(MeterItem + " -> " + ContactorItem + " edit"));
  EXPECT_EQ(changes, 1);
  Page.FilterComboBox->SetItemIndex(-1);
  EXPECT_EQ(Page.FilterComboBox->currentText().toStdString(), "Single-phase energy meter");

  ASSERT_NO_FATAL_FAILURE(ChooseFilter("(all modules)"));
  EXPECT_EQ(Items().size(), 2u);
  EXPECT_FALSE(Page.LightCheckBox->isEnabled());

  // Showing the page again comes back to all modules.
  ASSERT_NO_FATAL_FAILURE(ChooseFilter("Input module"));
  MainForm().ShowHomePage();
  ShowPage();
  EXPECT_EQ(Page.FilterComboBox->ItemIndex(), 0);
  EXPECT_EQ(Items().size(), 2u);
  EXPECT_TRUE(Unanswered.empty());
}

TEST_F(LinksPageTest, LightBoxSwitchesTheFilteredModulesLedAndKeepsItsStateWhenTheCommandFails) {
  Serve();
  ShowPage();
  ASSERT_NO_FATAL_FAILURE(ChooseFilter("Input module"));
  ASSERT_TRUE(Page.LightCheckBox->isEnabled());

  ClickBox(Page.LightCheckBox);
  EXPECT_TRUE(SimLed(InputsId));
  EXPECT_TRUE(Page.LightCheckBox->isChecked());
  // Another filter leaves the box as it is.
  ASSERT_NO_FATAL_FAILURE(ChooseFilter("Output module"));
  EXPECT_TRUE(Page.LightCheckBox->isChecked());
  ASSERT_NO_FATAL_FAILURE(ChooseFilter("Input module"));

  const std::string port = global::Preferences().ComPort;
  global::Preferences().ComPort = (LogDir.Path() / "no-such-port").string();
  ClickBox(Page.LightCheckBox);
  EXPECT_TRUE(Page.LightCheckBox->isChecked());
  EXPECT_TRUE(SimLed(InputsId));
  global::Preferences().ComPort = port;
  ClickBox(Page.LightCheckBox);
  EXPECT_FALSE(SimLed(InputsId));
  EXPECT_FALSE(Page.LightCheckBox->isChecked());
}

// A removal that does not complete (the link cut while the modules are cleared, or the unlink
// refused once they are) shows the error; the link stays in the project and in the list, as the
// installation may still hold it. Deleted again, the installation answering, it goes.
TEST_F(LinksPageTest, ARemovalThatDidNotCompleteKeepsTheLinkListed) {
  Serve();
  ASSERT_NO_FATAL_FAILURE(ProgramTwoLinks());
  ShowPage();
  const std::vector<std::string> both = {InputsItem + " -> " + OutputsItem + " edit",
                                         MeterItem + " -> " + ContactorItem + " edit"};
  ASSERT_EQ(Items(), both);
  const uint16_t input2 = Register(Inputs, "Input 2");
  const struct {
    const char* Name;
    std::function<void()> Cut, Restore;
    const char* Error;
    uint16_t Output1; // what output 1 of the link's outputs module holds afterwards
  } cases[] = {
      {"the link cut", [&] { Front->SetStopped(true); }, [&] { Front->SetStopped(false); },
       "Unable to delete modules link.\nError: 0001-", input2},
      {"the unlink refused",
       [&] { WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.RefusedLinkRequests = 3; }); },
       [&] { WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.RefusedLinkRequests = 0; }); },
       "Unable to delete modules link.\nError: 0003-0304", 0x8000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMessageBox::ResetScript();
    TMessageBox::SetNextAnswer(mrYes);
    TMessageBox::SetNextAnswer(mrOk);
    c.Cut();
    Click(Binding<QPushButton>(0, "deletebutton"));
    c.Restore();
    ASSERT_EQ(TMessageBox::Shown().size(), 2u);
    EXPECT_EQ(TMessageBox::Shown()[1].Text.rfind(c.Error, 0), 0u) << TMessageBox::Shown()[1].Text;
    EXPECT_EQ(SimLinks().size(), 2u);
    EXPECT_EQ(ModuleSets().GetLinks().size(), 2u);
    EXPECT_EQ(Items(), both);
    EXPECT_EQ(SimRegister(OutputsId, Outputs, "Map position 1"), c.Output1);
    EXPECT_NE(Page.HintLabel->text(), "Module link deleted");
  }
  DeleteRow(0);
  EXPECT_EQ(Page.HintLabel->text(), "Module link deleted");
  EXPECT_EQ(SimLinks().size(), 1u);
  EXPECT_THAT(Items(), ElementsAre(MeterItem + " -> " + ContactorItem + " edit"));
  EXPECT_TRUE(Unanswered.empty());
}

// The meter's link to the contactor's Open command beside the input's link to output 1. A
// removal stops at the first write a module does not take, or at the unlink the link cut: the
// error says what the field holds then, the row is marked while the modules hold only part of
// the link, and Delete again finishes it. Whatever the stop, the only registers that change
// are the link's own.
TEST_F(LinksPageTest, ARemovalThatStopsPartWaySaysWhatTheFieldHoldsAndDeleteAgainFinishesIt) {
  Serve();
  const uint16_t open = Register(ContactorModule, "Map position Open");
  const uint16_t event = Register(MeterModule, "Options Ev1");
  char meterEvent[40], contactorOpen[40];
  std::snprintf(meterEvent, sizeof meterEvent, "%llX:%04X 0002 -> 0000", static_cast<unsigned long long>(MeterId), event);
  std::snprintf(contactorOpen, sizeof contactorOpen, "%llX:%04X %04X -> 8000", static_cast<unsigned long long>(ContactorId),
                open, Register(MeterModule, "Event 1"));
  const std::string deleteError = "Unable to delete modules link.\nError: ";
  const std::string partly =
      "\nThe modules no longer hold the whole link and the interface still pairs them: delete it again to finish.";
  const std::string unchanged = "\nThe modules were not changed and the link is still there.";
  // No write the modules answered changed anything: the one not answered may have been taken.
  const std::string maybePartly =
      "\nThe modules may no longer hold the whole link and the interface still pairs them: delete it again to finish.";
  // Whether a request writes the module's register.
  auto writes = [](const TModule* module, uint16_t address) {
    const auto group = static_cast<uint8_t>(module->GetSet()->GetAddress());
    return [group, address](const fieldsim::TBytes& request) {
      return request.size() > 4 && request[0] == group && (request[1] == 6 || request[1] == 16) &&
             (request[2] << 8 | request[3]) == address;
    };
  };
  const std::string unlinkNotAnswered =
      "\nThe modules no longer hold the link and the interface may still pair them: delete it again to finish.";
  const struct {
    const char* Name;
    std::function<void()> Cut, Restore;
    bool Partly;                           // the modules hold part of the link afterwards
    std::vector<std::string> ChangedBefore; // what the stopped removal changed
    std::string State;                      // what the box says the field holds
    std::string NotTaken;                   // the line naming who did not take or answer its write
  } cases[] = {
      {"the contactor refuses its Open position", [&] { RefuseWrites(ContactorId, {open}); },
       [&] { RefuseWrites(ContactorId, {}); }, false, {}, unchanged,
       "\nWrite not taken by: Lighting: Contactor command module"},
      {"the meter refuses its event's options", [&] { RefuseWrites(MeterId, {event}); }, [&] { RefuseWrites(MeterId, {}); }, true,
       {contactorOpen}, partly, "\nWrite not taken by: Lighting: Single-phase energy meter"},
      // The contactor may have taken its Open position, or not.
      {"the link cut at the contactor's Open position", [&] { Front->StopAtRequest(writes(ContactorModule, open)); },
       [&] { Front->SetStopped(false); }, true, {}, maybePartly, "\nNo answer from: Lighting: Contactor command module"},
      // The contactor answered that it let its Open position go.
      {"the link cut at the meter's event options", [&] { Front->StopAtRequest(writes(MeterModule, event)); },
       [&] { Front->SetStopped(false); }, true, {contactorOpen}, partly,
       "\nNo answer from: Lighting: Single-phase energy meter"},
      // The modules were cleared; the interface may have unpaired them.
      {"the link cut at the unlink", [&] { Front->StopAtRequest(IsLinkRequest); }, [&] { Front->SetStopped(false); },
       true, {contactorOpen, meterEvent}, unlinkNotAnswered, "\nNo answer from the interface."},
  };
  const std::string link = "\n• Lighting: Single-phase energy meter → Lighting: Contactor command module (Event → Open command)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(ProgramTwoLinks());
    Hold(MeterModule, MeterId, "Options Ev1", 0x02);
    ShowPage();
    Click(Page.RefreshButton); // shown already after the first case
    ASSERT_EQ(Items().size(), 2u);
    const auto before = AllRegisters();
    Page.Hint.Clear();
    TMessageBox::ResetScript();
    TMessageBox::SetNextAnswer(mrYes);
    TMessageBox::SetNextAnswer(mrOk);
    c.Cut();
    Click(Binding<QPushButton>(1, "deletebutton"));
    c.Restore();
    ASSERT_EQ(TMessageBox::Shown().size(), 2u);
    const std::string& error = TMessageBox::Shown()[1].Text;
    EXPECT_EQ(error.rfind(deleteError, 0), 0u) << error;
    const std::string end = c.State + link + c.NotTaken;
    EXPECT_TRUE(error.size() > end.size() && error.compare(error.size() - end.size(), end.size(), end) == 0) << error;
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), testing::UnorderedElementsAreArray(c.ChangedBefore));
    EXPECT_EQ(SimLinks().size(), 2u);
    ASSERT_EQ(Items().size(), 2u);
    EXPECT_EQ(NotWholeMark(1), c.Partly ? "⚠ Incomplete in the modules" : "");
    EXPECT_EQ(NotWholeMark(0), "");
    EXPECT_NE(Page.HintLabel->text(), "Module link deleted");

    DeleteRow(1);
    EXPECT_EQ(Page.HintLabel->text(), "Module link deleted");
    EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{InputsId, OutputsId}}));
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), UnorderedElementsAre(contactorOpen, meterEvent));
    ASSERT_NO_FATAL_FAILURE(ChooseFilter("(all modules)"));
    EXPECT_THAT(Items(), ElementsAre(InputsItem + " -> " + OutputsItem + " edit"));
    // The next case programs the meter's link again.
    WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.Links.clear(), 0; });
  }
  EXPECT_TRUE(Unanswered.empty());
  // The mark and the error in every language.
  ASSERT_NO_FATAL_FAILURE(ProgramTwoLinks());
  Click(Page.RefreshButton);
  ASSERT_EQ(ModuleSets().GetLinks().size(), 2u);
  ModuleSets().GetLinks()[1]->NotWhole = true;
  ASSERT_NO_FATAL_FAILURE(ChooseFilter("Single-phase energy meter"));
  ASSERT_NO_FATAL_FAILURE(ChooseFilter("(all modules)"));
  MainForm().show();
  for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
    UiTextHandler().SetLanguage(language, true);
    EXPECT_NE(NotWholeMark(1), "");
    ExpectEveryTextWhole(MainForm(), std::string("links-not-whole-") + language + ".png");
    ExpectMessageWhole(FormatUiText({"Link config", "DeleteLinkError", "Unable to delete modules link.\nError: %04X-%04X"},
                                    1u, 0x0304u) +
                           "\n" +
                           GetUiText({"Link config", "RemovalPartly",
                                      "The modules no longer hold the whole link and the interface still pairs them: "
                                      "delete it again to finish."}) +
                           "\n" + LinkLine(*ModuleSets().GetLinks()[1]),
                       std::string("link-delete-partly-") + language + ".png", mtError, mbOK);
  }
  UiTextHandler().SetLanguage("en-EN", true);
}

// Two links on one module, as the field can hold them. Deleting one changes only its own
// registers: the other keeps its trigger bit, its event's linked bit and its command.
TEST_F(LinksPageTest, ARemovalLeavesEveryBitOfAnotherLinkOfItsModules) {
  TModuleSet* incoming = AddSet(4, "Incoming", {0x7002, 0x410B}); // trip unit (1011), breaker command
  TModule* tripUnit = incoming->FindModuleByType(1011);
  TModule* breaker = incoming->FindModuleByType(31);
  Serve();
  const std::string& port = global::Preferences().ComPort;
  const struct {
    const char* Name;
    std::function<void()> Program; // two links, the second one deleted
    std::vector<std::pair<const TModule*, const char*>> Changed; // registers the deletion may change
  } cases[] = {
      {"input 1 drives the contactor, input 2 output 2",
       [&] {
         Hold(Inputs, InputsId, "Options 1", 0x30);
         Hold(Inputs, InputsId, "Options 2", 0x30);
         Map(Outputs, OutputsId, "Map position 2", {"Map position 1"}, Register(Inputs, "Input 2"));
         Map(ContactorModule, ContactorId, "Map position Open", {"Map position Close"}, Register(Inputs, "Input 1"));
         ASSERT_EQ(ModuleSets().LinkModules(Inputs, Outputs, TModuleSets::lmLink, port), 0u);
         ASSERT_EQ(ModuleSets().LinkModules(Inputs, ContactorModule, TModuleSets::lmLink, port), 0u);
       },
       {{ContactorModule, "Map position Open"}, {Inputs, "Options 1"}}},
      {"the trip unit's event 1 drives the breaker, its Opened state the contactor",
       [&] {
         Hold(tripUnit, tripUnit->Id, "Options Ev1", 0x03);
         Map(breaker, breaker->Id, "Map position Open", {"Map position Close"}, Register(tripUnit, "Event 1"));
         Map(ContactorModule, ContactorId, "Map position Open", {"Map position Close"}, Register(tripUnit, "Opened"));
         ASSERT_EQ(ModuleSets().LinkModules(tripUnit, breaker, TModuleSets::lmLink, port), 0u);
         ASSERT_EQ(ModuleSets().LinkModules(tripUnit, ContactorModule, TModuleSets::lmLink, port), 0u);
       },
       {{ContactorModule, "Map position Open"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.Links.clear(), 0; });
    ASSERT_NO_FATAL_FAILURE(c.Program());
    ShowPage();
    Click(Page.RefreshButton); // shown already after the first case
    ASSERT_EQ(Items().size(), 2u);
    const auto before = AllRegisters();
    // The second link programmed: the contactor's.
    const int contactorRow = TLinksForm::ItemLink(Page.ListBox->item(0))->Action == ContactorModule ? 0 : 1;
    DeleteRow(contactorRow);
    EXPECT_EQ(Page.HintLabel->text(), "Module link deleted");
    EXPECT_EQ(SimLinks().size(), 1u);
    const std::vector<std::string> changes = RegisterChanges(before, AllRegisters());
    for (const std::string& change : changes) {
      bool expected = false;
      for (const auto& [module, name] : c.Changed) {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "%llX:%04X ", static_cast<unsigned long long>(module->Id),
                      Register(module, name));
        expected = expected || change.rfind(prefix, 0) == 0;
      }
      EXPECT_TRUE(expected) << change;
    }
    EXPECT_EQ(Items().size(), 1u);
  }
  EXPECT_TRUE(Unanswered.empty());
}

TEST_F(LinksPageTest, FailedReadReportsTheErrorAndLeavesTheProjectWithoutLinks) {
  auto link = std::make_unique<TModulesLink>();
  link->Trigger = Inputs;
  link->Action = Outputs;
  ModuleSets().AddLink(std::move(link));
  global::Preferences().ComPort = (LogDir.Path() / "no-such-port").string();

  ShowPage();

  ASSERT_EQ(Unanswered.size(), 1u);
  EXPECT_EQ(Unanswered[0], "Unable to read links configuration from USB.\n\nError: 0001-0101.");
  EXPECT_TRUE(ModuleSets().GetLinks().empty());
  EXPECT_FALSE(ModuleSets().FieldLinksReadable.load());
  EXPECT_EQ(Page.ListBox->count(), 0);
  EXPECT_EQ(Page.FilterComboBox->count(), 7);
  // Until a read succeeds, the page says that its list is not the installation's.
  EXPECT_EQ(Page.HintLabel->text(), "Links not read: this list is not the installation's.");
  ExpectEveryTextWhole(*Page.Scene(), "links-not-read-en.png");
  for (const char* language : {"fr-FR", "it-IT"}) {
    UiTextHandler().SetLanguage(language, true);
    ExpectEveryTextWhole(*Page.Scene(), std::string("links-not-read-") + language + ".png");
  }
  UiTextHandler().SetLanguage("en-EN", true);
  Serve();
  Click(Page.RefreshButton);
  EXPECT_EQ(Page.HintLabel->text(), "");
  EXPECT_TRUE(ModuleSets().LinksKnown);
}

// Links whose modules the project lacks and a link that only raises an alarm, as the list
// shows them.
TEST_F(LinksPageTest, ItemsOfBrokenAndAlarmOnlyLinks) {
  // The first id is the trigger's when that module can trigger, else the second's; with neither
  // module in the project, the first.
  Installation.Interface.Links = {{InputsId, 0x999}, {0x998, OutputsId}, {0x998, 0x997}};
  Serve();
  ShowPage();
  AddAlarmOnlyLink();

  // In the list's order: by trigger module, a missing one last. A missing module shows the id the
  // interface's table names it by.
  const std::string broken = "(x) Broken or misconfigured module [0000-0000-0000-0";
  EXPECT_THAT(Items(), ElementsAre(InputsItem + " -> " + broken + "999]", OutputsItem + " -> " + broken + "998]",
                                   MeterItem + " -> (!) Alarm 3 edit", broken + "998] -> " + broken + "997]"));
  EXPECT_TRUE(Unanswered.empty());
}

TEST_F(LinksPageTest, EditAndAddOpenTheLinkConfigurationPageAndItsBackComesHere) {
  Serve();
  ASSERT_NO_FATAL_FAILURE(ProgramTwoLinks());
  ShowPage(false);
  TModulesLink* second = ModuleSets().GetLinks()[1].get();

  Click(Binding<QPushButton>(1, "editbutton"));
  EXPECT_EQ(MainForm().CurrentPage(), &LinkConfigForm());
  EXPECT_EQ(LinkConfigForm().WorkingLink(), second);
  EXPECT_FALSE(LinkConfigForm().IsOnline());
  Click(LinkConfigForm().findChild<QPushButton*>("BackButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_EQ(Items().size(), 2u) << "read again";

  Page.SetOnline(true);
  Click(Page.AddButton);
  EXPECT_EQ(MainForm().CurrentPage(), &LinkConfigForm());
  EXPECT_TRUE(LinkConfigForm().IsOnline());
  EXPECT_NE(LinkConfigForm().WorkingLink(), nullptr);
  EXPECT_EQ(ModuleSets().GetLinks().size(), 2u);
  EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());
  Click(LinkConfigForm().findChild<QPushButton*>("BackButton"));
  EXPECT_FALSE(ModuleSets().IsVariablesLoopRunning());

  Click(Page.findChild<QPushButton*>("BackButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &MenuForm());
  EXPECT_TRUE(Unanswered.empty());
}

// Two links on one outputs module, as the field can hold them: input 2 drives output 1 and the
// lighting meter's event output 2. Each is read back on its own output (the link page shows the
// meter's on output 2), and deleting one leaves the other's map position as the field holds it.
TEST_F(LinksPageTest, TwoLinksOnOneOutputsModuleAreEachReadBackAndDeletedOnTheirOwnOutput) {
  Serve();
  const uint16_t input2 = Register(Inputs, "Input 2");
  Map(Outputs, OutputsId, "Map position 1", {}, input2);
  Map(Outputs, OutputsId, "Map position 2", {}, Register(MeterModule, "Event 1"));
  const std::string& port = global::Preferences().ComPort;
  ASSERT_EQ(ModuleSets().LinkModules(Inputs, Outputs, TModuleSets::lmLink, port), 0u);
  ASSERT_EQ(ModuleSets().LinkModules(MeterModule, Outputs, TModuleSets::lmLink, port), 0u);
  ShowPage();
  ASSERT_EQ(ModuleSets().GetLinks().size(), 2u);
  EXPECT_EQ(ModuleSets().GetLinks()[0]->ActionIndex, 1);
  EXPECT_EQ(ModuleSets().GetLinks()[0]->TriggerIndex, 2);
  EXPECT_EQ(ModuleSets().GetLinks()[1]->ActionIndex, 2);
  EXPECT_EQ(ModuleSets().GetLinks()[1]->TriggerIndex, 1);

  Click(Binding<QPushButton>(1, "editbutton"));
  TComboBox* action = LinkConfigForm().ActionEntityComboBox;
  ASSERT_GE(action->ItemIndex(), 0);
  EXPECT_EQ(action->itemData(action->ItemIndex()).toUInt() & 0xFFFF, 2u);
  Click(LinkConfigForm().findChild<QPushButton*>("BackButton"));
  ASSERT_EQ(MainForm().CurrentPage(), &Page);

  DeleteRow(1);
  EXPECT_EQ(SimLinks(), (std::vector<fieldsim::TSimLink>{{InputsId, OutputsId}}));
  EXPECT_EQ(SimRegister(OutputsId, Outputs, "Map position 1"), input2);
  EXPECT_EQ(SimRegister(OutputsId, Outputs, "Map position 2"), 0x8000);
  EXPECT_EQ(SimRegister(MeterId, MeterModule, "Options Ev1") & 0x03, 0);
  ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  EXPECT_EQ(ModuleSets().GetLinks()[0]->ActionIndex, 1);
  EXPECT_TRUE(Unanswered.empty());
}

// Load shedding of the pumps' meter holds output 1 of their outputs module while the lighting
// meter's event drives output 2 through a link: both positions hold the same register, every
// meter's first event. The link is read back on output 2, and deleting it leaves load shedding.
TEST_F(LinksPageTest, ALinkBesideLoadSheddingIsReadBackAndDeletedOnItsOwnOutput) {
  TModuleSet* pumps = AddSet(4, "Pumps", {Meter, OutputModule});
  TModule* pumpsMeter = pumps->FindModuleByType(35);
  TModule* pumpsOutputs = pumps->FindModuleByType(30);
  Serve();
  Hold(pumpsMeter, pumpsMeter->Id, "Measure Ev1", 0x502A);
  Map(pumpsOutputs, pumpsOutputs->Id, "Map position 1", {}, 0x5000);
  Map(pumpsOutputs, pumpsOutputs->Id, "Map position 2", {}, Register(MeterModule, "Event 1"));
  ASSERT_EQ(ModuleSets().LinkModules(MeterModule, pumpsOutputs, TModuleSets::lmLink, global::Preferences().ComPort), 0u);
  ShowPage();
  ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
  EXPECT_EQ(ModuleSets().GetLinks()[0]->ActionIndex, 2);

  DeleteRow(0);
  EXPECT_TRUE(SimLinks().empty());
  EXPECT_EQ(SimRegister(pumpsOutputs->Id, pumpsOutputs, "Map position 1"), 0x5000);
  EXPECT_EQ(SimRegister(pumpsOutputs->Id, pumpsOutputs, "Map position 2"), 0x8000);
  EXPECT_EQ(SimRegister(pumpsMeter->Id, pumpsMeter, "Measure Ev1"), 0x502A);
  EXPECT_TRUE(Unanswered.empty());
}

// Load shedding of the pumps' meter holds output 1 (its first event, 0x5000) and the same
// meter's event 2 drives output 2 through a link. The link is read back on event 2 and output 2,
// and its deletion changes output 2 alone. A removal that stopped at the unlink had emptied
// output 2: Refresh then lists the link without a position in the outputs module, marked, and
// Delete again leaves load shedding's output and event as they are.
TEST_F(LinksPageTest, AMetersEvent2LinkBesideItsLoadSheddingIsReadBackAndDeletedOnItsOwnRegisters) {
  TModuleSet* pumps = AddSet(4, "Pumps", {Meter, OutputModule});
  TModule* meter = pumps->FindModuleByType(35);
  TModule* outputs = pumps->FindModuleByType(30);
  Serve();
  const uint16_t event2 = Register(meter, "Event 2");
  const std::string item = "Pumps: Single-phase energy meter [0000-0000-0000-0401] -> "
                           "Pumps: Output module [0000-0000-0000-0402] edit";
  char output2[40];
  std::snprintf(output2, sizeof output2, "%llX:%04X %04X -> 8000", static_cast<unsigned long long>(outputs->Id),
                Register(outputs, "Map position 2"), event2);
  Hold(meter, meter->Id, "Measure Ev1", 0x502A);
  Hold(meter, meter->Id, "Options Ev1", 0x02);
  Map(outputs, outputs->Id, "Map position 1", {}, 0x5000);
  for (const bool unlinkRefusedFirst : {false, true}) {
    SCOPED_TRACE(unlinkRefusedFirst ? "the unlink refused first" : "deleted at once");
    Map(outputs, outputs->Id, "Map position 2", {}, event2);
    ASSERT_EQ(ModuleSets().LinkModules(meter, outputs, TModuleSets::lmLink, global::Preferences().ComPort), 0u);
    ShowPage();
    Click(Page.RefreshButton); // shown already after the first case
    ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
    const TModulesLink* link = ModuleSets().GetLinks()[0].get();
    EXPECT_EQ(link->TriggerIndex, 2);
    EXPECT_EQ(link->ActionIndex, 2);
    EXPECT_EQ(link->TriggerAddress, event2);
    EXPECT_THAT(Items(), ElementsAre(item));
    EXPECT_EQ(NotWholeMark(0), "");
    const TAllRegisters before = AllRegisters();

    if (unlinkRefusedFirst) {
      WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.RefusedLinkRequests = 3; });
      TMessageBox::ResetScript();
      TMessageBox::SetNextAnswer(mrYes);
      TMessageBox::SetNextAnswer(mrOk);
      Click(Binding<QPushButton>(0, "deletebutton"));
      WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.RefusedLinkRequests = 0; });
      ASSERT_EQ(TMessageBox::Shown().size(), 2u);
      EXPECT_THAT(RegisterChanges(before, AllRegisters()), ElementsAre(output2));
      Click(Page.RefreshButton);
      ASSERT_EQ(ModuleSets().GetLinks().size(), 1u);
      link = ModuleSets().GetLinks()[0].get();
      EXPECT_EQ(link->ActionIndex, 0);
      EXPECT_EQ(link->TriggerIndex, 2);
      EXPECT_THAT(Items(), ElementsAre(item));
      EXPECT_EQ(NotWholeMark(0), "⚠ Incomplete in the modules");
    }

    DeleteRow(0);
    EXPECT_EQ(Page.HintLabel->text(), "Module link deleted");
    EXPECT_TRUE(SimLinks().empty());
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), ElementsAre(output2));
    EXPECT_TRUE(Items().empty());
  }
  EXPECT_TRUE(Unanswered.empty());
}

// Installations this program would not have written itself, each in both orders of the
// interface's table: every link is read back on the registers that hold its own trigger and
// marked when its modules do not hold it whole; deleting one changes only its own registers.
TEST_F(LinksPageTest, TheFieldsLinksAreReadBackAndDeletedAlikeInEitherOrderOfTheTable) {
  Serve();
  const uint16_t input1 = Register(Inputs, "Input 1"), input2 = Register(Inputs, "Input 2");
  const uint16_t event1 = Register(MeterModule, "Event 1");
  auto change = [](uint64_t id, const TModule* module, const char* name, uint16_t from, uint16_t to) {
    char text[48];
    std::snprintf(text, sizeof text, "%llX:%04X %04X -> %04X", static_cast<unsigned long long>(id),
                  Register(module, name), from, to);
    return std::string(text);
  };
  const std::string meterToOutputs = MeterItem + " -> " + OutputsItem + " edit";
  const std::string inputsToOutputs = InputsItem + " -> " + OutputsItem + " edit";
  const std::string inputsToContactor = InputsItem + " -> " + ContactorItem + " edit";
  const std::string meterToContactor = MeterItem + " -> " + ContactorItem + " edit";
  struct TRow {
    std::string Item;
    int32_t TriggerIndex, ActionIndex;
    std::string Mark;
  };
  const struct {
    const char* Name;
    std::function<void()> Install;
    std::vector<fieldsim::TSimLink> Table;
    std::vector<TRow> Rows;      // in the table's order
    size_t Deleted;              // the row deleted
    std::vector<std::string> Changes;
  } cases[] = {
      {"input 1 drives the contactor's Open and output 2",
       [&] {
         Hold(Inputs, InputsId, "Options 1", 0x30);
         Map(ContactorModule, ContactorId, "Map position Open", {"Map position Close"}, input1);
         Map(Outputs, OutputsId, "Map position 2", {"Map position 1"}, input1);
       },
       {{InputsId, ContactorId}, {InputsId, OutputsId}},
       {{inputsToContactor, 1, 1, ""}, {inputsToOutputs, 1, 2, ""}},
       0,
       {change(ContactorId, ContactorModule, "Map position Open", input1, 0x8000)}},
      {"the meter's event drives the contactor's Close and output 2",
       [&] {
         Hold(MeterModule, MeterId, "Options Ev1", 0x02);
         Map(ContactorModule, ContactorId, "Map position Close", {"Map position Open"}, event1);
         Map(Outputs, OutputsId, "Map position 2", {"Map position 1"}, event1);
       },
       {{MeterId, ContactorId}, {MeterId, OutputsId}},
       {{meterToContactor, 1, 2, ""}, {meterToOutputs, 1, 2, ""}},
       0,
       {change(ContactorId, ContactorModule, "Map position Close", event1, 0x8000)}},
      {"the meter's link holds nothing beside input 2's on output 2",
       [&] {
         Hold(Inputs, InputsId, "Options 2", 0x30);
         Map(Outputs, OutputsId, "Map position 2", {"Map position 1"}, input2);
       },
       {{MeterId, OutputsId}, {InputsId, OutputsId}},
       {{meterToOutputs, 0, 0, "⚠ Incomplete in the modules"}, {inputsToOutputs, 2, 2, ""}},
       0,
       {}},
      // Input 1 drives this link alone: its trigger bit goes with it. The Close runs at
      // automation 0, which its link's row says.
      {"the contactor's Open follows input 1 and its Close the meter, Automation Close at 0",
       [&] {
         Hold(Inputs, InputsId, "Options 1", 0x30);
         Hold(MeterModule, MeterId, "Options Ev1", 0x02);
         Hold(ContactorModule, ContactorId, "Map position Open", input1);
         Hold(ContactorModule, ContactorId, "Map position Close", event1);
         Hold(ContactorModule, ContactorId, "Automation Close", 0);
       },
       {{InputsId, ContactorId}, {MeterId, ContactorId}},
       {{inputsToContactor, 1, 1, ""}, {meterToContactor, 1, 2, "⚠ Held automation"}},
       0,
       {change(ContactorId, ContactorModule, "Map position Open", input1, 0x8000),
        change(InputsId, Inputs, "Options 1", 0x30, 0x10)}},
  };
  for (const auto& c : cases)
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (reversed ? ", the table reversed" : ""));
      // Each installation on its own: no trigger bit set, both automations on, nothing listed.
      for (const char* options : {"Options 1", "Options 2", "Options 3"})
        Hold(Inputs, InputsId, options, 0x10);
      Hold(MeterModule, MeterId, "Options Ev1", 0);
      Hold(ContactorModule, ContactorId, "Automation Open", 1);
      Hold(ContactorModule, ContactorId, "Automation Close", 1);
      ModuleSets().ClearLinks();
      c.Install();
      std::vector<fieldsim::TSimLink> table = c.Table;
      std::vector<TRow> rows = c.Rows;
      size_t deleted = c.Deleted;
      if (reversed) {
        std::reverse(table.begin(), table.end());
        std::reverse(rows.begin(), rows.end());
        deleted = rows.size() - 1 - deleted;
      }
      WithInstallation([&](fieldsim::TSimInstallation& i) { return i.Interface.Links = table, 0; });
      ShowPage();
      Click(Page.RefreshButton);
      ASSERT_EQ(ModuleSets().GetLinks().size(), rows.size());
      for (size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(rows[row].Item);
        const TModulesLink& link = *ModuleSets().GetLinks()[row];
        EXPECT_EQ(link.TriggerIndex, rows[row].TriggerIndex);
        EXPECT_EQ(link.ActionIndex, rows[row].ActionIndex);
        const std::vector<std::string> items = Items();
        const int shown = static_cast<int>(std::find(items.begin(), items.end(), rows[row].Item) - items.begin());
        ASSERT_LT(shown, static_cast<int>(items.size()));
        EXPECT_EQ(NotWholeMark(shown), rows[row].Mark);
      }
      const TAllRegisters before = AllRegisters();
      const TModulesLink* removed = ModuleSets().GetLinks()[deleted].get();
      int row = 0;
      while (row < Page.ListBox->count() &&
             Page.ListBox->item(row)->data(Qt::UserRole).value<quintptr>() != reinterpret_cast<quintptr>(removed))
        ++row;
      ASSERT_LT(row, Page.ListBox->count());
      DeleteRow(row);
      EXPECT_EQ(Page.HintLabel->text(), "Module link deleted");
      EXPECT_THAT(RegisterChanges(before, AllRegisters()), testing::UnorderedElementsAreArray(c.Changes));
      // The other link stays listed, paired and as it was.
      const TRow& kept = rows[1 - deleted];
      EXPECT_THAT(Items(), ElementsAre(kept.Item));
      EXPECT_EQ(NotWholeMark(0), kept.Mark);
      Click(Page.RefreshButton);
      EXPECT_THAT(Items(), ElementsAre(kept.Item));
      EXPECT_EQ(NotWholeMark(0), kept.Mark);
    }
  EXPECT_TRUE(Unanswered.empty());
}

// What a user of scripts/run sees: the demonstration installation imported with one pass of
// its values, its link on the links page, its alarms on the alarms page.
TEST_F(LinksPageTest, TheDemonstrationInstallationsLinkAndAlarms) {
  ModuleSets().DeleteAllSets();
  UseDemoInstallation();
  Serve();
  TModuleSets& project = ModuleSets();
  const std::string port = global::Preferences().ComPort;
  TFieldStructure structure;
  ASSERT_EQ(project.GetFieldStructure(structure, port), 0u);
  project.ImportFieldStructure(structure, false);
  project.SetInterfaceModel(static_cast<int32_t>(Installation.Interface.ObjectCode));
  ASSERT_TRUE(project.FindGroupNamesHolder());
  ASSERT_EQ(project.ReadGroupNames(), 0u);
  // One pass of every value, as the module list page's import reads them.
  project.SetViewMask(nullptr, ~0u);
  project.SetVariablesLoop(true, true, true, port);
  ASSERT_TRUE(testsupport::Eventually([&] { return !project.IsFirstPass(); }));
  project.SetVariablesLoop(false, false, false, "auto");
  // The message the demonstration project gives the input's alarm.
  project.FindModuleById(0x120003)->SetTag("Event 1 Tag", "Feeder door open");

  ShowPage();
  ASSERT_EQ(project.GetLinks().size(), 1u);
  EXPECT_EQ(project.GetLinks()[0]->TriggerAddress, 0x1000) << project.GetLinks()[0]->ActionIndex;
  EXPECT_THAT(Items(), ElementsAre("Feeders: Input module [0000-0000-0012-0003] -> Lighting: Contactor command module "
                                   "[0000-0000-0013-0002] edit"));

  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  MainForm().ShowPage(AlarmsForm().Scene());
  QLocale::setDefault(QLocale::system());
  std::vector<std::string> rows;
  const std::vector<QLabel*> cells = AlarmsForm().Cells();
  for (size_t i = 0; i + 3 < cells.size(); i += 4)
    rows.push_back(cells[i]->text().toStdString() + " | " + cells[i + 1]->text().toStdString() + " | " +
                   cells[i + 2]->text().toStdString() + " | " + cells[i + 3]->text().toStdString());
  EXPECT_THAT(rows, ElementsAre("24/04/2025 18:02:11 | Lighting | 13 | No communication",
                                "25/04/2025 07:45:30 | Feeders | 12 | Feeder door open",
                                "25/04/2025 08:10:05 | Main switchboard | 11 | 03:0x1A2B"));
  EXPECT_TRUE(Unanswered.empty());
}

TEST_F(LinksPageTest, EveryTextOfTheListIsWholeInItsPicture) {
  Installation.Interface.Links = {{InputsId, 0x999}};
  Serve();
  ASSERT_NO_FATAL_FAILURE(ProgramTwoLinks());
  MainForm().show();
  ShowPage();
  AddAlarmOnlyLink();
  Page.Hint.Show([] { return QString("Module link deleted"); }, false);
  ExpectEveryTextWhole(MainForm(), "links.png");
}

} // namespace

namespace {

// The meter of tools/fieldsim/held-trigger-installation.txt drives output 2 of the outputs
// module beside it (row 0) and the Open command of a contactor in the next set (row 1). The
// installation is read with "Read configuration from USB" and Continue, and the links page is
// opened from the menu, as a user does.
class HeldTriggerLinksTest : public testsupport::TPageTest {
protected:
  static constexpr uint64_t MeterId = 0x110001, OutputsId = 0x110002, ContactorId = 0x120001;

  HeldTriggerLinksTest() : TPageTest(TResources::AsAtStartUp) {
    // The installation keeps the group names where its file puts them.
    InterfaceKeepsGroupNames = false;
    MainForm().ShowHomePage();
  }
  ~HeldTriggerLinksTest() override { TMessageBox::SetUnattendedRecorder({}); }

  // The installation file of the fixture (tools/fieldsim).
  virtual const char* File() const { return "held-trigger-installation.txt"; }
  // The installation file, with more statements after its own (they apply to the device the
  // file declares last, the contactor), served.
  void Serve(const std::string& more = {}) {
    std::ifstream file(OVRA_TEST_SOURCE_DIR "/../tools/fieldsim/" + std::string(File()));
    std::stringstream text;
    text << file.rdbuf() << more;
    Installation = fieldsim::ReadInstallation(text);
    TPageTest::Serve();
  }
  // "Read configuration from USB" and its Continue, back to the menu.
  void ReadAndContinue() {
    PressMenuButton(MenuForm().UsbImportButton);
    TModuleListForm& list = ModuleListForm();
    ASSERT_EQ(MainForm().CurrentPage(), &list);
    Click(list.UsbImportContinueButton);
    ASSERT_EQ(MainForm().CurrentPage(), &ModuleSetsForm());
    GoHome();
  }
  void ShowLinksPage() {
    PressMenuButton(MenuForm().LinksConfigButton);
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
  }
  // Each row as "trigger -> action", a missing module by its stand-in text.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 0; row < Page.ListBox->count(); ++row) {
      const QWidget* item = Page.ListBox->itemWidget(Page.ListBox->item(row));
      auto side = [item](const char* name) {
        const std::string s = name;
        const auto* label = item->findChild<QLabel*>(QString::fromStdString("name" + s));
        return (IsShown(label) ? label : item->findChild<QLabel*>(QString::fromStdString("textko" + s)))->text().toStdString();
      };
      rows.push_back(side("left") + " -> " + side("right"));
    }
    return rows;
  }
  // Deletes the link of the row, answering Yes and then OK to what the page says; the box's
  // text, "" when none.
  std::string DeleteRow(int row) {
    TMessageBox::ResetScript();
    TMessageBox::SetNextAnswer(mrYes);
    TMessageBox::SetNextAnswer(mrOk);
    const QWidget* item = Page.ListBox->itemWidget(Page.ListBox->item(row));
    Click(item->findChild<QPushButton*>("deletebutton"));
    return TMessageBox::Shown().size() > 1 ? TMessageBox::Shown()[1].Text : "";
  }
  size_t LinkRequests() const {
    const std::vector<fieldsim::TBytes> frames = Simulator.Requests();
    return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), IsLinkRequest));
  }
  std::vector<fieldsim::TSimLink> SimLinks() {
    return WithInstallation([](fieldsim::TSimInstallation& i) { return i.Interface.Links; });
  }
  // The row's mark of a link whose modules hold only part of it; "" when not shown.
  std::string NotWholeMark(int row) const {
    const auto* mark = Page.ListBox->itemWidget(Page.ListBox->item(row))->findChild<QLabel*>("notwhole");
    return mark && IsShown(mark) ? mark->text().toStdString() : "";
  }

  TLinksForm& Page = LinksForm();
  const std::vector<fieldsim::TSimLink> BothLinks = {{MeterId, OutputsId}, {MeterId, ContactorId}};
  const std::vector<std::string> BothRows = {"Group 11: Three-phase energy meter -> Group 11: Output module",
                                             "Group 11: Three-phase energy meter -> Group 12: Contactor command module"};
};

const char* const NoModulesText =
    "Unable to delete modules link.\nThe project does not hold this link's modules (a project imported from a file, "
    "for one, holds no module ids): the program cannot name them to the interface, so nothing was changed and the "
    "link is still there.\nTake the modules from the installation (Read configuration from USB, or Edit "
    "configuration online), then delete it.";

// A project exported to a file and imported from it holds no module ids: the interface's links
// name modules the project lacks. Each row shows, below what stands in for such a module, the id
// the interface's table names it by, and the link's name carries the same ids: the two links
// differ. Their removal names no module to the interface and changes nothing: the page says why
// and what to do, and the links stay listed.
TEST_F(HeldTriggerLinksTest, ALinkWhoseModulesTheProjectLacksIsNotDeletedAndThePageSaysWhy) {
  Serve();
  ASSERT_NO_FATAL_FAILURE(ReadAndContinue());
  ASSERT_NO_FATAL_FAILURE(ShowLinksPage());
  ASSERT_EQ(Rows(), BothRows);
  const testsupport::TTempDir folder;
  const std::filesystem::path file = folder.Path() / "installation.xml";
  GoHome();
  TFileDialog::SetNextFileName(file.string());
  PressMenuButton(MenuForm().FileExportButton);
  TFileDialog::SetNextFileName(file.string());
  PressMenuButton(MenuForm().FileImportButton);
  ASSERT_TRUE(ModuleSets().LoadedFromFile);

  ASSERT_NO_FATAL_FAILURE(ShowLinksPage());
  const std::string broken = "Broken or misconfigured module";
  ASSERT_EQ(Rows(), (std::vector<std::string>{broken + " -> " + broken, broken + " -> " + broken}));
  // The ids each row shows, left and right.
  auto ids = [this](int row) {
    const QWidget* item = Page.ListBox->itemWidget(Page.ListBox->item(row));
    std::vector<std::string> shown;
    for (const char* side : {"idleft", "idright"}) {
      const auto* id = item->findChild<QLabel*>(side);
      shown.push_back(IsShown(id) ? id->text().toStdString() : "");
    }
    return shown;
  };
  // Each row shows the ids of one record of the table, whichever side each stands on.
  std::set<std::set<std::string>> shownPairs, tablePairs;
  for (const int row : {0, 1})
    shownPairs.insert({ids(row)[0], ids(row)[1]});
  for (const fieldsim::TSimLink& record : BothLinks)
    tablePairs.insert({FormatModuleId(record.Id1), FormatModuleId(record.Id2)});
  EXPECT_EQ(shownPairs, tablePairs);
  EXPECT_NE(Page.ListBox->item(0)->data(Qt::AccessibleTextRole), Page.ListBox->item(1)->data(Qt::AccessibleTextRole));
  // Pictures: build/tests/pages/artefacts/links-missing-modules-*.png.
  MainForm().show();
  for (const char* language : {"fr-FR", "it-IT", "en-EN"}) {
    UiTextHandler().SetLanguage(language, true);
    ExpectEveryTextWhole(MainForm(), std::string("links-missing-modules-") + language + ".png");
  }
  const TAllRegisters before = AllRegisters();
  const size_t linkRequests = LinkRequests();
  for (const int row : {0, 1}) {
    SCOPED_TRACE(row);
    // The link named by the ids its row shows.
    EXPECT_EQ(DeleteRow(row), std::string(NoModulesText) + "\n• " + broken + " (" + ids(row)[0] + ") → " + broken + " (" +
                                  ids(row)[1] + ")");
    EXPECT_NE(Page.HintLabel->text(), "Module link deleted");
    EXPECT_EQ(Page.ListBox->count(), 2);
  }
  EXPECT_EQ(LinkRequests(), linkRequests);
  EXPECT_EQ(SimLinks(), BothLinks);
  EXPECT_TRUE(RegisterChanges(before, AllRegisters()).empty());
  Click(Page.RefreshButton);
  EXPECT_EQ(Page.ListBox->count(), 2);

  // What the page advises: once the project holds the installation's modules, the links name
  // them again.
  GoHome();
  ASSERT_NO_FATAL_FAILURE(EditOnline());
  ASSERT_NO_FATAL_FAILURE(ShowLinksPage());
  EXPECT_EQ(Rows(), BothRows);
  EXPECT_TRUE(RegisterChanges(before, AllRegisters()).empty());
  EXPECT_TRUE(Unanswered.empty());
}

// Links on the meter's events 2 and 3 (output 2 follows event 2, the contactor's Open event 3),
// the meter's first event linked with its alarm (options 3): deleting each clears its own
// action position and unpairs its modules; the meter's first event and its bits stay.
TEST_F(HeldTriggerLinksTest, DeletingALinkOnALaterEventLeavesTheMetersFirstEvent) {
  Serve();
  ASSERT_NO_FATAL_FAILURE(ReadAndContinue());
  ASSERT_NO_FATAL_FAILURE(ShowLinksPage());
  ASSERT_EQ(Rows(), BothRows);
  const std::vector<std::string> changes[] = {{"110002:1105 5001 -> 8000"}, {"120001:4903 5002 -> 8000"}};
  for (const int link : {0, 1}) {
    SCOPED_TRACE(BothRows[link]);
    const TAllRegisters before = AllRegisters();
    EXPECT_EQ(DeleteRow(0), "");
    EXPECT_EQ(Page.HintLabel->text(), "Module link deleted");
    EXPECT_EQ(RegisterChanges(before, AllRegisters()), changes[link]);
    EXPECT_EQ(SimLinks().size(), link == 0 ? 1u : 0u);
  }
  EXPECT_EQ(Page.ListBox->count(), 0);
  EXPECT_TRUE(Unanswered.empty());
}

// A removal whose first write the contactor refuses (a refuse statement) changed nothing: the
// box says so and names the module. One whose first write the contactor did not answer (it
// stops answering) may have been taken: the box says that the contactor did not answer, and the
// row is marked while the modules may hold only part of the link.
TEST_F(HeldTriggerLinksTest, ARemovalThatStoppedSaysWhetherTheModulesChangedAndWhichDidNotAnswer) {
  Serve("refuse 0x4903\n");
  ASSERT_NO_FATAL_FAILURE(ReadAndContinue());
  ASSERT_NO_FATAL_FAILURE(ShowLinksPage());
  ASSERT_EQ(Rows(), BothRows);
  TAllRegisters before = AllRegisters();
  EXPECT_EQ(DeleteRow(1), "Unable to delete modules link.\nError: 0001-0303\nThe modules were not changed and the link "
                          "is still there.\n• Group 11: Three-phase energy meter → Group 12: Contactor command module "
                          "(Event 3 → Open command)\nWrite not taken by: Group 12: Contactor command module");
  EXPECT_TRUE(RegisterChanges(before, AllRegisters()).empty());
  EXPECT_EQ(SimLinks(), BothLinks);
  EXPECT_EQ(Rows(), BothRows);
  EXPECT_EQ(NotWholeMark(1), "");

  WithInstallation([](fieldsim::TSimInstallation& i) {
    fieldsim::TSimModule& contactor = *i.FindModuleById(ContactorId);
    contactor.Map.RefusedWrites.clear();
    contactor.Silent = true;
    return 0;
  });
  const std::string said = DeleteRow(1);
  EXPECT_EQ(said.rfind("Unable to delete modules link.\nError: 0001-", 0), 0u) << said;
  const std::string end = "\nThe modules may no longer hold the whole link and the interface still pairs them: delete "
                          "it again to finish.\n• Group 11: Three-phase energy meter → Group 12: Contactor command module "
                          "(Event 3 → Open command)\nNo answer from: Group 12: Contactor command module";
  EXPECT_TRUE(said.size() > end.size() && said.compare(said.size() - end.size(), end.size(), end) == 0) << said;
  EXPECT_TRUE(RegisterChanges(before, AllRegisters()).empty());
  EXPECT_EQ(SimLinks(), BothLinks);
  EXPECT_EQ(Rows(), BothRows);
  EXPECT_EQ(NotWholeMark(1), "⚠ Incomplete in the modules");
  EXPECT_NE(Page.HintLabel->text(), "Module link deleted");
  EXPECT_TRUE(Unanswered.empty());
}

// The new boxes whole in each language (pictures: build/tests/pages/artefacts/link-delete-*.png).
TEST_F(HeldTriggerLinksTest, TheRemovalsBoxesAreWholeInEveryLanguage) {
  // A stopped removal's box: its text with the error's two words, what the field holds, the
  // link, then the contactor's line.
  const std::string link = "• Group 11: Three-phase energy meter → Group 12: Contactor command module (Event 3 → Open "
                           "command)";
  auto stopped = [&link](const TUiText& state, unsigned error, const TUiText& line) {
    return FormatUiText({"Link config", "DeleteLinkError", "Unable to delete modules link.\nError: %04X-%04X"}, 1u,
                        error) +
           "\n" + GetUiText(state) + "\n" + link + "\n" + FormatUiText(line, "Group 12: Contactor command module");
  };
  Serve();
  MainForm().show();
  for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
    SCOPED_TRACE(language);
    UiTextHandler().SetLanguage(language, true);
    ExpectMessageWhole(GetUiText({"Link config", "DeleteLinkNoModules", NoModulesText}) + "\n" + link,
                       std::string("link-delete-no-modules-") + language + ".png", mtError, mbOK);
    ExpectMessageWhole(stopped({"Link config", "RemovalUnchanged",
                                "The modules were not changed and the link is still there."},
                               0x0303u, {"Link config", "WriteNotTaken", "Write not taken by: %s"}),
                       std::string("link-delete-unchanged-") + language + ".png", mtError, mbOK);
    ExpectMessageWhole(stopped({"Link config", "RemovalPartly",
                                "The modules no longer hold the whole link and the interface still pairs them: delete "
                                "it again to finish."},
                               0x0201u, {"Link config", "WriteNotAnswered", "No answer from: %s"}),
                       std::string("link-delete-not-answered-") + language + ".png", mtError, mbOK);
    ExpectMessageWhole(stopped({"Link config", "RemovalMaybePartly",
                                "The modules may no longer hold the whole link and the interface still pairs them: "
                                "delete it again to finish."},
                               0x0201u, {"Link config", "WriteNotAnswered", "No answer from: %s"}),
                       std::string("link-delete-maybe-partly-") + language + ".png", mtError, mbOK);
  }
  UiTextHandler().SetLanguage("en-EN", true);
}

// tools/fieldsim/pairing-installation.txt: each action module runs two automations of the one
// record that pairs it with its input module (output 1 follows input 1 and output 2 input 2; the
// contactor's Open input 1 and its Close input 2), read with "Read configuration from USB" and
// Continue.
class PairingLinksTest : public HeldTriggerLinksTest {
protected:
  static constexpr uint64_t FeedersInputsId = 0x110001, FeedersOutputsId = 0x110002, PumpsInputsId = 0x120001,
                            PumpsContactorId = 0x120002;
  // The input modules' "Options 2": the trigger bit of input 2.
  static constexpr uint16_t Options2 = 0x1004;

  const char* File() const override { return "pairing-installation.txt"; }

  uint16_t SimRegister(uint64_t id, uint16_t address) {
    return WithInstallation([&](fieldsim::TSimInstallation& i) { return i.FindModuleById(id)->Map.HoldingRegisters[address]; });
  }

  QWidget* Item(int row) const { return Page.ListBox->itemWidget(Page.ListBox->item(row)); }
  // Each row as a screen reader names it; the row's item and its widget carry the same name.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int row = 0; row < Page.ListBox->count(); ++row) {
      const QString name = Item(row)->accessibleName();
      EXPECT_EQ(Page.ListBox->item(row)->data(Qt::AccessibleTextRole).toString(), name);
      names.push_back(name.toStdString());
    }
    return names;
  }
  // The entities a row shows below its modules' names, "trigger | action".
  std::string Entities(int row) const {
    auto entity = [this, row](const char* name) {
      const auto* label = Item(row)->findChild<QLabel*>(name);
      return label && IsShown(label) ? label->text().toStdString() : std::string("-");
    };
    return entity("entityleft") + " | " + entity("entityright");
  }

  const std::vector<std::string> AllNames = {
      "Group 11: Input module → Group 11: Output module (Input 1 → Output 1)",
      "Group 11: Input module → Group 11: Output module (Input 2 → Output 2)",
      "Group 12: Input module → Group 12: Contactor command module (Input 1 → Open command)",
      "Group 12: Input module → Group 12: Contactor command module (Input 2 → Close command)"};
};

// Each automation of a pairing is a row of its own, named by its entities, in one order whatever
// the table's order and whichever module its record names first. A removal of the second
// automation of each pairing that stops part-way (the input module refuses to give up input 2's
// trigger bit) names it in its question and its box; after a Refresh it is still the second row,
// marked, and deleting that row again finishes it and leaves the first automation as it was.
TEST_F(PairingLinksTest, TheLinksOfOnePairingAreNamedApartAndKeepTheirOrderThroughAStoppedRemoval) {
  const struct {
    const char* Name;
    std::vector<fieldsim::TSimLink> Table;
  } tables[] = {
      {"as the file gives it", {{FeedersInputsId, FeedersOutputsId}, {PumpsContactorId, PumpsInputsId}}},
      {"reversed, each record named the other way round",
       {{PumpsInputsId, PumpsContactorId}, {FeedersOutputsId, FeedersInputsId}}},
  };
  const struct {
    int Row;                 // the second automation's row
    uint64_t Inputs, Action; // its modules
    uint16_t Kept, Cleared;  // the action's register of the first automation, and its own
    std::string Entities;    // what its row shows
  } pairings[] = {
      {1, FeedersInputsId, FeedersOutputsId, 0x1100, 0x1105, "Input 2 | Output 2"},
      {3, PumpsInputsId, PumpsContactorId, 0x4903, 0x4904, "Input 2 | Close command"},
  };
  const std::string question = "Are you sure you want to delete the modules link?\n• ";
  for (const auto& table : tables)
    for (const auto& pairing : pairings) {
      SCOPED_TRACE(std::string(table.Name) + ", row " + std::to_string(pairing.Row));
      Serve();
      // The input module of the pairing refuses every write of input 2's options.
      WithInstallation([&](fieldsim::TSimInstallation& i) {
        i.Interface.Links = table.Table;
        i.FindModuleById(pairing.Inputs)->Map.RefusedWrites = {Options2};
        return 0;
      });
      ASSERT_NO_FATAL_FAILURE(ReadAndContinue());
      ASSERT_NO_FATAL_FAILURE(ShowLinksPage());
      ASSERT_EQ(Names(), AllNames);
      EXPECT_EQ(Entities(0), "Input 1 | Output 1");
      EXPECT_EQ(Entities(pairing.Row), pairing.Entities);
      EXPECT_EQ(Entities(2), "Input 1 | Open command");

      const TAllRegisters before = AllRegisters();
      char cleared[40];
      std::snprintf(cleared, sizeof cleared, "%llX:%04X 1001 -> 8000", static_cast<unsigned long long>(pairing.Action),
                    pairing.Cleared);
      const std::string said = DeleteRow(pairing.Row);
      ASSERT_EQ(TMessageBox::Shown().size(), 2u);
      EXPECT_EQ(TMessageBox::Shown()[0].Text, question + AllNames[pairing.Row]);
      EXPECT_EQ(said.rfind("Unable to delete modules link.\nError: 0001-0303\nThe modules no longer hold the whole link "
                           "and the interface still pairs them: delete it again to finish.\n• " +
                               AllNames[pairing.Row] + "\nWrite not taken by: ",
                           0),
                0u)
          << said;
      EXPECT_THAT(RegisterChanges(before, AllRegisters()), ElementsAre(cleared));

      Click(Page.RefreshButton);
      std::vector<std::string> marked = AllNames;
      marked[pairing.Row] += " – Incomplete in the modules";
      EXPECT_EQ(Names(), marked);
      EXPECT_EQ(NotWholeMark(pairing.Row), "⚠ Incomplete in the modules");

      WithInstallation([&](fieldsim::TSimInstallation& i) { return i.FindModuleById(pairing.Inputs)->Map.RefusedWrites.clear(), 0; });
      EXPECT_EQ(DeleteRow(pairing.Row), "");
      EXPECT_EQ(TMessageBox::Shown()[0].Text, question + AllNames[pairing.Row]);
      char bit[40];
      std::snprintf(bit, sizeof bit, "%llX:%04X 0030 -> 0010", static_cast<unsigned long long>(pairing.Inputs), Options2);
      EXPECT_THAT(RegisterChanges(before, AllRegisters()), UnorderedElementsAre(cleared, bit));
      // The first automation still runs, and the interface still pairs its modules.
      EXPECT_EQ(SimRegister(pairing.Action, pairing.Kept), 0x1000);
      EXPECT_EQ(SimLinks().size(), 2u);
      std::vector<std::string> rest = AllNames;
      rest.erase(rest.begin() + pairing.Row);
      EXPECT_EQ(Names(), rest);
      GoHome();
    }
  EXPECT_TRUE(Unanswered.empty());
}

// The contactor's activation time and delay are its own, shared by its Open and Close links: the
// link page says so when the other side holds a link, naming it; not for an output.
TEST_F(PairingLinksTest, TheLinkPageSaysThatTheContactorsTimingIsSharedWithItsOtherLink) {
  Serve();
  ASSERT_NO_FATAL_FAILURE(ReadAndContinue());
  ASSERT_NO_FATAL_FAILURE(ShowLinksPage());
  ASSERT_EQ(Names(), AllNames);
  MainForm().show();
  const struct {
    int Row;
    std::string Hint;
  } rows[] = {
      {3, "Activation time and delay are the contactor's: its other link (Input 1 → Open command) shares them."},
      {2, "Activation time and delay are the contactor's: its other link (Input 2 → Close command) shares them."},
      {1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Row);
    Click(Item(row.Row)->findChild<QPushButton*>("editbutton"));
    ASSERT_EQ(MainForm().CurrentPage(), &LinkConfigForm());
    EXPECT_EQ(LinkConfigForm().HintLabel->text().toStdString(), row.Hint);
    if (row.Row == 3)
      for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
        UiTextHandler().SetLanguage(language, true);
        ExpectEveryTextWhole(MainForm(), std::string("link-contactor-shared-") + language + ".png");
      }
    UiTextHandler().SetLanguage("en-EN", true);
    Click(LinkConfigForm().findChild<QPushButton*>("BackButton"));
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
  }
  EXPECT_TRUE(Unanswered.empty());
}

// The rows, the delete question, the load-shedding question and a stopped removal's box, each
// naming the links, whole in every language, also with the longest set names and an output's
// tag as long as the modules page takes (pictures: build/tests/pages/artefacts/pairing-*.png).
TEST_F(PairingLinksTest, TheNamedLinksAreWholeInEveryLanguage) {
  Serve();
  ASSERT_NO_FATAL_FAILURE(ReadAndContinue());
  ModuleSets().FindModuleById(FeedersInputsId)->GetSet()->SetName("Feeders North 12");
  ModuleSets().FindModuleById(PumpsInputsId)->GetSet()->SetName("Pumping station 3");
  ModuleSets().FindModuleById(FeedersOutputsId)->SetTag("Output 2 Tag", "Pompe de relevage secteur Nord 2");
  ASSERT_NO_FATAL_FAILURE(ShowLinksPage());
  ASSERT_EQ(Page.ListBox->count(), 4);
  EXPECT_EQ(Entities(1), "Input 2 | Pompe de relevage secteur Nord 2");
  MainForm().show();
  for (const char* language : {"en-EN", "fr-FR", "it-IT"}) {
    SCOPED_TRACE(language);
    UiTextHandler().SetLanguage(language, true);
    ExpectEveryTextWhole(MainForm(), std::string("pairing-links-") + language + ".png");
    std::vector<TModulesLink*> links;
    for (int row = 0; row < Page.ListBox->count(); ++row)
      links.push_back(TLinksForm::ItemLink(Page.ListBox->item(row)));
    ExpectMessageWhole(GetUiText({"Links", "ConfirmDelete", "Are you sure you want to delete the modules link?"}) + "\n" +
                           LinkLine(*links[3]),
                       std::string("pairing-delete-question-") + language + ".png");
    ExpectMessageWhole(FormatUiText({"Modules", "LoadSheddingTakesLinks",
                                     "Load shedding takes the output module (output 1) and the event of this meter, "
                                     "which these links use:\n%s\nThe links are deleted. Delete them and save?"},
                                    LinkLine(*links[0]) + "\n" + LinkLine(*links[1])),
                       std::string("pairing-load-shedding-question-") + language + ".png");
    ExpectMessageWhole(FormatUiText({"Link config", "DeleteLinkError", "Unable to delete modules link.\nError: %04X-%04X"},
                                    3u, 0x0201u) +
                           "\n" +
                           GetUiText({"Link config", "RemovalUnlinkNotAnswered",
                                      "The modules no longer hold the link and the interface may still pair them: "
                                      "delete it again to finish."}) +
                           "\n" + LinkLine(*links[1]) + "\n" +
                           GetUiText({"Link config", "InterfaceNotAnswered", "No answer from the interface."}),
                       std::string("pairing-delete-unlink-not-answered-") + language + ".png", mtError, mbOK);
    ExpectMessageWhole(FormatUiText({"Link config", "WriteLinkPartly",
                                     "Unable to write the link to the modules.\nError: %04X-%04X\nThe modules hold part "
                                     "of the link, which is not saved: save again to write it all."},
                                    1u, 0x0303u) +
                           "\n" + LinkLine(*links[3]) + "\n" +
                           FormatUiText({"Link config", "WriteNotTaken", "Write not taken by: %s"},
                                        "Pumping station 3: Contactor command module"),
                       std::string("pairing-save-partly-") + language + ".png", mtError, mbOK);
  }
  UiTextHandler().SetLanguage("en-EN", true);
}

// What a stopped removal's box says the field holds, on its own line after the error: a link the
// interface never paired has no pairing left, and an unlink the interface did not answer may
// have been carried out.
TEST_F(PairingLinksTest, AStoppedRemovalsBoxSaysWhatTheFieldHolds) {
  Serve();
  ASSERT_NO_FATAL_FAILURE(ReadAndContinue());
  ASSERT_NO_FATAL_FAILURE(ShowLinksPage());
  TModulesLink link = *TLinksForm::ItemLink(Page.ListBox->item(1));
  const struct {
    const char* Name;
    TLinkFieldState State;
    bool Unpaired, InterfaceUnanswered;
    bool MaybeUnchanged; // only a write the modules did not answer may have changed them
    std::string Said;
  } cases[] = {
      {"nothing changed", TLinkFieldState::Unchanged, false, false, false,
       "The modules were not changed and the link is still there."},
      {"part of it cleared", TLinkFieldState::Partly, false, false, false,
       "The modules no longer hold the whole link and the interface still pairs them: delete it again to finish."},
      {"part of a link never paired cleared", TLinkFieldState::Partly, true, false, false,
       "The modules no longer hold the whole link and the interface does not pair them: delete it again to finish."},
      {"a write not answered, none answered changing anything", TLinkFieldState::Partly, false, false, true,
       "The modules may no longer hold the whole link and the interface still pairs them: delete it again to finish."},
      {"the same of a link never paired", TLinkFieldState::Partly, true, false, true,
       "The modules may no longer hold the whole link and the interface does not pair them: delete it again to finish."},
      {"the unlink refused", TLinkFieldState::InterfaceUndone, false, false, false,
       "The modules no longer hold the link and the interface still pairs them: delete it again to finish."},
      {"the unlink not answered", TLinkFieldState::InterfaceUndone, false, true, false,
       "The modules no longer hold the link and the interface may still pair them: delete it again to finish."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    link.Unpaired = c.Unpaired;
    TLinkJobOutcome outcome;
    outcome.State = c.State;
    outcome.Result = 0x00030201;
    outcome.InterfaceUnanswered = c.InterfaceUnanswered;
    outcome.MaybeUnchanged = c.MaybeUnchanged;
    TMessageBox::ResetScript();
    TMessageBox::SetNextAnswer(mrOk);
    RemovalErrorBox(link, outcome);
    ASSERT_EQ(TMessageBox::Shown().size(), 1u);
    EXPECT_EQ(TMessageBox::Shown()[0].Text, "Unable to delete modules link.\nError: 0003-0201\n" + c.Said + "\n• " +
                                                AllNames[1] +
                                                (c.InterfaceUnanswered ? "\nNo answer from the interface." : ""));
  }
  EXPECT_TRUE(Unanswered.empty());
}

} // namespace
