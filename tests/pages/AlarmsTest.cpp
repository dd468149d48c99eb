// The alarms page: the decoding of the interface's alarm records, and the page against a
// simulated installation: the table with every kind of record, free records and the marker,
// a read that fails, the refresh cadence, and a picture.
#include "tests/pages/PageFixture.h"
#include "tests/support/WaitFor.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/ModulesLink.h"
#include "pages/automation/Alarms.h"
#include "pages/automation/Links.h"
#include "shellcore/GlobalRecords.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"

#include <gmock/gmock.h>

#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <array>

namespace {

constexpr uint32_t InputModule = 0x4101; // type 22
constexpr uint32_t OutputModule = 0x410A; // type 30
constexpr uint32_t Meter = 0x5001;        // type 35
constexpr uint32_t Meter3P = 0x5002;      // type 36

using TRecord = std::array<uint16_t, 5>;
constexpr TRecord Free = {0x8000, 0, 0, 0, 0};

// 25 April 2025, 09:31:07, at set address `set`.
constexpr TRecord Record(uint8_t set, uint8_t kind, uint16_t code) {
  return {0x1904, 0x1909, 0x1F07, static_cast<uint16_t>(set << 8 | kind), code};
}

class AlarmsPageTest : public testsupport::TPageTest {
protected:
  AlarmsPageTest() {
    // Dates and times as a British user sees them.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // Set 10 "Group 1"; set 2 with a meter whose second event's automation carries a
    // message; set 4 whose first meter is only the action of the other's automation.
    AddSet(10, "Group 1", {InputModule});
    TModuleSet* feeders = AddSet(2, "Feeders", {Meter, OutputModule});
    TModuleSet* mains = AddSet(4, "Mains", {Meter3P, Meter});
    TModule* meter = feeders->GetModules()[0].get();
    meter->SetTag("Event 2 Tag", "Overcurrent feeder 3");
    AddLink(meter, feeders->GetModules()[1].get(), 2, 0x5001);
    // A link on the outputs module, not a trigger that carries messages.
    AddLink(feeders->GetModules()[1].get(), nullptr, 1, 0x5002);
    TModule* actionMeter = mains->GetModules()[0].get();
    TModule* triggerMeter = mains->GetModules()[1].get();
    actionMeter->SetTag("Event 1 Tag", "Message of the action");
    triggerMeter->SetTag("Event 1 Tag", "Main incomer overload");
    AddLink(triggerMeter, actionMeter, 1, 0x5003);
  }
  ~AlarmsPageTest() override {
    QLocale::setDefault(QLocale::system());
    TMessageBox::SetUnattendedRecorder({});
  }

  static void AddLink(TModule* trigger, TModule* action, int32_t index, uint16_t address) {
    auto link = std::make_unique<TModulesLink>();
    link->Trigger = trigger;
    link->Action = action;
    link->TriggerIndex = index;
    link->TriggerAddress = address;
    link->DrivesAction = action != nullptr;
    link->Alarm = true;
    ModuleSets().AddLink(std::move(link));
  }

  static std::vector<TAlarmRow> Decode(const std::vector<TRecord>& records) {
    std::vector<uint16_t> registers;
    for (const TRecord& record : records)
      registers.insert(registers.end(), record.begin(), record.end());
    return DecodeAlarmTable(registers.data(), registers.size(), AlarmDiagnosticTexts());
  }

  // The simulated interface's table: these records first, the others free.
  void SetSimTable(const std::vector<TRecord>& records) {
    WithInstallation([&](fieldsim::TSimInstallation& installation) {
      installation.Interface.ClearAlarms();
      for (size_t k = 0; k < records.size(); ++k)
        for (size_t w = 0; w < 5; ++w)
          installation.Interface.Map.InputRegisters[static_cast<uint16_t>(0x2500 + 5 * k + w)] = records[k][w];
      return 0;
    });
  }

  void ShowPage() { MainForm().ShowPage(Page.Scene()); }

