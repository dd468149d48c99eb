// The supervision grid view: its tiles, the callout's place and lines for each kind of set,
// commands against the live simulated installation after switching tiles, the list view
// taking up its refresh after a return, and the variables loop after each way out.
#include "tests/pages/PageFixture.h"
#include "tests/support/ProjectValues.h"
#include "tests/support/SampleModels.h"
#include "tests/support/SimRequests.h"
#include "tests/support/WaitFor.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"
#include "field/comm/CommLog.h"
#include "pages/automation/View.h"
#include "pages/automation/ViewGrid.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shellcore/UiTextHandler.h"
#include "pages/updates/Settings.h"

#include <gmock/gmock.h>
#include <pugixml.hpp>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

namespace models = samplemodels;
using testsupport::WaitFor;

#if defined(__SANITIZE_THREAD__)
// Qt paints the list view's charts with image work on a thread pool of its own, whose
// synchronisation ThreadSanitizer cannot see: under it the list view is never on the screen.
constexpr bool PaintLists = false;
#else
// Outside ThreadSanitizer the main form is put on the screen before the list view opens, and
// picture grabs are saved; ShowGrid and PicturesWithATileSelected both read this flag.
constexpr bool PaintLists = true;
#endif

// Coil addresses that the simulator records writes to: the callout's breaker button writes
// OpenCoil and the contactor check box writes EnergizeCoil. The command test compares CoilWrites
// against pairs built from these.
constexpr uint16_t OpenCoil = 0x4800, EnergizeCoil = 0x4900;

// Shared steps for the grid tests. TPageTest supplies the simulator, the main form and the forms.
// List and Grid are bound once to the fixture's forms, so every test reaches the same page
// objects.
class ViewGridTest : public testsupport::TPageTest {
protected:
  // The list view is the way into the grid for live tests: its Prepare and grid button run the
  // path the menu takes.
  TViewForm& List = ViewForm();
  TViewGridForm& Grid = ViewGridForm();

  // The list view as the menu opens it, then the grid view by its button.
  void ShowGrid() {
    // Under ThreadSanitizer the main form stays hidden, because there the list view's painting
    // never completes.
    if (PaintLists)
      MainForm().show();
    // Prepare runs before ShowPage so the list is set up, with its variables loop, as the menu
    // would leave it before the grid button is pressed.
    List.Prepare();
    MainForm().ShowPage(List.Scene());
    Click(List.GridViewButton);
    // Fatal on failure, so callers wrap ShowGrid in ASSERT_NO_FATAL_FAILURE to stop the test as
    // well.
    ASSERT_EQ(MainForm().CurrentPage(), &Grid);
  }
  // The grid view without the loop: values are set as the loop would set them.
  void ShowGridOffline() {
    // The main form is always shown here, so tile and callout geometry are real even when
    // PaintLists is false.
    MainForm().show();
    // OfflineEditing is cleared before the page opens; tests using this helper then feed values
    // through SetRead and direct calls to UpdateTimerTimer rather than through a live loop.
    OfflineEditing = false;
    MainForm().ShowPage(Grid.Scene());
  }
  TModuleSet* SetAt(int index) const {
    // Each tile's list item carries its set as a void pointer under Qt::UserRole; it is cast back
    // unchecked, so index must be below GridBox->count().
    return static_cast<TModuleSet*>(Grid.GridBox->item(index)->data(Qt::UserRole).value<void*>());
  }
  void SelectTile(const TModuleSet* set) {
    QWidget* tile = Grid.TileOf(set);
    ASSERT_NE(tile, nullptr);
    // A click on the tile's "background" button selects it. Clicking the tile that is already
    // selected closes the callout and opens it again, so the assertion after it still holds.
    Click(tile->findChild<QPushButton*>("background"));
    ASSERT_EQ(Grid.SelectedSet(), set);
  }
  static TVariable& Variable(const TModuleSet& set, const std::string& name) {
    // A missing variable throws rather than returning null, so a misspelled name fails the test
    // with the name in the message.
    TVariable* variable = set.FindVariable(name);
    if (!variable)
      throw std::runtime_error("the set has no variable " + name);
    return *variable;
  }
  static void SetRead(const TModuleSet& set, const std::string& name, double value) {
    testsupport::SetRead(Variable(set, name), value);
  }
  // The visible lines of the callout by their number ("11": column 1, line 1).
  std::map<std::string, std::string> Lines() const {
    // Keys join the column digit and the line digit. Hidden labels are left out, so comparing maps
    // checks both the texts and which lines are visible.
    std::map<std::string, std::string> lines;
    for (int column = 1; column <= 2; ++column)
      for (int line = 1; line <= TViewGridForm::LinesPerColumn; ++line)
        if (const QLabel* label = Grid.LineLabel(column, line); IsShown(label))
          lines[std::to_string(column) + std::to_string(line)] = label->text().toStdString();
    return lines;
  }
  // One mask per module across all sets, in set order: for example {0, 7} when only the second of
  // two one-module sets is selected.
  std::vector<uint32_t> Masks() const { return testsupport::ViewMasks(); }
  bool RefreshUntil(const std::function<bool()>& condition) {
    // Each poll calls the grid's timer slot directly, so the callout redraws from the latest
    // variables without waiting for the page's own timer period.
    return WaitFor([&] {
      Grid.UpdateTimerTimer();
      return condition();
    });
  }
  std::vector<std::pair<uint16_t, bool>> CoilWrites(uint8_t unit) const { return testsupport::CoilWritesOf(Simulator, unit); }
  long Reads(uint8_t unit, uint16_t address) const {
    // Counts how often the simulator recorded a read of this address from the unit; the 4 is
    // passed through as testsupport expects it.
    const std::vector<uint16_t> reads = testsupport::ReadAddressesOf(Simulator, unit, 4);
    return std::count(reads.begin(), reads.end(), address);
  }
  // Maps the widget's top-left corner into Grid.Root() coordinates, so the callout and a tile
  // compare in one frame whatever their parent widgets are.
  QRect InRoot(const QWidget* widget) const { return {widget->mapTo(Grid.Root(), QPoint(0, 0)), widget->size()}; }
};

