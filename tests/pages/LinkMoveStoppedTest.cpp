// An edit that moves a link to another action or trigger entity and stops once the modules took
// part of it: the link is the one the user saved, marked, named so in the box and on every
// read (Back, Refresh, Read + Continue), and no other row takes its positions. Its removal
// takes back what the job wrote and the positions the link held before; Save again finishes the
// move. Each case runs in both orders of the interface's table; every register of every module
// is compared after each step.
#include "tests/pages/LinkPageFixture.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using testing::IsEmpty;
using testing::UnorderedElementsAreArray;
using testsupport::Eventually;

// The demonstration installation's modules (tools/fieldsim/demo-installation.txt) and the
// registers these links use.
constexpr uint64_t FeederInputsId = 0x120003, FeederOutputsId = 0x120004, ContactorId = 0x130002;
// An input's register, which a map position holds, is its discrete input.
constexpr uint16_t Input1 = 0x1000, Input2 = 0x1001, Input3 = 0x1002;
constexpr uint16_t Options1 = 0x1001, Options2 = 0x1004, Options3 = 0x1007;
constexpr uint16_t Output1 = 0x1100, Delay1 = 0x1103, Output2 = 0x1105, Delay2 = 0x1108;
constexpr uint16_t OpenPosition = 0x4903, ClosePosition = 0x4904, ContactorDelay = 0x4902;
constexpr uint16_t NoTrigger = 0x8000;
// An input's options with its trigger bit, and without.
constexpr uint16_t Triggering = 0x30, NotTriggering = 0x10;

using linkpages::THolding;
using linkpages::TRegisterOf;

// Where the save stops: the module refuses the write, or the link is cut as the write leaves
// (the program cannot tell whether the module took it).
enum class TStopKind { Refused, Cut };
struct TStop {
  TStopKind Kind;
  TRegisterOf At;
  std::vector<THolding> Holding; // what the registers the job writes hold afterwards
  std::string Row;               // the link's row afterwards
  bool Marked;                   // the modules hold part of the move: the link is the one saved
};

// The field holds an automation; the user edits its link on its page and saves.
struct TMove {
  const char* Name;
  std::vector<THolding> Holding;          // besides the demonstration's registers
  std::vector<fieldsim::TSimLink> Table;  // the interface's table, as written
  std::vector<std::string> OtherRows;     // the rows of the other links, which every step keeps
  std::string Row;                        // the edited link's row, as first listed
  bool Trigger;                           // the edit chooses another trigger entity, else action
  int32_t Entity;                         // the entity chosen
  std::string Saved;                      // the link as saved, as a box names it
  std::vector<TStop> Stops;
  // After x on the link's row: the registers, and the pairing that goes.
  std::vector<THolding> Deleted;
  fieldsim::TSimLink Unpaired;
  // After Save again with the action's delay typed as 1.5.
  std::vector<THolding> Finished;
  std::string FinishedRow;
};

// One stop of one move, in the table as written or reversed (its records in the other order,
// each naming its modules the other way round), then deleted or saved again.
struct TCase {
  const TMove* Move;
  size_t Stop;
};
void PrintTo(const TCase& c, std::ostream* out) { *out << c.Move->Name << " stop " << c.Stop; }

const std::string Incomplete = " ⚠ Incomplete in the modules";
const std::string Inputs = "Feeders: Input module", Outputs = "Feeders: Output module",
                  Contactor = "Lighting: Contactor command module";
std::string LinkRow(const std::string& trigger, const std::string& triggerEntity, const std::string& action,
                  const std::string& actionEntity) {
  return trigger + " (" + triggerEntity + ") → " + action + " (" + actionEntity + ")";
}
const std::string ContactorsRow = LinkRow(Inputs, "Input 1", Contactor, "Open command");
const std::string Input2Output2 = LinkRow(Inputs, "Input 2", Outputs, "Output 2");
const std::string Input2Output1 = LinkRow(Inputs, "Input 2", Outputs, "Output 1");
const std::string Input1Output2 = LinkRow(Inputs, "Input 1", Outputs, "Output 2");
const std::string Input1Close = LinkRow(Inputs, "Input 1", Contactor, "Close command");
const std::string Input3Open = LinkRow(Inputs, "Input 3", Contactor, "Open command");

const fieldsim::TSimLink ContactorsPairing{FeederInputsId, ContactorId}, OutputsPairing{FeederInputsId, FeederOutputsId};

// Input 2 drives output 2 beside the demonstration's link from input 1 to the contactor's Open.
const std::vector<THolding> Input2DrivesOutput2 = {{FeederInputsId, Options2, Triggering},
                                                   {FeederOutputsId, Output2, Input2}};