  // The rows on the page: the cells' texts, and whether each cell sits in its column on its
  // row.
  std::vector<TAlarmRow> ShownRows() const {
    const std::vector<QLabel*> cells = Page.Cells();
    std::vector<TAlarmRow> rows;
    const QLabel* titles[] = {Page.TitleDateTimeLabel, Page.TitleSetNameLabel, Page.TitleSetAddressLabel,
                              Page.TitleDescriptionLabel};
    for (size_t i = 0; i + 3 < cells.size(); i += 4) {
      const int row = static_cast<int>(i / 4);
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(cells[i + c]->y(), 55 + 27 * row);
        EXPECT_EQ(cells[i + c]->x(), titles[c]->x());
        EXPECT_EQ(cells[i + c]->height(), 27);
        EXPECT_EQ(cells[i + c]->textFormat(), Qt::PlainText);
        EXPECT_EQ(cells[i + c]->font().family(), Page.TitleDateTimeLabel->font().family());
      }
      rows.push_back({cells[i]->text().toStdString(), cells[i + 1]->text().toStdString(),
                      cells[i + 2]->text().toStdString(), cells[i + 3]->text().toStdString()});
    }
    return rows;
  }

  size_t Reads() const {
    size_t reads = 0;
    for (const auto& request : Simulator.Requests())
      reads += request.size() > 1 && request[0] == 10 && request[1] == 4;
    return reads;
  }

  TAlarmsForm& Page = AlarmsForm();
};

struct TDecodeCase {
  const char* Name;
  TRecord Words;
  TAlarmRow Row;
};

TEST_F(AlarmsPageTest, RecordsDecodeToTheirCells) {
  const std::string date = "25/04/2025 09:31:07";
  const TDecodeCase cases[] = {
      {"a diagnostic of a set of the project", Record(10, 5, 3), {date, "Group 1", "10", "No communication"}},
      {"diagnostic 1", Record(10, 5, 1), {date, "Group 1", "10", "Wrong configuration (duplicated object)"}},
      {"diagnostic 2", Record(10, 5, 2), {date, "Group 1", "10", "Wrong configuration (inconsistent addressing)"}},
      {"diagnostic 4", Record(10, 5, 4), {date, "Group 1", "10", "Duplicated function"}},
      {"diagnostic 5", Record(10, 5, 5), {date, "Group 1", "10", "Maximum device number exceeded"}},
      {"diagnostic 6", Record(10, 5, 6), {date, "Group 1", "10", "Broken link"}},
      {"kind 5 code 0 is no diagnostic", Record(10, 5, 0), {date, "Group 1", "10", "05:0x0000"}},
      {"kind 5 code 7 is no diagnostic", Record(10, 5, 7), {date, "Group 1", "10", "05:0x0007"}},
      {"the message of the meter's automation", Record(2, 1, 0x5001), {date, "Feeders", "2", "Overcurrent feeder 3"}},
      {"a diagnostic code of a set with automations", Record(2, 5, 6), {date, "Feeders", "2", "Broken link"}},
      {"an automation of an outputs module", Record(2, 1, 0x5002), {date, "Feeders", "2", "01:0x5002"}},
      {"the same code in a set without automations", Record(10, 1, 0x5001), {date, "Group 1", "10", "01:0x5001"}},
      {"the trigger's message, not the action's", Record(4, 2, 0x5003), {date, "Mains", "4", "Main incomer overload"}},
      {"a set the project lacks", Record(99, 3, 0x1A2B), {date, "-", "99", "03:0x1A2B"}},
      {"no set", Record(254, 3, 0x1A2B), {date, "-", "-", "03:0x1A2B"}},
      {"month 0", {0x1900, 0x1909, 0x1F07, 0x0A05, 3}, {"-", "Group 1", "10", "No communication"}},
      {"31 April", {0x1904, 0x1F09, 0x1F07, 0x0A05, 3}, {"-", "Group 1", "10", "No communication"}},
      {"29 February 2025", {0x1902, 0x1D09, 0x1F07, 0x0A05, 3}, {"-", "Group 1", "10", "No communication"}},
      {"29 February 2024", {0x1802, 0x1D17, 0x3B3B, 0x0A05, 3},
       {"29/02/2024 23:59:59", "Group 1", "10", "No communication"}},
      {"hour 24", {0x1904, 0x1918, 0x0000, 0x0A05, 3}, {"-", "Group 1", "10", "No communication"}},
      {"minute 60", {0x1904, 0x1909, 0x3C00, 0x0A05, 3}, {"-", "Group 1", "10", "No communication"}},
      {"second 60", {0x1904, 0x1909, 0x003C, 0x0A05, 3}, {"-", "Group 1", "10", "No communication"}},
      {"year 2127", {0x7F0C, 0x1F00, 0x0000, 0x0A05, 3}, {"31/12/2127 00:00:00", "Group 1", "10", "No communication"}},
  };
  for (const TDecodeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Decode({c.Words}), std::vector<TAlarmRow>{c.Row});
  }
}