TEST_F(ViewGridTest, TilesOfAMixedInstallationInAddressOrderWithTheirFunctionsAndTheCalloutBesideTheSelectedOne) {
  // Added out of address order on purpose. The indices matter below: sets[6] has only an adapter,
  // and sets[0], sets[2], sets[3] and sets[4] are checked for their function icons.
  const TModuleSet* sets[] = {
      AddSet(5, "Feeder", {models::BreakerState, models::BreakerCommand, models::Meter}),
      AddSet(1, "Incomer", {models::AirBreaker}),
      AddSet(12, "Counters", {models::PulseCounter}),
      AddSet(3, "Pump", {models::ContactorCommand}),
      AddSet(9, "Inputs", {models::InputModule, models::OutputModule}),
      AddSet(7, "Meter", {models::Meter}),
      AddSet(2, "Adapter only", {models::Adapter}),
      AddSet(4, "Fan", {models::Contactor}),
      AddSet(6, "Drawer", {models::DrawOut, models::SpringCharge}),
      AddSet(8, "Lights", {models::OutputModule}),
      AddSet(10, "Heater", {models::ContactorCommand}),
      AddSet(11, "Boiler", {models::Contactor}),
  };
  ShowGridOffline();
  // The set without functions has no tile; the others follow their addresses.
  std::vector<std::string> names;
  for (int i = 0; i < Grid.GridBox->count(); ++i)
    names.push_back(Grid.GridBox->itemWidget(Grid.GridBox->item(i))->findChild<QLabel*>("name")->text().toStdString());
  // Addresses 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12: insertion order is ignored, and address 2, the
  // adapter-only set, has no tile.
  EXPECT_EQ(names, (std::vector<std::string>{"Incomer", "Pump", "Fan", "Feeder", "Drawer", "Meter", "Lights", "Inputs",
                                             "Heater", "Boiler", "Counters"}));
  EXPECT_EQ(Grid.TileOf(sets[6]), nullptr);
  // The refresh timer runs because there are tiles; compare EmptyGridHasNoTimerAndNoCallout.
  EXPECT_TRUE(Grid.UpdateTimer->IsActive());
  // No callout is shown until a tile is selected.
  EXPECT_FALSE(IsShown(Grid.DetailsCalloutPanel));

  // Function icons and their width.
  struct TIcons {
    const TModuleSet* Set;
    bool Measure, State, Command;
  };
  // Feeder has all three icons; Counters (a pulse counter) shows measure only; Pump (a contactor
  // command) shows command only; Inputs (input and output modules) shows state and command.
  for (const TIcons& expected : {TIcons{sets[0], true, true, true}, TIcons{sets[2], true, false, false},
                                 TIcons{sets[3], false, false, true}, TIcons{sets[4], false, true, true}}) {
    QWidget* tile = Grid.TileOf(expected.Set);
    const std::string name = expected.Set->GetName();
    EXPECT_EQ(IsShown(tile->findChild<QWidget*>("functionmeasure")), expected.Measure) << name;
    EXPECT_EQ(IsShown(tile->findChild<QWidget*>("functionstate")), expected.State) << name;
    EXPECT_EQ(IsShown(tile->findChild<QWidget*>("functioncommand")), expected.Command) << name;
    EXPECT_FALSE(IsShown(tile->findChild<QWidget*>("linked"))) << name;
    // Each shown icon takes 30 pixels: Feeder's box is 90 wide and Counters' is 30.
    EXPECT_EQ(tile->findChild<QWidget*>("functions")->width(), 30 * (expected.Measure + expected.State + expected.Command)) << name;
    // Editing controls of the tile belong to other pages and stay hidden in the grid view.
    for (const char* hidden : {"address", "deletebutton", "editbutton", "lightbutton"})
      EXPECT_FALSE(IsShown(tile->findChild<QWidget*>(hidden))) << name << " " << hidden;
  }

  // The callout by the tile's column and row: index 0, 3, 4 (row 1, column 0), 9 (row 2, column 1).
  struct TPlace {
    int Index;
    int Offset;
    int LeftFromTile; // callout's left edge minus the tile's
    bool Below;
  };
  // Index 3 gives offset -10 and a callout 185 pixels left of its tile. Index 9 opens above, with
  // offset 0 and the callout centred on the tile by half the width difference.
  for (const TPlace& place : {TPlace{0, 10, 0, true}, TPlace{3, -10, -185, true}, TPlace{4, 10, 0, true},
                              TPlace{9, 0, -(TViewGridForm::CalloutWidth - TViewGridForm::TileWidth) / 2, false}}) {
    QWidget* tile = Grid.GridBox->itemWidget(Grid.GridBox->item(place.Index));
    ASSERT_NO_FATAL_FAILURE(SelectTile(SetAt(place.Index)));
    const QRect callout = InRoot(Grid.DetailsCalloutPanel);
    const QRect at = InRoot(tile);
    EXPECT_TRUE(IsShown(Grid.DetailsCalloutPanel));
    EXPECT_EQ(Grid.DetailsCalloutPanel->property("CalloutOffset").toInt(), place.Offset) << place.Index;
    EXPECT_EQ(callout.left() - at.left(), place.LeftFromTile) << place.Index;
    EXPECT_EQ(Grid.DetailsCalloutPanel->ArrowOnTop(), place.Below) << place.Index;
    // Below a tile, the callout's top sits 10 pixels inside the tile's bottom edge (bottom + 1 -
    // 10). Above it, the callout's bottom overlaps the tile's top by the same 10 pixels.
    EXPECT_EQ(callout.top(), place.Below ? at.bottom() + 1 - 10 : at.top() - TViewGridForm::CalloutHeight + 10) << place.Index;
    const QMargins padding = Grid.CalloutLayout->layout()->contentsMargins();
    // The padding follows the arrow: 40 on top when the arrow is on top, otherwise 30 above and 10
    // below.
    EXPECT_EQ(std::pair(padding.top(), padding.bottom()), place.Below ? std::pair(40, 0) : std::pair(30, 10)) << place.Index;
    // Only the selected set's modules are polled fast.
    for (const auto& set : ModuleSets().GetSets())
      for (const auto& module : set->GetModules())
        EXPECT_EQ(module->GetViewMask(), set.get() == Grid.SelectedSet() ? 7u : 0u);
  }

  // Closing the callout clears the selection and the masks; a click on the tile opens it again.
  Click(Grid.CalloutCloseButton);
  EXPECT_FALSE(IsShown(Grid.DetailsCalloutPanel));
  EXPECT_EQ(Grid.SelectedSet(), nullptr);
  // Every module's mask falls back to 0 when the callout closes.
  EXPECT_EQ(Masks(), std::vector<uint32_t>(Masks().size(), 0));
  ASSERT_NO_FATAL_FAILURE(SelectTile(sets[2]));
  EXPECT_TRUE(IsShown(Grid.DetailsCalloutPanel));
  // A second click on the selected tile closes the callout and opens it again, so it ends up
  // shown.
  ASSERT_NO_FATAL_FAILURE(SelectTile(sets[2])); // the selected tile again: closed and opened
  EXPECT_TRUE(IsShown(Grid.DetailsCalloutPanel));
  EXPECT_TRUE(ExceptionsShown.empty());
}

