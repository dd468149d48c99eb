// The report's content in the sample template: the named texts, the logo, the date and the
// module table, read back by openpyxl; sample projects checked cell by cell against the
// project; and the sample report opened by LibreOffice when it is installed.
#include "updates/ReportWorkbook.h"

#include "field/ProjectFile.h"
#include "field/Variable.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ProjectFixture.h"
#include "tests/support/XlsxProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// The template's module table starts in row 27 with the set's name in column A.
constexpr int FirstTableRow = 27;

// The area less a margin of 1 on each side is 200 × 100; a 400 × 100 picture scales by 200/400 to
// 200 × 50 and is centred at top 1 + (100 − 50)/2 = 26, so the fields read left, top, width,
// height.
TEST(ReportLogoTest, FillsTheAreaLessAMarginAndKeepsThePicturesRatio) {
  EXPECT_EQ(PlaceLogo(202, 102, 400, 100), (TLogoPlacement{1, 26, 200, 50}));
  // A tall 100 × 400 picture is bound by the height: 100 high and 25 wide, at left 1 + (200 −
  // 25)/2 = 88.5, kept as 88.
  EXPECT_EQ(PlaceLogo(202, 102, 100, 400), (TLogoPlacement{88, 1, 25, 100}));
  EXPECT_EQ(PlaceLogo(202, 102, 200, 100), (TLogoPlacement{1, 1, 200, 100}));
  // Nothing to divide by: no logo rather than a division by zero.
  EXPECT_EQ(PlaceLogo(202, 102, 0, 100), std::nullopt);
  EXPECT_EQ(PlaceLogo(202, 102, 100, 0), std::nullopt);
  EXPECT_EQ(PlaceLogo(202, 0, 100, 100), std::nullopt);
  // A 2 × 2 area leaves no room once the margins are taken, so it gets no logo, like the zero
  // sizes above it.
  EXPECT_EQ(PlaceLogo(2, 2, 100, 100), std::nullopt);
}

TEST(ReportValuesTest, NetworkConfigurationsAndDates) {
  // Only the second byte of the options decides the text: 0xFF3400 reads as 0x3400, a value only
  // in the low byte gives "-", and so does 0x2200.
  const std::pair<uint32_t, const char*> cases[] = {
      {0x3400, "3N3E"}, {0x1100, "1N1E"}, {0x3300, "3-3E"}, {0x2200, "-"}, {0x0034, "-"}, {0xFF3400, "3N3E"}};
  for (const auto& [options, text] : cases)
    EXPECT_EQ(NetworkConfigurationText(options), text) << std::hex << options;
  // Days count from 1899-12-31 as day 1 with no 29 February 1900, so 1900-03-01 is 1 + 31 + 28 + 1
  // = 61.
  EXPECT_EQ(SpreadsheetDate(1899, 12, 31), 1);
  EXPECT_EQ(SpreadsheetDate(1900, 3, 1), 61);
  EXPECT_EQ(SpreadsheetDate(2025, 4, 25), 45772);
}

// Each test fills the sample template from Content, the project the base fixture builds and the
// picture size it sets, then reads the saved workbook back as JSON.
class ReportWorkbookTest : public testsupport::TProjectTest {
protected:
  testsupport::TFakeClock Clock;
  // The guard keeps the fake clock in place for the fixture's life, so the report's creation date
  // is 2025-04-25 in every test.
  testsupport::TClockGuard ClockGuard{Clock};
  const std::string Report = (Temp.Path() / "report.xlsx").string();
  platform::TExcelFile Workbook;
  TReportContent Content;
  // Returned by the picture-size callback for any path; nullopt stands for a file that is not a
  // picture.
  std::optional<TPictureSize> PictureSize;

  // Product name and version feed the software line in D3, "P, Version 2.01.00".
  ReportWorkbookTest() {
    Config.ProductName = "P";
    Config.ProductVersion = "2.01.00";
    Workbook.Open(OVRA_SAMPLE_TEMPLATE);
  }

  // The saved file is probed, not the workbook in memory, so the checks see what was written to
  // disk.
  json FillAndProbe() {
    FillReportWorkbook(Content, Workbook, [this](const std::string&) { return PictureSize; });
    Workbook.Save(Report);
    return testsupport::ProbeWorkbook(Report);
  }