const TMove Moves[] = {
    // Output 2's link moved to output 1: output 1 takes input 2's register, then output 2 lets
    // go of it. Stopped before output 1 took it, nothing changed; after, the link is the one
    // saved and holds both outputs until deleted or saved again.
    {"Output2ToOutput1",
     Input2DrivesOutput2,
     {ContactorsPairing, OutputsPairing},
     {ContactorsRow},
     Input2Output2,
     false,
     1,
     "• Feeders: Input module → Feeders: Output module (Input 2 → Output 1)",
     {{TStopKind::Refused, {FeederOutputsId, Output1}, {}, Input2Output2, false},
      {TStopKind::Cut, {FeederOutputsId, Output1}, {}, Input2Output1 + Incomplete, true},
      {TStopKind::Refused, {FeederOutputsId, Output2}, {{FeederOutputsId, Output1, Input2}}, Input2Output1 + Incomplete,
       true},
      {TStopKind::Cut, {FeederOutputsId, Output2}, {{FeederOutputsId, Output1, Input2}}, Input2Output1 + Incomplete,
       true}},
     {{FeederOutputsId, Output1, NoTrigger}, {FeederOutputsId, Output2, NoTrigger}, {FeederInputsId, Options2, NotTriggering}},
     OutputsPairing,
     {{FeederOutputsId, Output1, Input2}, {FeederOutputsId, Output2, NoTrigger}, {FeederOutputsId, Delay1, 15}},
     Input2Output1},
    // The contactor's Close link moved to its Open command: Open takes input 1's register, then
    // Close lets go of it. Stopped at Close, the link is the one saved, on Open, and holds Close
    // beside it; no second row lists Close.
    {"CloseToOpen",
     {{ContactorId, OpenPosition, NoTrigger}, {ContactorId, ClosePosition, Input1}, Input2DrivesOutput2[0],
      Input2DrivesOutput2[1]},
     {ContactorsPairing, OutputsPairing},
     {Input2Output2},
     Input1Close,
     false,
     1,
     "• Feeders: Input module → Lighting: Contactor command module (Input 1 → Open command)",
     {{TStopKind::Refused, {ContactorId, OpenPosition}, {}, Input1Close, false},
      {TStopKind::Cut, {ContactorId, OpenPosition}, {}, ContactorsRow + Incomplete, true},
      {TStopKind::Refused, {ContactorId, ClosePosition}, {{ContactorId, OpenPosition, Input1}}, ContactorsRow + Incomplete,
       true},
      {TStopKind::Cut, {ContactorId, ClosePosition}, {{ContactorId, OpenPosition, Input1}}, ContactorsRow + Incomplete, true}},
     {{ContactorId, OpenPosition, NoTrigger}, {ContactorId, ClosePosition, NoTrigger}, {FeederInputsId, Options1, NotTriggering}},
     ContactorsPairing,
     {{ContactorId, OpenPosition, Input1}, {ContactorId, ClosePosition, NoTrigger}, {ContactorId, ContactorDelay, 15}},
     ContactorsRow},
    // Output 2's link moved from input 2 to input 1 (the contactor's link on input 3, which
    // the page does not offer: one trigger entity per link it saves): input 1 takes its trigger
    // bit, input 2 lets go of its own, then output 2 takes input 1's register. Stopped once
    // input 1 took its bit, the link is the one saved; its removal takes back both inputs' bits
    // and output 2, and leaves input 3's to the contactor.
    {"Input2ToInput1",
     {{ContactorId, OpenPosition, Input3}, {FeederInputsId, Options1, NotTriggering}, {FeederInputsId, Options3, Triggering},
      Input2DrivesOutput2[0], Input2DrivesOutput2[1]},
     {ContactorsPairing, OutputsPairing},
     {Input3Open},
     Input2Output2,
     true,
     1,
     "• Feeders: Input module → Feeders: Output module (Input 1 → Output 2)",
     {{TStopKind::Refused, {FeederInputsId, Options1}, {}, Input2Output2, false},
      {TStopKind::Refused, {FeederInputsId, Options2}, {{FeederInputsId, Options1, Triggering}}, Input1Output2 + Incomplete,
       true},
      {TStopKind::Refused, {FeederOutputsId, Output2},
       {{FeederInputsId, Options1, Triggering}, {FeederInputsId, Options2, NotTriggering}}, Input1Output2 + Incomplete, true},
      {TStopKind::Cut, {FeederOutputsId, Output2},
       {{FeederInputsId, Options1, Triggering}, {FeederInputsId, Options2, NotTriggering}}, Input1Output2 + Incomplete,
       true}},
     {{FeederOutputsId, Output2, NoTrigger}, {FeederInputsId, Options1, NotTriggering}, {FeederInputsId, Options2, NotTriggering}},
     OutputsPairing,
     {{FeederOutputsId, Output2, Input1},
      {FeederInputsId, Options1, Triggering},
      {FeederInputsId, Options2, NotTriggering},
      {FeederOutputsId, Delay2, 15}},
     Input1Output2},
};

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  for (const TMove& move : Moves)
    for (size_t s = 0; s < move.Stops.size(); ++s)
      cases.push_back({&move, s});
  return cases;
}