// Escape closes the open callout as its close button does, wherever the page's focus stands:
// on the grid or on a command of the callout; with nothing open it leaves the page as it is.
TEST_F(ViewGridTest, EscapeClosesTheCallout) {
  const TModuleSet* pump = AddSet(3, "Pump", {models::ContactorCommand});
  ShowGridOffline();
  // The same check runs once with focus on the grid and once on a callout command; the tile is
  // reselected each time because Escape clears the selection.
  for (QWidget* focused : std::initializer_list<QWidget*>{Grid.GridBox, Grid.CommandContactorCheckBox}) {
    ASSERT_NO_FATAL_FAILURE(SelectTile(pump));
    ASSERT_TRUE(IsShown(Grid.DetailsCalloutPanel));
    // Focus is set first so the key event goes to the widget under test.
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_FALSE(IsShown(Grid.DetailsCalloutPanel)) << focused->objectName().toStdString();
    EXPECT_EQ(Grid.SelectedSet(), nullptr);
    EXPECT_EQ(Masks(), std::vector<uint32_t>(Masks().size(), 0));
  }
  // Nothing is open now, so Escape must not leave the grid page.
  QTest::keyClick(Grid.GridBox, Qt::Key_Escape);
  EXPECT_EQ(MainForm().CurrentPage(), &Grid);
}

TEST_F(ViewGridTest, EmptyGridHasNoTimerAndNoCallout) {
  // An adapter-only set gets no tile, so the grid is empty and the timer is never started.
  AddSet(1, "Adapter only", {models::Adapter});
  ShowGridOffline();
  EXPECT_EQ(Grid.GridBox->count(), 0);
  EXPECT_FALSE(Grid.UpdateTimer->IsActive());
  EXPECT_FALSE(IsShown(Grid.DetailsCalloutPanel));
}