  // A null cell reads as "", a string as itself and a number as its JSON text, such as "250".
  static std::string Cell(const json& sheet, char column, int row) {
    const json& cell = sheet["cells"][column + std::to_string(row)]["value"];
    return cell.is_string() ? cell.get<std::string>() : cell.is_null() ? "" : cell.dump();
  }
};

// The table rows are copies of row 27 written downward, so no template cell may sit below it; the
// check takes the row from the cell name after its first letter.
TEST_F(ReportWorkbookTest, TheSampleTemplateDefinesEveryNameWithTheModuleRowLast) {
  const std::vector<std::string> names = ReportTemplateNames();
  EXPECT_EQ(names.size(), 57u);
  for (const std::string& name : names)
    EXPECT_NO_THROW(Workbook.GetNamedRange(name)) << name;
  // Module1 spans columns A to F of row 27, and ModuleKta1 lies in its last column, the one headed
  // "CT Ratio".
  const platform::TCellRange row = Workbook.GetNamedRange("Module1");
  EXPECT_EQ(row, (platform::TCellRange{FirstTableRow, 1, FirstTableRow, 6}));
  EXPECT_EQ(Workbook.GetNamedRange("ModuleName1").Top, row.Top);
  EXPECT_EQ(Workbook.GetNamedRange("ModuleKta1").Left, row.Right);
  json sheet = testsupport::ProbeWorkbook(OVRA_SAMPLE_TEMPLATE);
  for (const auto& [cell, content] : sheet["cells"].items())
    EXPECT_LE(std::stoi(cell.substr(1)), FirstTableRow) << cell << " lies below the module row";
  EXPECT_EQ(sheet["cells"]["E4"]["format"], "yyyy-mm-dd");
}

TEST_F(ReportWorkbookTest, NamedCellsGetTheDialogsTextsAndTheCaptionsOfTheLanguage) {
  // Only the two captions with translations change; every other name keeps its English caption,
  // such as "Created on" in D4, and the software line fills its two %s with product name and
  // version.
  LoadTranslations({{"Project report", "XlsProjectOverview", "Übersicht"},
                    {"Project report", "XlsSoftwareId", "%s, Version %s"}});
  // The characters <, > and & and the umlaut come back unchanged, so the name is written as text
  // and not read as markup.
  Content.PlantName = "Plant <one> & ü";
  Content.Editor = {"Ed Co", "Ed Name", "ed@example.org", "1 Ed Street", "Edland"};
  Content.Recipient = {"Rec Co", "Rec Name", "+1 555", "2 Rec Road", "Recland"};
  json sheet = FillAndProbe();
  ASSERT_FALSE(sheet.is_null());
  const std::pair<const char*, const char*> expected[] = {
      {"D2", "Plant <one> & ü"}, {"D1", "Übersicht"},   {"D3", "P, Version 2.01.00"}, {"D4", "Created on"},
      {"A6", "Editor"},          {"B7", "Ed Co"},       {"A8", "Editor name"},        {"B9", "ed@example.org"},
      {"B11", "Edland"},         {"D6", "Recipient"},   {"E8", "Rec Name"},           {"E11", "Recland"},
      {"A13", "Client IP ethernet device (optional)"},  {"D17", "Default gateway"},   {"A23", "Stop bits"},
      {"A25", "List of products"},                      {"F26", "CT Ratio"},          {"A1", "Logo"}};
  for (const auto& [cell, text] : expected)
    EXPECT_EQ(sheet["cells"][cell]["value"], text) << cell;
  // The date as a number in the template's date format: today of the fake clock.
  EXPECT_EQ(sheet["cells"]["E4"]["value"], "2025-04-25T00:00:00");
  // Without a logo path no picture is added and A1 keeps the template's "Logo" placeholder.
  EXPECT_EQ(sheet["images"].size(), 0u);
}