class LinkMoveStoppedTest : public linkpages::DemoLinkJobTest,
                            public testing::WithParamInterface<std::tuple<TCase, bool, bool>> {
protected:
  // The changes that make `before` hold the values, as RegisterChanges says them.
  static std::vector<std::string> ChangesTo(const TAllRegisters& before, const std::vector<THolding>& holding) {
    std::vector<std::string> changes;
    for (const THolding& h : holding) {
      const uint16_t was = before.at(h.Id).at(h.Address);
      if (was != h.Value)
        changes.push_back(RegisterChange(h.Id, h.Address, was, h.Value));
    }
    return changes;
  }
  // The rows as listed, after Refresh and after Read + Continue, in any order; no read changes
  // a register.
  void ExpectListedOnEveryRead(const std::vector<std::string>& rows) {
    EXPECT_THAT(Rows(), UnorderedElementsAreArray(rows)) << "as listed";
    const TAllRegisters before = AllRegisters();
    Click(Links.RefreshButton);
    EXPECT_THAT(Rows(), UnorderedElementsAreArray(rows)) << "after Refresh";
    ASSERT_NO_FATAL_FAILURE(ReadContinueAndShowLinks());
    EXPECT_THAT(Rows(), UnorderedElementsAreArray(rows)) << "after Read + Continue";
    EXPECT_THAT(RegisterChanges(before, AllRegisters()), IsEmpty());
  }
  // The row shown so; -1 when none is.
  int RowNamed(const std::string& row) const {
    for (int r = 0; r < Links.ListBox->count(); ++r)
      if (Shown(r) == row)
        return r;
    return -1;
  }
  static std::vector<std::string> With(std::vector<std::string> rows, const std::string& row) {
    rows.push_back(row);
    return rows;
  }
  // The link page's entity list of the side the move changes.
  TComboBox* MovedEntity(const TMove& move) const {
    return move.Trigger ? Page.TriggerEntityComboBox : Page.ActionEntityComboBox;
  }
  // Chooses the move's entity once the page offers it (its module's values arrived).
  void ChooseMoved(const TMove& move) {
    TComboBox* combo = MovedEntity(move);
    ASSERT_TRUE(Eventually([&] {
      for (int i = 0; i < combo->count(); ++i)
        if ((combo->itemData(i).toUInt() & 0xFFFF) == static_cast<uint32_t>(move.Entity))
          return true;
      return false;
    }));
    ChooseEntity(combo, move.Entity);
  }
  // The delay box of the action's tab.
  TSettingSpinBox* Delay() const {
    return Page.ActionSettingsTabControl->currentWidget() == Page.ContactorCommandStateTabItem ? Page.Ccs.DelaySpinBox
                                                                                               : Page.Gc.DelaySpinBox;
  }
};