TEST_F(ViewGridTest, CalloutLinesOfEachKindOfSet) {
  // Values are written by variable name before the tile is selected. Lines is the complete
  // expected map, so extra or missing visible lines fail too.
  struct TCase {
    const char* Name;
    std::vector<uint32_t> Models;
    std::vector<std::pair<const char*, double>> Values;
    std::map<std::string, std::string> Lines;
  };
  // Meter lines fill column 1 first and then column 2: with a meter alone, five lines sit in
  // column 1 and two in column 2. Pulse values are weight times counter: 0.5 × 1000 gives 500.00
  // and 2 × 3 gives 6.00, while unit 22 shows "-".
  const TCase cases[] = {
      {"breaker and meter",
       {models::BreakerState, models::Meter},
       {{"Closed", 1}, {"Ea+", 1234}, {"P", 2.5}},
       {{"11", "Circuit state : CLOSED"}, {"21", "Ea+ : 1234 kWh"}, {"22", "P : 2.50 kW"}, {"23", "I1 : -"},
        {"24", "I2 : -"}, {"25", "I3 : -"}, {"26", "Er+ : -"}, {"27", "Q : -"}}},
      {"meter only",
       {models::Meter},
       {{"I1", 12.25}},
       {{"11", "Ea+ : -"}, {"12", "P : -"}, {"13", "I1 : 12.250 A"}, {"14", "I2 : -"}, {"15", "I3 : -"}, {"21", "Er+ : -"}, {"22", "Q : -"}}},
      {"pulse counters: 20 units known",
       {models::PulseCounter},
       {{"Unit 1", 1}, {"Weight 1", 0.5}, {"Counter 1", 1000}, {"Unit 2", 22}, {"Weight 2", 1}, {"Counter 2", 5},
        {"Unit 3", 19}, {"Weight 3", 2}, {"Counter 3", 3}},
       {{"11", "Energy Input 1 : 500.00 kWh"}, {"12", "Energy Input 2 : -"}, {"13", "Energy Input 3 : 6.00 kcal"}}},
      {"pulse code 20 is the list view's, not the grid's",
       {models::PulseCounter},
       {{"Unit 1", 20}, {"Weight 1", 1}, {"Counter 1", 1}},
       {{"11", "Energy Input 1 : -"}, {"12", "Energy Input 2 : -"}, {"13", "Energy Input 3 : -"}}},
      {"closed and tripped: the last wins",
       {models::BreakerState},
       {{"Closed", 1}, {"Tripped", 1}},
       {{"11", "Circuit state : TRIPPED"}}},
      {"contacts not valid: one line",
       {models::Contactor},
       {{"Contact 1", 1}},
       {{"11", "Contactor state 1 : ON"}}},
      {"contacts 0: one line",
       {models::Contactor},
       {{"Contacts", 0}, {"Contact 1", 0}},
       {{"11", "Contactor state 1 : OFF"}}},
      {"contacts 2: two lines",
       {models::Contactor},
       {{"Contacts", 2}, {"Contact 2", 1}},
       {{"11", "Contactor state 1 : -"}, {"12", "Contactor state 2 : ON"}}},
      {"contacts 9: capped at four",
       {models::Contactor},
       {{"Contacts", 9}},
       {{"11", "Contactor state 1 : -"}, {"12", "Contactor state 2 : -"}, {"13", "Contactor state 3 : -"},
        {"14", "Contactor state 4 : -"}}},
      {"states only fill both columns",
       {models::BreakerState, models::InputModule, models::DrawOut, models::SpringCharge},
       {{"Opened", 1}, {"Input 2", 1}, {"Input 3", 0}, {"Test", 1}, {"Charged", 1}, {"Ready to close", 1}},
       {{"11", "Circuit state : OPEN"}, {"21", "Input state 1 : -"}, {"22", "Input state 2 : ON"},
        {"23", "Input state 3 : OFF"}, {"24", "Breaker position : TEST"}, {"25", "Spring state : READY TO CLOSE"}}},
      {"commands only: no lines", {models::ContactorCommand}, {}, {}},
  };
  std::vector<const TModuleSet*> sets;
  // One address per case, from 1 in case order, so sets[i] matches cases[i].
  uint8_t address = 1;
  for (const TCase& test : cases)
    sets.push_back(AddSet(address++, test.Name, test.Models));
  ShowGridOffline();
  for (size_t i = 0; i < sets.size(); ++i) {
    // No refresh follows: selecting the tile alone fills the callout from the values already set.
    for (const auto& [name, value] : cases[i].Values)
      SetRead(*sets[i], name, value);
    ASSERT_NO_FATAL_FAILURE(SelectTile(sets[i]));
    EXPECT_EQ(Lines(), cases[i].Lines) << cases[i].Name;
  }
}