// Sets are added out of address order and set 9 has no modules: the table lists sets 5, 12 and 20
// in rows 27, 28–30 and 31–32, and the empty set takes no row.
TEST_F(ReportWorkbookTest, ModuleSetsInAddressOrderOneRowPerModuleNameAndAddressMerged) {
  TModuleSet& twenty = AddSet(20, "Twenty");
  AddModule(twenty, 22);
  AddModule(twenty, 23);
  AddSet(9, "Empty");
  TModuleSet& twelve = AddSet(12, "Twelve");
  for (int i = 0; i < 3; ++i)
    AddModule(twelve, 30);
  TModuleSet& five = AddSet(5, "Five");
  AddModule(five, 31);

  json sheet = FillAndProbe();
  const std::vector<std::vector<std::string>> rows = {
      {"Five", "Breaker command", "5", "Device 0x410B"}, {"Twelve", "Outputs", "12", "Device 0x410A"},
      {"", "Outputs", "", "Device 0x410A"},               {"", "Outputs", "", "Device 0x410A"},
      {"Twenty", "Inputs", "20", "Device 0x4101"},        {"", "Breaker state", "", "Device 0x4102"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = FirstTableRow + static_cast<int>(i);
    EXPECT_EQ(Cell(sheet, 'A', row), rows[i][0]) << row;
    EXPECT_EQ(Cell(sheet, 'B', row), rows[i][1]) << row;
    EXPECT_EQ(Cell(sheet, 'C', row), rows[i][2]) << row;
    // Only the first row of a set holds the address, as text; the rows below it, under the merge,
    // keep a number type with no value.
    EXPECT_EQ(sheet["cells"]["C" + std::to_string(row)]["type"], i == 0 || i == 1 || i == 4 ? "s" : "n") << row;
    EXPECT_EQ(Cell(sheet, 'D', row), rows[i][3]) << row;
    EXPECT_EQ(Cell(sheet, 'E', row), "-") << row;
    EXPECT_EQ(Cell(sheet, 'F', row), "-") << row;
    // Every row is a copy of the template row, with its height.
    EXPECT_EQ(sheet["heights"][std::to_string(row)], 18.0) << row;
  }
  // Six modules give six rows, 27 to 32, and row 33 stays empty.
  EXPECT_FALSE(sheet["cells"].contains("A" + std::to_string(FirstTableRow + 6)));
  std::vector<std::string> merged = sheet["merged"];
  // Twelve covers rows 28–30 and Twenty rows 31–32, each with its name column A and address column
  // C merged.
  for (const char* range : {"A28:A30", "C28:C30", "A31:A32", "C31:C32"})
    EXPECT_NE(std::find(merged.begin(), merged.end(), range), merged.end()) << range;
  for (const std::string& range : merged)
    EXPECT_NE(range.rfind("A27", 0), 0u) << "a set of one module needs no merge: " << range;
  // The cells under the merges hold nothing of the template's first row.
  EXPECT_EQ(sheet["covered"], json::object());
}

// Rows 27–32 hold the modules in the order added: two with Options, two with a CT ratio of which
// only the first is made valid, one without measures and one trip unit.
TEST_F(ReportWorkbookTest, NetworkConfigurationAndCtRatioOnlyWhereTheModuleHasThem) {
  TModuleSet& set = AddSet(1, "Meters");
  TModule& threePhase = AddModule(set, 36);
  Variable(threePhase, "Options").SetInteger(0x3400);
  TModule& other = AddModule(set, 36);
  Variable(other, "Options").SetInteger(0x2200);
  TModule& ct = AddModule(set, 44);
  Variable(ct, "CT Ratio").SetInteger(250);
  Variable(ct, "CT Ratio").SetValid(true);
  TModule& unread = AddModule(set, 44);
  Variable(unread, "CT Ratio").SetInteger(250);
  AddModule(set, 22); // no measures
  // A trip unit measures but has no network configuration to read.
  ASSERT_EQ(AddModule(set, 1000).FindVariable("Options"), nullptr);

  json sheet = FillAndProbe();
  EXPECT_EQ(Cell(sheet, 'E', 27), "3N3E");
  EXPECT_EQ(Cell(sheet, 'E', 28), "-");
  // A measuring module with no CT ratio variable still shows "-".
  EXPECT_EQ(Cell(sheet, 'F', 27), "-");
  EXPECT_EQ(Cell(sheet, 'F', 29), "250");
  // An unread ratio shows as "-" while editing online.
  EXPECT_EQ(Cell(sheet, 'F', 30), "-");
  EXPECT_EQ(Cell(sheet, 'E', 31), "-");
  EXPECT_EQ(Cell(sheet, 'E', 32), "-");
  EXPECT_EQ(Cell(sheet, 'B', 32), "Breaker MB");

  // In offline editing the ratio shows whether or not it was read; the template is opened again
  // because the last fill already changed the workbook.
  OfflineEditing.store(true);
  Workbook.Open(OVRA_SAMPLE_TEMPLATE);
  EXPECT_EQ(Cell(FillAndProbe(), 'F', 30), "250");
}

TEST_F(ReportWorkbookTest, TheLogoIsCentredInItsAreaAndReplacesThePlaceholder) {
  // The area A1:B4 is 308 × 117 pixels: a picture of 400 × 100 becomes 306 × 76 at (1, 20).
  Content.LogoPath = OVRA_SAMPLE_PICTURE;
  // The margin of 1 leaves 306 × 115; 400 × 100 scaled by 306/400 is 306 × 76.5, kept as 76, and
  // centred at 1 + (115 − 76)/2 = 20.5, kept as 20.
  PictureSize = TPictureSize{400, 100};
  json sheet = FillAndProbe();
  ASSERT_EQ(sheet["images"].size(), 1u);
  // At 9525 EMU a pixel the anchors read row, offset, column, offset: the picture starts 20 pixels
  // into row 0 and 1 into column 0, and its bottom at 20 + 76 = 96 pixels falls 9 pixels into row
  // 3.
  EXPECT_EQ(sheet["images"][0]["from"], (json{0, 20 * 9525, 0, 9525}));
  EXPECT_EQ(sheet["images"][0]["to"], (json{3, 9 * 9525, 1, 139 * 9525}));
  EXPECT_TRUE(sheet["cells"]["A1"]["value"].is_null() || sheet["cells"]["A1"]["value"] == "");
  // The filling went on after the logo.
  EXPECT_EQ(sheet["cells"]["E4"]["value"], "2025-04-25T00:00:00");
}

// Each case runs on a freshly opened template: no image is added, A1 keeps "Logo", and the date in
// E4 is still written.
TEST_F(ReportWorkbookTest, APictureThatCannotBeUsedCostsTheLogoOnly) {
  const std::pair<std::string, std::optional<TPictureSize>> cases[] = {
      {OVRA_SAMPLE_PICTURE, TPictureSize{0, 100}},   // no width
      {OVRA_SAMPLE_PICTURE, std::nullopt},           // not a picture
      {(Temp.Path() / "gone.png").string(), TPictureSize{10, 10}}, // file removed
      {"", TPictureSize{10, 10}}};                   // no logo chosen
  for (const auto& [path, size] : cases) {
    Workbook.Open(OVRA_SAMPLE_TEMPLATE);
    Content.LogoPath = path;
    PictureSize = size;
    json sheet = FillAndProbe();
    EXPECT_EQ(sheet["images"].size(), 0u) << path;
    EXPECT_EQ(sheet["cells"]["A1"]["value"], "Logo") << path;
    EXPECT_EQ(sheet["cells"]["E4"]["value"], "2025-04-25T00:00:00") << path;
  }
}

// A workbook lacking the template's names is filled without error and its cells keep their text.
TEST_F(ReportWorkbookTest, ATemplateWithoutTheNamesStaysAsItIs) {
  AddModule(AddSet(3, "Set"), 22);
  testsupport::MakeFixtureWorkbook(Temp / "bare.xlsx");
  Workbook.Open(Temp / "bare.xlsx");
  Content.PlantName = "Plant";
  json sheet = FillAndProbe();
  EXPECT_EQ(sheet["cells"]["A1"]["value"], "Title");
  EXPECT_EQ(sheet["cells"]["A5"]["value"], "row five");
}

// The report of a sample project, row by row against the project, then opened by LibreOffice.
TEST_F(ReportWorkbookTest, SampleProjectsAreReportedCellByCell) {
  Content.Editor = {"Ovra Energy Systems", "Ann Editor", "ann@example.org", "1 Grid Street", "Italia"};
  Content.Recipient = {"North Utilities", "Bo Client", "+39 555 0100", "2 Plant Road", "France"};
  Content.LogoPath = OVRA_SAMPLE_PICTURE;
  PictureSize = TPictureSize{390, 250};
  for (const char* name : {"line-a.xml", "rich.xml"}) {
    SCOPED_TRACE(name);
    LoadProjectFile(std::string(OVRA_TEST_SOURCE_DIR) + "/field/data/projects/" + name);
    // The template is reopened for each project so neither report carries the other's cells.
    Workbook.Open(OVRA_SAMPLE_TEMPLATE);
    Content.PlantName = std::string("Sample ") + name;
    json sheet = FillAndProbe();
    ASSERT_FALSE(sheet.is_null());
    EXPECT_EQ(sheet["images"].size(), 1u);

    // The expected order is rebuilt from the project: sets without modules are dropped and the
    // rest sorted by address, each module then taking one row.
    std::vector<const TModuleSet*> sets;
    for (const auto& set : Project.GetSets())
      if (!set->GetModules().empty())
        sets.push_back(set.get());
    std::sort(sets.begin(), sets.end(), [](auto a, auto b) { return a->GetAddress() < b->GetAddress(); });
    int row = FirstTableRow;
    for (const TModuleSet* set : sets) {
      EXPECT_EQ(Cell(sheet, 'A', row), set->GetName()) << row;
      EXPECT_EQ(Cell(sheet, 'C', row), std::to_string(set->GetAddress())) << row;
      for (const auto& module : set->GetModules()) {
        EXPECT_EQ(Cell(sheet, 'B', row), module->GetModel()->Name) << row;
        EXPECT_EQ(Cell(sheet, 'D', row), module->GetModel()->GetDisplayName()) << row;
        const TVariable* options = module->FindVariable("Options");
        // Options is read with 0xFFFFFFFF as its default; only a measuring module that has the
        // variable shows a network configuration.
        if (module->GetCapability(capability::Measures) != 0 && options)
          EXPECT_EQ(Cell(sheet, 'E', row), NetworkConfigurationText(options->GetUnsigned(0xFFFFFFFFu))) << row;
        else
          EXPECT_EQ(Cell(sheet, 'E', row), "-") << row;
        ++row;
      }
    }
    EXPECT_GT(row, FirstTableRow);
    // Column B of the row after the last module must be absent, so the table is no longer than the
    // project.
    EXPECT_FALSE(sheet["cells"].contains("B" + std::to_string(row))) << "no row after the table";
  }

  // What a person sees: LibreOffice converts the last report to PDF, and the PDF's first page
  // becomes a picture in the test artefacts.
  std::string output;
  // The skip comes after the cell checks, so those run even where LibreOffice is missing; the PDF
  // is made from the report of rich.xml, the last one filled.
  if (testsupport::RunCommand("command -v soffice", output) != 0)
    GTEST_SKIP() << "soffice (package libreoffice-calc-nogui) is not installed: the report is not opened by "
                    "LibreOffice";
  const fs::path outDir = Temp.Path() / "pdf";
  // A user profile inside the temporary folder gives the headless conversion its own settings.
  const std::string profile = "file://" + (Temp.Path() / "lo-profile").string();
  int code = testsupport::RunCommand("soffice -env:UserInstallation=" + profile +
                                         " --headless --convert-to pdf --outdir '" + outDir.string() + "' '" + Report +
                                         "' 2>&1",
                                     output);
  const fs::path pdf = outDir / "report.pdf";
  ASSERT_EQ(code, 0) << output;
  ASSERT_TRUE(fs::exists(pdf)) << output;
  // More than 1000 bytes is taken as a PDF with content rather than an empty file.
  EXPECT_GT(fs::file_size(pdf), 1000u);
  fs::create_directories(OVRA_TEST_ARTEFACT_DIR);
  // With pdftoppm, page 1 is rendered at 80 dpi to SampleReport.png in the artefact folder;
  // without it, the PDF itself is copied there, over any earlier copy.
  if (testsupport::RunCommand("command -v pdftoppm", output) == 0)
    EXPECT_EQ(testsupport::RunCommand("pdftoppm -png -r 80 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" +
                                          std::string(OVRA_TEST_ARTEFACT_DIR) + "/SampleReport' 2>&1",
                                      output),
              0)
        << output;
  else
    fs::copy_file(pdf, fs::path(OVRA_TEST_ARTEFACT_DIR) / "SampleReport.pdf", fs::copy_options::overwrite_existing);
}

} // namespace