TEST_P(LinkMoveStoppedTest, IsTheLinkAsSavedUntilDeletedOrSavedAgain) {
  const auto& [c, reversed, deleteIt] = GetParam();
  const TMove& move = *c.Move;
  const TStop& stop = move.Stops[c.Stop];
  HoldAndPair(move.Holding, move.Table, reversed);
  ASSERT_NO_FATAL_FAILURE(ReadContinueAndShowLinks());
  ASSERT_NO_FATAL_FAILURE(ExpectListedOnEveryRead(With(move.OtherRows, move.Row)));

  // The edit, saved while the write stops.
  ASSERT_GE(RowNamed(move.Row), 0);
  ASSERT_NO_FATAL_FAILURE(EditRow(RowNamed(move.Row)));
  ASSERT_NO_FATAL_FAILURE(ChooseMoved(move));
  ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
  const TAllRegisters before = AllRegisters();
  const uint8_t group = WithInstallation([&](fieldsim::TSimInstallation& i) { return i.FindModuleById(stop.At.Id)->Address; });
  if (stop.Kind == TStopKind::Refused)
    RefuseWrites(stop.At.Id, {stop.At.Address});
  else
    Front->StopAtRequest(WritesRegister(group, stop.At.Address));
  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrOk);
  Click(Page.SaveButton);
  RefuseWrites(stop.At.Id, {});
  Front->SetStopped(false);
  ASSERT_EQ(Messages().size(), 1u);
  const std::string said = Messages()[0];
  const std::string where = std::string(stop.Kind == TStopKind::Refused ? "Write not taken by: " : "No answer from: ") +
                            (stop.At.Id == ContactorId ? Contactor : stop.At.Id == FeederOutputsId ? Outputs : Inputs);
  EXPECT_THAT(said, testing::EndsWith("\n" + move.Saved + "\n" + where));
  if (stop.Marked)
    EXPECT_NE(said.find("listed as incomplete: save again to write it all, or delete it."), std::string::npos) << said;
  else
    EXPECT_NE(said.find("The modules were not changed and the link is not saved."), std::string::npos) << said;
  EXPECT_THAT(RegisterChanges(before, AllRegisters()), UnorderedElementsAreArray(ChangesTo(before, stop.Holding)));
  EXPECT_EQ(Pairs(SimLinks()), Pairs(move.Table));

  // Back, Refresh, Read + Continue: the link once, as saved and marked when the modules hold
  // part of it.
  ResetMessageBoxes();
  TMessageBox::SetNextAnswer(mrYes);
  Click(Page.findChild<QPushButton*>("BackButton"));
  ASSERT_EQ(MainForm().CurrentPage(), &Links);
  ResetMessageBoxes();
  const TAllRegisters stopped = AllRegisters();
  ASSERT_NO_FATAL_FAILURE(ExpectListedOnEveryRead(With(move.OtherRows, stop.Row)));

  ASSERT_GE(RowNamed(stop.Row), 0);
  if (deleteIt) {
    TMessageBox::SetNextAnswer(mrYes);
    TMessageBox::SetNextAnswer(mrOk);
    Click(RowItem(RowNamed(stop.Row))->findChild<QPushButton*>("deletebutton"));
    EXPECT_EQ(Messages().size(), 1u) << Messages().back();
    EXPECT_EQ(Links.HintLabel->text().toStdString(), "Module link deleted");
    EXPECT_THAT(RegisterChanges(stopped, AllRegisters()), UnorderedElementsAreArray(ChangesTo(stopped, move.Deleted)));
    std::vector<fieldsim::TSimLink> paired = move.Table;
    std::erase_if(paired, [&](const fieldsim::TSimLink& record) {
      return Pairs({record}) == Pairs({move.Unpaired});
    });
    EXPECT_EQ(Pairs(SimLinks()), Pairs(paired));
    ASSERT_NO_FATAL_FAILURE(ExpectListedOnEveryRead(move.OtherRows));
  } else {
    ASSERT_NO_FATAL_FAILURE(EditRow(RowNamed(stop.Row)));
    ASSERT_NO_FATAL_FAILURE(ChooseMoved(move));
    TypeInto(Delay(), "1.5");
    ASSERT_TRUE(Eventually([&] { return IsOwnEnabled(Page.SaveButton); }));
    Click(Page.SaveButton);
    EXPECT_EQ(Hint(), "Link saved");
    EXPECT_THAT(RegisterChanges(stopped, AllRegisters()), UnorderedElementsAreArray(ChangesTo(stopped, move.Finished)));
    EXPECT_EQ(Pairs(SimLinks()), Pairs(move.Table));
    Click(Page.findChild<QPushButton*>("BackButton"));
    ASSERT_EQ(MainForm().CurrentPage(), &Links);
    ASSERT_NO_FATAL_FAILURE(ExpectListedOnEveryRead(With(move.OtherRows, move.FinishedRow)));
  }
  EXPECT_THAT(RegisterChanges(before, AllRegisters()),
              UnorderedElementsAreArray(ChangesTo(before, deleteIt ? move.Deleted : move.Finished)));
  EXPECT_TRUE(Unanswered.empty());
}

INSTANTIATE_TEST_SUITE_P(Moves, LinkMoveStoppedTest, testing::Combine(testing::ValuesIn(Cases()), testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TCase, bool, bool>>& info) {
                           const TCase& c = std::get<0>(info.param);
                           const TStop& stop = c.Move->Stops[c.Stop];
                           return std::string(c.Move->Name) + (stop.Kind == TStopKind::Refused ? "Refused" : "Cut") + "At" +
                                  std::to_string(c.Stop) + (std::get<1>(info.param) ? "TableReversed" : "TableAsWritten") +
                                  (std::get<2>(info.param) ? "ThenDeleted" : "ThenSavedAgain");
                         });

} // namespace