TEST_F(ViewGridTest, LanguageChangeSetsTheTextsOfThePageAndOfTheNextRefresh) {
  // Breaker, input, output and contactor command modules, so one callout holds translated state
  // lines, command labels and the breaker button.
  const TModuleSet* set = AddSet(1, "Feeder", {models::BreakerState, models::BreakerCommand, models::InputModule,
                                               models::OutputModule, models::ContactorCommand});
  ShowGridOffline();
  ASSERT_NO_FATAL_FAILURE(SelectTile(set));
  SetRead(*set, "Tripped", 1);
  LoadSampleResources();
  UiTextHandler().SetLanguage("fr-FR", true);
  // Fixed texts of the page change as soon as the language is set.
  EXPECT_EQ(Grid.ListViewButton->text().toStdString(), "vue en liste");
  EXPECT_EQ(Grid.CommandGeneric2Label->text().toStdString(), "Générique 2");
  // Callout lines are translated only by the next refresh, which this direct call stands in for.
  Grid.UpdateTimerTimer();
  EXPECT_EQ(Lines()["11"], "État du circuit : DÉCLENCHÉ");
  EXPECT_EQ(Lines()["21"], "État entrée 1 : n.d."); // the language's not-available text
  // The tripped breaker's button offers to close, in the new language.
  EXPECT_EQ(Grid.CommandBreakerButton->text().toStdString(), "Fermer");
}

// Numbers read in the language's form, as the forms' number boxes show them.
TEST_F(ViewGridTest, NumbersShowTheDecimalSeparatorOfTheLanguage) {
  const TModuleSet* meter = AddSet(1, "Meter", {models::Meter});
  const TModuleSet* counters = AddSet(2, "Counters", {models::PulseCounter});
  ShowGridOffline();
  // 0.5 × 1001 gives 500.50, so the decimal separator shows in the counters' line.
  for (const auto& [name, value] : std::vector<std::pair<const char*, double>>{
           {"Unit 1", 1}, {"Weight 1", 0.5}, {"Counter 1", 1001}})
    SetRead(*counters, name, value);
  SetRead(*meter, "P", 2.5);
  LoadSampleResources();
  for (const char* language : {"fr-FR", "it-IT", "en-EN"}) {
    UiTextHandler().SetLanguage(language, true);
    const bool english = std::string(language) == "en-EN";
    // The tile is reselected and refreshed after each language change, so the lines are rebuilt in
    // that language.
    ASSERT_NO_FATAL_FAILURE(SelectTile(meter));
    Grid.UpdateTimerTimer();
    EXPECT_THAT(Lines()["12"], testing::EndsWith(english ? " 2.50 kW" : " 2,50 kW")) << language;
    ASSERT_NO_FATAL_FAILURE(SelectTile(counters));
    Grid.UpdateTimerTimer();
    EXPECT_THAT(Lines()["11"], testing::EndsWith(english ? " 500.50 kWh" : " 500,50 kWh")) << language;
  }
}

// The command controls follow every newly selected set, also one without state signals, so
// that a press never carries what the set selected before showed.
TEST_F(ViewGridTest, CommandFromTheCalloutReachesTheSelectedSetsModuleAfterSwitchingTiles) {
  const TModuleSet* incomer = AddSet(4, "Incomer", {models::BreakerState, models::BreakerCommand});
  const TModuleSet* feeder = AddSet(5, "Feeder", {models::BreakerCommand});
  const TModuleSet* pump = AddSet(6, "Pump", {models::Contactor});
  const TModuleSet* fan = AddSet(7, "Fan", {models::ContactorCommand});
  // The simulated installation answers live, and ShowGrid enters through the list so the variables
  // loop runs.
  ServeLive();
  ASSERT_NO_FATAL_FAILURE(ShowGrid());

  // The incomer's breaker opened from the callout: its button then closes.
  ASSERT_NO_FATAL_FAILURE(SelectTile(incomer));
  // The breaker's state must have been read before its button text means anything.
  ASSERT_TRUE(RefreshUntil([&] { return Lines()["11"] == "Circuit state : CLOSED"; }));
  EXPECT_EQ(Grid.CommandBreakerButton->text().toStdString(), "Open");
  // Requests are cleared so CoilWrites holds only what this press sent.
  Simulator.ClearRequests();
  Click(Grid.CommandBreakerButton);
  EXPECT_EQ(CoilWrites(4), (std::vector<std::pair<uint16_t, bool>>{{OpenCoil, true}}));
  ASSERT_TRUE(RefreshUntil([&] { return Lines()["11"] == "Circuit state : OPEN"; }));
  EXPECT_EQ(Grid.CommandBreakerButton->text().toStdString(), "Close");
  // Tag 1 marks a button that closes; the feeder's below has Tag 0 and opens.
  EXPECT_EQ(Grid.CommandBreakerButton->property("Tag").toInt(), 1);

  // The feeder has a command module only: its button opens, and a press toggles its Open coil.
  ASSERT_NO_FATAL_FAILURE(SelectTile(feeder));
  // Without a state module the feeder's button offers to open.
  EXPECT_EQ(Grid.CommandBreakerButton->text().toStdString(), "Open");
  EXPECT_EQ(Grid.CommandBreakerButton->property("Tag").toInt(), 0);
  EXPECT_TRUE(IsShown(Grid.CommandBreakerLayout));
  EXPECT_FALSE(IsShown(Grid.CommandContactorLayout));
  Simulator.ClearRequests();
  Click(Grid.CommandBreakerButton);
  EXPECT_EQ(CoilWrites(5), (std::vector<std::pair<uint16_t, bool>>{{OpenCoil, true}}));
  // Nothing goes to unit 4, so the press did not reach the set selected before.
  EXPECT_TRUE(CoilWrites(4).empty());

  // The pump's contactor energised from the callout.
  ASSERT_NO_FATAL_FAILURE(SelectTile(pump));
  // One check box serves every set, so its state must be reset on each selection.
  TCheckBox* box = Grid.CommandContactorCheckBox;
  ASSERT_TRUE(RefreshUntil([&] { return box->isEnabled(); }));
  EXPECT_FALSE(box->isChecked());
  Simulator.ClearRequests();
  // Clicked at x = 8, on the indicator rather than on the text.
  QTest::mouseClick(box, Qt::LeftButton, {}, {8, box->height() / 2}); // on its indicator
  // The box shows the read state, not the click: it turns checked only when a refresh reads the
  // contactor energised.
  EXPECT_FALSE(box->isChecked()); // until the next refresh
  EXPECT_EQ(CoilWrites(6), (std::vector<std::pair<uint16_t, bool>>{{EnergizeCoil, true}}));
  ASSERT_TRUE(RefreshUntil([&] { return box->isChecked() && Lines()["11"] == "Contactor state 1 : ON"; }));

  // The fan (a command module, no state signals) shows its own contactor, off, and a press
  // energises it, not the pump's.
  ASSERT_NO_FATAL_FAILURE(SelectTile(fan));
  // Right after switching, before any refresh, the box must not keep the pump's checked state.
  EXPECT_FALSE(box->isChecked()); // not the pump's
  ASSERT_TRUE(RefreshUntil([&] { return box->isEnabled(); }));
  EXPECT_FALSE(box->isChecked());
  Simulator.ClearRequests();
  QTest::mouseClick(box, Qt::LeftButton, {}, {8, box->height() / 2}); // on its indicator
  EXPECT_EQ(CoilWrites(7), (std::vector<std::pair<uint16_t, bool>>{{EnergizeCoil, true}}));
  EXPECT_TRUE(CoilWrites(6).empty());
  // Each set's Energize variable holds its own written bit.
  EXPECT_TRUE(Variable(*fan, "Energize").GetBit());
  EXPECT_TRUE(Variable(*pump, "Energize").GetBit());
  EXPECT_TRUE(ExceptionsShown.empty());
}