TEST_F(AlarmsPageTest, FreeRecordsLeaveNoGapAndOnlyWholeRecordsOfTheReplyAreRead) {
  std::vector<TRecord> records(20, Free);
  EXPECT_TRUE(Decode(records).empty());
  records[3] = Record(10, 5, 3);
  records[7] = Record(2, 5, 6);
  const auto rows = Decode(records);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Description, "No communication");
  EXPECT_EQ(rows[1].Description, "Broken link");

  // A record that the registers hold only in part is not read, nor one past the 20th.
  std::vector<uint16_t> registers;
  for (size_t k = 0; k < 21; ++k) {
    const TRecord record = Record(10, 5, 3);
    registers.insert(registers.end(), record.begin(), record.end());
  }
  const TAlarmDiagnostics diagnostics = AlarmDiagnosticTexts();
  EXPECT_EQ(DecodeAlarmTable(registers.data(), 105, diagnostics).size(), 20u);
  EXPECT_EQ(DecodeAlarmTable(registers.data(), 14, diagnostics).size(), 2u);
  EXPECT_TRUE(DecodeAlarmTable(registers.data(), 4, diagnostics).empty());
}

TEST_F(AlarmsPageTest, DescriptionsAreShownAsPlainTextAndAnEmptyMessageAsNothing) {
  TModule* meter = ModuleSets().GetSets()[1]->GetModules()[0].get();
  meter->SetTag("Event 2 Tag", "<b>Feeder</b> & co");
  EXPECT_EQ(Decode({Record(2, 1, 0x5001)})[0].Description, "<b>Feeder</b> & co");
  meter->SetTag("Event 2 Tag", "");
  EXPECT_EQ(Decode({Record(2, 1, 0x5001)})[0].Description, "");

  Serve();
  meter->SetTag("Event 2 Tag", "<b>Feeder</b>");
  SetSimTable({Record(2, 1, 0x5001)});
  ShowPage();
  ASSERT_EQ(Page.Cells().size(), 4u);
  EXPECT_EQ(Page.Cells()[3]->text().toStdString(), "<b>Feeder</b>");
  EXPECT_EQ(Page.Cells()[3]->textFormat(), Qt::PlainText);
  EXPECT_TRUE(Page.Cells()[3]->toolTip().isEmpty());

  // A message longer than its cell ends in an ellipsis and shows whole in the tool tip.
  const std::string longText = "Overcurrent on the feeder of the north wing, second floor, lighting and sockets";
  meter->SetTag("Event 2 Tag", longText);
  Click(Page.RefreshButton);
  ASSERT_EQ(Page.Cells().size(), 4u);
  EXPECT_TRUE(Page.Cells()[3]->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(Page.Cells()[3]->toolTip().toStdString(), longText);
}

// What the simulated interface holds, on the page: every kind of record between free ones.
TEST_F(AlarmsPageTest, ShowsTheInterfacesTableBelowTheTitles) {
  Serve();
  SetSimTable({Free, Record(10, 5, 3), Free, Record(2, 1, 0x5001), Record(254, 0x12, 0xBEEF), Free,
               {0x1904, 0x1F09, 0x1F07, 0x6305, 7}});
  ShowPage();

  const std::string date = "25/04/2025 09:31:07";
  EXPECT_EQ(ShownRows(), (std::vector<TAlarmRow>{{date, "Group 1", "10", "No communication"},
                                                 {date, "Feeders", "2", "Overcurrent feeder 3"},
                                                 {date, "-", "-", "12:0xBEEF"},
                                                 {"-", "-", "99", "05:0x0007"}}));
  EXPECT_EQ(Page.TablePanel->height(), 55 + 4 * 27 + 2);
  // The description column reaches the panel's right edge.
  const int description = Page.TitleDescriptionLabel->x();
  for (QLabel* cell : Page.Cells()) {
    if (cell->x() == description) {
      EXPECT_EQ(cell->width(), 830 - description - 2);
    }
  }
  EXPECT_EQ(Page.TitleDescriptionLabel->width(), 830 - description - 2);
  EXPECT_EQ(Reads(), 1u);
  EXPECT_TRUE(Unanswered.empty());

  // A table of free records leaves only the titles.
  SetSimTable({});
  Click(Page.RefreshButton);
  EXPECT_TRUE(Page.Cells().empty());
  EXPECT_EQ(Page.TablePanel->height(), 57);
  EXPECT_EQ(Page.TableTitleLabel->text(), "Errors detected");
}

TEST_F(AlarmsPageTest, FailedReadShowsTheErrorKeepsTheRowsAndComesBackAfterTheInterval) {
  Serve();
  SetSimTable({Record(10, 5, 3)});
  ShowPage();
  const std::vector<TAlarmRow> before = ShownRows();
  ASSERT_EQ(before.size(), 1u);

  bool timerOffWhileTheBoxIsOpen = false;
  TMessageBox::SetUnattendedRecorder([&](const TShownMessage& message) {
    Unanswered.push_back(message.Text);
    timerOffWhileTheBoxIsOpen = !Page.UpdateTimer->IsActive();
  });
  SetSimTable({Record(2, 5, 6), Record(10, 5, 1)});
  Simulator.QueueFault({fieldsim::TFaultKind::BadCrc});
  Page.UpdateTimerTimer();

  ASSERT_EQ(Unanswered.size(), 1u);
  EXPECT_EQ(Unanswered[0], "Unable to read alarms from interface.\nError: 0001-0202");
  EXPECT_TRUE(timerOffWhileTheBoxIsOpen);
  EXPECT_EQ(ShownRows(), before);
  EXPECT_TRUE(Page.UpdateTimer->IsActive());

  // A port that does not open fails the same way.
  const std::string port = global::Preferences().ComPort;
  global::Preferences().ComPort = (LogDir.Path() / "no-such-port").string();
  Page.UpdateTimerTimer();
  ASSERT_EQ(Unanswered.size(), 2u);
  EXPECT_EQ(Unanswered[1], "Unable to read alarms from interface.\nError: 0001-0101");
  EXPECT_EQ(ShownRows(), before);

  // The interface is back: the next tick shows its table.
  global::Preferences().ComPort = port;
  Page.UpdateTimerTimer();
  EXPECT_EQ(ShownRows().size(), 2u);
  EXPECT_EQ(Unanswered.size(), 2u);
}

// The table is read when the page is shown, then a whole interval after the end of each read
// while the page stays shown; the first tick after the page was left stops the timer.
TEST_F(AlarmsPageTest, ReadsEveryThreeSecondsAfterTheLastReadWhileShown) {
  Serve();
  SetSimTable({Record(10, 5, 3)});
  EXPECT_FALSE(Page.UpdateTimer->IsActive());
  ShowPage();
  EXPECT_EQ(Reads(), 1u);
  EXPECT_TRUE(Page.UpdateTimer->IsActive());
  EXPECT_EQ(Page.UpdateTimer->Interval(), TAlarmsForm::UpdateIntervalMs);
  EXPECT_EQ(TAlarmsForm::UpdateIntervalMs, 3000);

  SetSimTable({Record(10, 5, 3), Record(2, 5, 6)});
  Page.UpdateTimerTimer();
  EXPECT_EQ(Reads(), 2u);
  EXPECT_EQ(ShownRows().size(), 2u);

  MainForm().ShowHomePage();
  Page.UpdateTimerTimer();
  EXPECT_EQ(Reads(), 2u);
  EXPECT_FALSE(Page.UpdateTimer->IsActive());
  EXPECT_EQ(ShownRows().size(), 2u) << "the rows stay until the next read";
  EXPECT_TRUE(Unanswered.empty());
}

TEST_F(AlarmsPageTest, BackLeadsToTheMenuOnItsTab) {
  Serve();
  MenuForm().TabControl->SetItemIndex(1);
  ShowPage();
  Click(Page.findChild<QPushButton*>("BackButton"));
  EXPECT_EQ(MainForm().CurrentPage(), &MenuForm());
  EXPECT_EQ(MenuForm().TabControl->ItemIndex(), 1);
}

// The texts of both pages come from the sample language files, whose keys match the code's.
TEST_F(AlarmsPageTest, TextsOfBothPagesFollowTheLanguage) {
  LoadSampleResources();
  UiTextHandler().SetLanguage("it-IT", true);
  EXPECT_EQ(Page.findChild<QLabel*>("HeaderTitleLabel")->text(), "Errori");
  EXPECT_EQ(Page.TableTitleLabel->text(), "Errori rilevati");
  EXPECT_EQ(Page.TitleDateTimeLabel->text(), "Data e ora");
  EXPECT_EQ(Page.TitleSetAddressLabel->text(), "Indirizzo del gruppo");
  EXPECT_EQ(Page.RefreshButton->text(), "Aggiorna");
  EXPECT_EQ(AlarmDiagnosticTexts()[2], "Nessuna comunicazione");
  EXPECT_EQ(GetUiText({"Alarms", "CommunicationError", ""}), "Impossibile leggere gli allarmi dall'interfaccia.\nErrore: %04X-%04X");
  TLinksForm& links = LinksForm();
  EXPECT_EQ(links.LeftTitleLabel->text(), "Moduli");
  EXPECT_EQ(links.RefreshButton->text(), "Aggiorna");
  EXPECT_EQ(links.AddButton->text(), "Aggiungi");
  EXPECT_EQ(GetUiText({"Links", "AllModules", ""}), "(tutti i moduli)");
  EXPECT_EQ(GetUiText({"Links", "AlarmN", ""}), "Allarme %d");
  EXPECT_EQ(GetUiText({"Links", "GetLinksError", ""}).find("\n\n"), 62u);
  UiTextHandler().SetLanguage("en-EN", true);
  EXPECT_EQ(Page.TableTitleLabel->text(), "Errors detected");
}

TEST_F(AlarmsPageTest, PictureOfTheTable) {
  LoadSampleResources();
  Serve();
  SetSimTable({Record(10, 5, 3), Record(2, 1, 0x5001), Record(4, 2, 0x5003), Record(254, 0x12, 0xBEEF),
               {0x1904, 0x1F09, 0x1F07, 0x6305, 7}, Record(2, 5, 1)});
  MainForm().show();
  ShowPage();
  // Four cells a record once the page has read the table.
  ASSERT_TRUE(testsupport::WaitFor([&] { return Page.Cells().size() == 24u; }, 5));
  // The cells have the titles' size, also under the sample style.
  EXPECT_EQ(QFontInfo(Page.Cells()[0]->font()).pixelSize(), QFontInfo(Page.TitleDateTimeLabel->font()).pixelSize());
  ASSERT_TRUE(SaveGrab(MainForm(), "alarms.png"));

  // A full table scrolls in its box.
  SetSimTable(std::vector<TRecord>(20, Record(2, 1, 0x5001)));
  Click(Page.RefreshButton);
  EXPECT_TRUE(testsupport::WaitFor([&] { return Page.Cells().size() == 80u; }, 5));
  ASSERT_TRUE(SaveGrab(MainForm(), "alarms-full.png"));
}

} // namespace