TEST_F(ViewGridTest, AfterTheLinkIsLostTheCalloutShowsMissingValuesAndACommandIsNotSent) {
  const TModuleSet* incomer = AddSet(4, "Incomer", {models::BreakerState, models::BreakerCommand, models::Meter});
  ServeLive();
  ASSERT_NO_FATAL_FAILURE(ShowGrid());
  ASSERT_NO_FATAL_FAILURE(SelectTile(incomer));
  // A meter value must have been read too, so the check after Unplug sees it go missing.
  ASSERT_TRUE(RefreshUntil([&] { return Lines()["11"] == "Circuit state : CLOSED" && Lines()["22"] != "P : -"; }));

  Unplug();
  // Once reads fail, the callout shows "-" even though the variable keeps its last value.
  ASSERT_TRUE(RefreshUntil([&] { return Lines()["11"] == "Circuit state : -"; })) << Lines()["11"];
  ASSERT_TRUE(RefreshUntil([&] { return Lines()["22"] == "P : -"; })) << Lines()["22"];
  // The loop keeps the last value for the other pages; only the callout hides it.
  EXPECT_TRUE(Variable(*incomer, "P").IsValid()) << "the loop keeps the last value for the other pages";
  // Unknown state: the button opens, and the command says it could not be sent.
  ASSERT_EQ(Grid.CommandBreakerButton->text().toStdString(), "Open");
  // Marks the message boxes shown so far; BoxesSince returns only the ones this press raised.
  const TBoxMark mark = BoxMark();
  Click(Grid.CommandBreakerButton);
  const std::vector<std::string> boxes = BoxesSince(mark);
  ASSERT_EQ(boxes.size(), 1u);
  // rfind with position 0 is a prefix test: the box must start with this text, followed by the
  // error.
  EXPECT_EQ(boxes[0].rfind("The command could not be sent to the module.\nError: ", 0), 0u) << boxes[0];
}

// Once the selected set's reads fail, every tile whose set had answered shows the link lost.
TEST_F(ViewGridTest, AfterTheLinkIsLostEveryTileThatHadAnsweredShowsIt) {
  // Resources are loaded so the tiles' status icons get their style names.
  LoadSampleResources();
  const TModuleSet* incomer = AddSet(4, "Incomer", {models::BreakerState});
  const TModuleSet* feeders = AddSet(5, "Feeders", {models::Meter});
  ServeLive();
  ASSERT_NO_FATAL_FAILURE(ShowGrid());
  auto icon = [&](const TModuleSet* set) { return StyleLookup(Grid.TileOf(set)->findChild<QWidget*>("commstatus")); };
  // Feeders are selected and answered first, so both sets have answered before the link is lost.
  ASSERT_NO_FATAL_FAILURE(SelectTile(feeders));
  ASSERT_TRUE(RefreshUntil([&] { return icon(feeders) == "IconCommunicationOk"; }));
  ASSERT_NO_FATAL_FAILURE(SelectTile(incomer));
  ASSERT_TRUE(RefreshUntil([&] { return icon(incomer) == "IconCommunicationOk"; }));

  Unplug();
  // Only the incomer is polled now, yet the feeders' tile must also turn to the lost-link icon.
  ASSERT_TRUE(RefreshUntil([&] { return icon(incomer) == "IconCommunicationKo"; }));
  ASSERT_TRUE(RefreshUntil([&] { return icon(feeders) == "IconCommunicationKo"; }));
  EXPECT_TRUE(IsShown(Grid.TileOf(feeders)->findChild<QWidget*>("commstatus")));
  // A picture of the lost-link state is saved for a person to look at.
  EXPECT_TRUE(SaveGrab(MainForm(), "viewgrid-link-lost.png"));
}

TEST_F(ViewGridTest, ListViewIsLiveAfterAReturnFromTheGridAndTheLoopWasNeverRestarted) {
  AddSet(1, "Meter", {models::Meter});
  const TModuleSet* pump = AddSet(2, "Pump", {models::Contactor});
  ServeLive();
  // Both ways back to the list are run in turn; each pass enters the grid through the list again.
  for (const char* button : {"ListViewButton", "BackButton"}) {
    ASSERT_NO_FATAL_FAILURE(ShowGrid());
    // The list reopens on its energy tab, whose mask the return must restore.
    ASSERT_EQ(List.GetCurrentTabItem(), List.MeasureEnergyTabItem);
    ASSERT_NO_FATAL_FAILURE(SelectTile(pump));
    // The meter's module has mask 0 and the selected pump's module has mask 7.
    EXPECT_EQ(Masks(), (std::vector<uint32_t>{0, 7}));
    Simulator.ClearRequests();
    Click(Grid.findChild<QPushButton*>(button));
    EXPECT_EQ(MainForm().CurrentPage(), &List) << button;
    // The loop keeps running across the return; it is not stopped and started again.
    EXPECT_TRUE(ModuleSets().IsVariablesLoopRunning());
    // The list's refresh runs and its energy tab's mask is the meter's again.
    EXPECT_TRUE(List.UpdateTimer->IsActive()) << button;
    // Back on the list, the meter's energy tab gets mask 4 and the pump's 0.
    EXPECT_EQ(Masks(), (std::vector<uint32_t>{4, 0})) << button;
    // Leaving the grid empties its tiles and stops its timer.
    EXPECT_EQ(Grid.GridBox->count(), 0);
    EXPECT_FALSE(Grid.UpdateTimer->IsActive());
    // The loop polls the energies on screen at their fast period.
    constexpr uint16_t Energies = 0x5034;
    Simulator.ClearRequests();
    // After one read of the address is seen, requests are cleared again and at least three more
    // reads are awaited, which shows repeated polling.
    ASSERT_TRUE(WaitFor([&] { return Reads(1, Energies) >= 1; }));
    Simulator.ClearRequests();
    EXPECT_TRUE(WaitFor([&] { return Reads(1, Energies) >= 3; })) << button;
  }
  // One start of the loop per opening of the list view, none for the grid.
  std::ifstream in(LogDir.Path() / CommLogFileName());
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  size_t begins = 0;
  // Counts every start of the loop written to the communication log.
  for (size_t at = log.find("BEGIN VARIABLES LOOP"); at != std::string::npos; at = log.find("BEGIN VARIABLES LOOP", at + 1))
    ++begins;
  // Two starts, one per ShowGrid (each opens the list); none comes from the grid or from the
  // returns.
  EXPECT_EQ(begins, 2u);
}

TEST_F(ViewGridTest, LoopStateAfterEachButtonThatLeavesTheGrid) {
  const TModuleSet* meter = AddSet(1, "Meter", {models::Meter});
  ServeLive();
  struct TCase {
    const char* Button;
    bool LoopRuns;
    const TPageForm* Page;
  };
  // The list and back buttons keep the loop running; home and the update settings stop it.
  for (const TCase& test : {TCase{"ListViewButton", true, &List}, TCase{"BackButton", true, &List},
                            TCase{"HomeButton", false, &MenuForm()}, TCase{"AppUpdateButton", false, &SettingsForm()}}) {
    ASSERT_NO_FATAL_FAILURE(ShowGrid());
    ASSERT_NO_FATAL_FAILURE(SelectTile(meter));
    EXPECT_EQ(Masks(), std::vector<uint32_t>{7});
    Grid.findChild<QPushButton*>(test.Button)->click();
    EXPECT_EQ(ModuleSets().IsVariablesLoopRunning(), test.LoopRuns) << test.Button;
    EXPECT_EQ(MainForm().CurrentPage(), test.Page) << test.Button;
    EXPECT_EQ(Grid.GridBox->count(), 0) << test.Button;
    EXPECT_FALSE(Grid.UpdateTimer->IsActive()) << test.Button;
    // When the loop stops, every mask is cleared as well.
    if (!test.LoopRuns) {
      EXPECT_EQ(Masks(), std::vector<uint32_t>{0}) << test.Button;
    }
    // The loop is switched off after each case so the next ShowGrid starts it from a stopped
    // state.
    ModuleSets().SetVariablesLoop(false, false, false, "auto");
  }
  EXPECT_TRUE(ExceptionsShown.empty());
}

// What a user of scripts/run does: the demonstration project against its installation, from
// the list view to the grid, a command from a callout, and back to the list.
TEST_F(ViewGridTest, DemonstrationInstallationSwitchesBetweenListAndGridWithLiveValues) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(OVRA_TEST_SOURCE_DIR "/../tools/fieldsim/demo-project.xml"));
  ModuleSets().LoadFromXml(document);
  // The simulator now answers as the demonstration installation that matches the loaded project.
  UseDemoInstallation();
  ServeLive();
  ASSERT_NO_FATAL_FAILURE(ShowGrid());
  ASSERT_EQ(Grid.GridBox->count(), 5);
  // The first tile is the set with the lowest address.
  const TModuleSet* main = SetAt(0);
  ASSERT_EQ(main->GetName(), "Main switchboard");
  ASSERT_NO_FATAL_FAILURE(SelectTile(main));
  // The incoming breaker's trip unit: its state and its currents.
  const auto measured = [&] {
    const auto lines = Lines();
    return std::any_of(lines.begin(), lines.end(), [](const auto& line) {
      return line.first[0] == '2' && line.second.starts_with("I1 : ") && line.second != "I1 : -";
    });
  };
  ASSERT_TRUE(RefreshUntil([&] { return Lines()["11"] == "Circuit state : CLOSED" && measured(); }));
  Click(Grid.CommandBreakerButton);
  ASSERT_TRUE(RefreshUntil([&] { return Lines()["11"] == "Circuit state : OPEN"; }));
  // One more refresh so the tile's breaker icon follows the new state.
  Grid.UpdateTimerTimer();
  EXPECT_EQ(Grid.TileOf(main)->findChild<QWidget*>("breakerstate")->property("styleLookup").toString().toStdString(),
            "IconBreakerOpened");

  Click(Grid.ListViewButton);
  ASSERT_EQ(MainForm().CurrentPage(), &List);
  // The list keeps the set selected in the grid.
  ASSERT_EQ(List.SelectedSet(), main);
  EXPECT_TRUE(List.UpdateTimer->IsActive());
  // The list's own timer refreshes it.
  List.SelectTabItem(List.StateBreakerTabItem);
  // WaitFor polls without calling any timer slot, so only the list's own timer can update this
  // label.
  EXPECT_TRUE(WaitFor([&] {
    return List.findChild<QLabel*>("BreakerStateValueLabel")->text() == "Circuit state: OPEN (O - OFF)";
  }));
  EXPECT_TRUE(ExceptionsShown.empty());
}

// Pictures of the grid with a tile selected, for a person to look at
// (build/tests/pages/artefacts/viewgrid-*.png).
TEST_F(ViewGridTest, PicturesWithATileSelected) {
  LoadSampleResources();
  const TModuleSet* main = AddSet(1, "Main switchboard", {models::BreakerState, models::BreakerCommand, models::Meter});
  AddSet(2, "Feeders", {models::Contactor, models::InputModule, models::OutputModule, models::DrawOut});
  const TModuleSet* pumps = AddSet(3, "Pumps", {models::Contactor, models::OutputModule});
  AddSet(4, "Counters", {models::PulseCounter});
  AddSet(5, "Lighting", {models::OutputModule});
  AddSet(6, "Tie breaker", {models::AirBreaker, models::BreakerCommand});
  AddSet(7, "Boiler room", {models::Meter});
  AddSet(8, "Workshop", {models::Contactor});
  const TModuleSet* heating = AddSet(9, "Heating", {models::BreakerState, models::InputModule, models::Meter});
  ServeLive();
  // The simulated clock is advanced before the grid opens.
  LiveClock.Advance(7000);
  ASSERT_NO_FATAL_FAILURE(ShowGrid());
  for (const auto& [set, name] : {std::pair{main, "top"}, std::pair{heating, "bottom"}, std::pair{pumps, "commands"}}) {
    ASSERT_NO_FATAL_FAILURE(SelectTile(set));
    const size_t requests = Simulator.Requests().size();
    // Waits for more than 40 simulator requests after the selection, so the loop has polled the
    // selected set.
    ASSERT_TRUE(WaitFor([&] { return Simulator.Requests().size() > requests + 40; }));
    // The first line must show a value, not "-", before the picture is taken.
    ASSERT_TRUE(RefreshUntil([&] { return Lines()["11"].find(" : -") == std::string::npos; }));
    // Pending events are processed so layout and painting are done before the grab.
    QApplication::processEvents();
    if (PaintLists) {
      ASSERT_TRUE(SaveGrab(Grid, "viewgrid-" + std::string(name) + ".png"));
    }
  }
  EXPECT_TRUE(ExceptionsShown.empty());
}

} // namespace
