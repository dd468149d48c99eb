// The workbook layer: each operation on a small two-sheet workbook made by openpyxl, and the
// saved result read back by openpyxl.
#include "platform/ExcelFile.h"
#include "platform/ZipPackage.h"
#include "tests/support/TempDir.h"
#include "tests/support/XlsxProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {
using platform::TCellRange;
using platform::TClientAnchor;
using platform::TExcelFile;
using platform::TWorkbookError;

// Each test gets its own temporary folder holding a freshly made fixture workbook, which is opened
// before the test body runs. SaveAndProbe writes the book to a second file and returns what the
// probe reads back as JSON.
class ExcelFileTest : public testing::Test {
protected:
  testsupport::TTempDir Temp;
  // These paths are built from Temp, so they must come after it: members are built in declaration
  // order.
  const std::string Fixture = Temp / "fixture.xlsx";
  const std::string Saved = Temp / "saved.xlsx";
  TExcelFile Book;

  void SetUp() override {
    testsupport::MakeFixtureWorkbook(Fixture);
    Book.Open(Fixture);
  }

  nlohmann::json SaveAndProbe() {
    Book.Save(Saved);
    return testsupport::ProbeWorkbook(Saved);
  }
};

TEST_F(ExcelFileTest, NamesOfTheWholeWorkbookGiveTheirCellsOnTheActiveSheet) {
  EXPECT_EQ(Book.ActiveSheetName(), "It's data");
  // Ranges are {first row, first column, last row, last column}, counted from 1. So {5, 1, 5, 4}
  // is A5:D5 and {2, 2, 4, 3} is B2:C4.
  EXPECT_EQ(Book.GetNamedRange("Single"), (TCellRange{3, 3, 3, 3}));
  EXPECT_EQ(Book.GetNamedRange("Area"), (TCellRange{5, 1, 5, 4}));
  // Only rows and columns count, whichever sheet the name names.
  EXPECT_EQ(Book.GetNamedRange("Plain"), (TCellRange{2, 2, 4, 3}));
  // A name of one sheet only is not a name of the workbook.
  EXPECT_THROW(Book.GetNamedRange("Local"), TWorkbookError);
  EXPECT_THROW(Book.GetNamedRange("Missing"), TWorkbookError);
}

TEST_F(ExcelFileTest, OpensFromBytesAsFromAFileAndRefusesWhatIsNoWorkbook) {
  TExcelFile fromBytes;
  // Opening the fixture's bytes gives the same names as opening its file.
  fromBytes.OpenBytes(testsupport::ReadFileBytes(Fixture));
  EXPECT_EQ(fromBytes.GetNamedRange("Area"), (TCellRange{5, 1, 5, 4}));

  TExcelFile other;
  // Random bytes, a zip archive without a workbook part and a missing file all fail to open.
  // Afterwards the book stays closed, and a cell edit on it throws.
  EXPECT_THROW(other.OpenBytes("not a zip archive"), TWorkbookError);
  platform::TZipPackage zipWithoutWorkbook;
  zipWithoutWorkbook.Put("readme.txt", "hello");
  EXPECT_THROW(other.OpenBytes(zipWithoutWorkbook.ToBytes()), TWorkbookError);
  EXPECT_THROW(other.Open(Temp / "missing.xlsx"), TWorkbookError);
  EXPECT_FALSE(other.IsOpen());
  EXPECT_THROW(other.SetCellText(1, 1, "x"), TWorkbookError);
}

TEST_F(ExcelFileTest, CellValuesReplaceTheOldOnesAndKeepTheCellsStyle) {
  // Leading and trailing spaces, XML special characters and a non-ASCII letter must all come back
  // unchanged. The kept fill shows that the cell kept its style.
  Book.SetCellText(2, 2, "  <new> & ü  ");  // a styled cell with a shared string
  Book.SetCellText(2, 3, "was a number");
  // The number 45000 keeps the cell's yyyy-mm-dd format, so the probe reads it back as the date
  // 2023-03-15.
  Book.SetCellNumber(3, 3, 45000);           // date format of the template
  // Row 9 is new, and its cells are written E before B; both must come back in their places.
  Book.SetCellText(9, 5, "new cell");        // a row and a cell the sheet did not have
  Book.SetCellText(9, 2, "before it");
  Book.SetCellNumber(1, 4, 2.5);

  nlohmann::json sheet = SaveAndProbe();
  ASSERT_FALSE(sheet.is_null());
  const nlohmann::json& cells = sheet["cells"];
  EXPECT_EQ(cells["B2"]["value"], "  <new> & ü  ");
  EXPECT_EQ(cells["B2"]["fill"], "00FFFF00");
  EXPECT_EQ(cells["C2"]["value"], "was a number");
  EXPECT_EQ(cells["C3"]["value"], "2023-03-15T00:00:00");
  EXPECT_EQ(cells["C3"]["format"], "yyyy-mm-dd");
  EXPECT_EQ(cells["E9"]["value"], "new cell");
  EXPECT_EQ(cells["B9"]["value"], "before it");
  EXPECT_EQ(cells["D1"]["value"], 2.5);
  EXPECT_EQ(cells["A1"]["value"], "Title");
  EXPECT_TRUE(cells["A1"]["bold"]);
  EXPECT_EQ(sheet["sheet"], "It's data");
}

TEST_F(ExcelFileTest, RowHeightsInTwipsAndColumnWidthsWithTheirDefaults) {
  // Row heights are in twips, 20 to a point, so 600 is 30 points. Row 3 was never set and gives
  // the sheet default of 15 points as 300. Column widths are in 1/256 of a character, so 20
  // characters is 5120. ColumnWidthFactor turns that into 140 pixels, and the unset column E into
  // 64.
  EXPECT_EQ(Book.GetRowHeight(2), 600);
  EXPECT_EQ(Book.GetRowHeight(3), 300);  // the sheet's default of 15 points
  EXPECT_EQ(Book.GetColWidth(2), 20 * 256);
  EXPECT_EQ(Book.GetColWidth(3), 10 * 256);
  EXPECT_EQ(static_cast<int>(Book.GetColWidth(2) / TExcelFile::ColumnWidthFactor()), 140);
  EXPECT_EQ(static_cast<int>(Book.GetColWidth(5) / TExcelFile::ColumnWidthFactor()), 64);

  Book.SetRowHeight(6, 450);
  Book.SetRowHeight(2, 300);
  EXPECT_EQ(Book.GetRowHeight(6), 450);
  nlohmann::json sheet = SaveAndProbe();
  // Saved heights are in points: 450 twips / 20 = 22.5.
  EXPECT_EQ(sheet["heights"]["6"], 22.5);
  EXPECT_EQ(sheet["heights"]["2"], 15.0);
  EXPECT_EQ(sheet["widths"]["B"], 20.0);
}

TEST_F(ExcelFileTest, CopyingARowRangeReplacesTheDestinationWithoutShiftingAnything) {
  // C7 and F7 get values first. C7 lies inside the copy and is replaced by the empty merged cell
  // C5, while F7 lies right of column D and must survive.
  Book.SetCellText(7, 3, "overwritten by the empty merged cell");
  Book.SetCellText(7, 6, "outside the copy");
  // Area is A5:D5, so each copy writes only columns A to D of the target row, and no rows are
  // inserted.
  Book.CopyRange(Book.GetNamedRange("Area"), 7, 1);
  Book.CopyRange(Book.GetNamedRange("Area"), 9, 1);
  // Editing A9 after the copy leaves A5 as it was, so the copy holds its own cells.
  Book.SetCellText(9, 1, "changed after the copy");

  nlohmann::json sheet = SaveAndProbe();
  const nlohmann::json& cells = sheet["cells"];
  for (const char* row : {"7", "9"}) {
    EXPECT_EQ(cells[std::string("B") + row]["value"], "in merge") << row;
    EXPECT_TRUE(cells[std::string("B") + row]["bold"]) << row;
    EXPECT_EQ(cells[std::string("D") + row]["value"], 7) << row;
  }
  EXPECT_EQ(cells["A7"]["value"], "row five"); // "below" was replaced
  EXPECT_FALSE(cells.contains("C7"));
  EXPECT_EQ(cells["F7"]["value"], "outside the copy");
  EXPECT_EQ(cells["A9"]["value"], "changed after the copy");
  EXPECT_EQ(cells["A5"]["value"], "row five");
  // Row 8 stays empty because nothing was shifted down.
  EXPECT_FALSE(cells.contains("A8"));
  // The merge B5:C5 inside the copied range is repeated at each destination.
  EXPECT_EQ(sheet["merged"], (nlohmann::json{"B5:C5", "B7:C7", "B9:C9"}));
}

TEST_F(ExcelFileTest, MergingDropsTheMergesItOverlapsAndLeavesASingleCell) {
  // B5:D5 overlaps the existing B5:C5, which is dropped, and the single cell B14 leaves no merge.
  // A range whose last row comes before its first throws.
  Book.MergeCells({10, 1, 12, 1});
  Book.MergeCells({5, 2, 5, 4});
  Book.MergeCells({14, 2, 14, 2});
  EXPECT_THROW(Book.MergeCells({3, 1, 2, 1}), TWorkbookError);
  EXPECT_EQ(SaveAndProbe()["merged"], (nlohmann::json{"A10:A12", "B5:D5"}));
}

TEST_F(ExcelFileTest, TheSavedWorkbookIsReadableAsTheUsersUmaskLets) {
  namespace fs = std::filesystem;
  // Each expected mode is 0666 with the umask's bits removed; for example, 0666 less 077 gives
  // 0600.
  for (const auto& [mask, expected] : {std::pair{mode_t(022), fs::perms(0644)}, std::pair{mode_t(077), fs::perms(0600)},
                                       std::pair{mode_t(027), fs::perms(0640)}}) {
    // The umask is process-wide, so the old one is put back right after the save, before anything
    // else runs.
    const mode_t before = ::umask(mask);
    Book.Save(Saved);
    ::umask(before);
    EXPECT_EQ(fs::status(Saved).permissions() & fs::perms::all, expected) << std::oct << mask;
  }
}

TEST_F(ExcelFileTest, AMergeKeepsOnlyItsTopLeftValue) {
  Book.SetCellText(10, 2, "shown");
  Book.SetCellText(11, 2, "hidden text");
  Book.SetCellNumber(12, 2, 7);
  // Copying B2 onto B13 gives B13 a style and a value, so the merge below must drop a styled value
  // too.
  Book.CopyRange({2, 2, 2, 2}, 13, 2); // a styled cell with a value
  Book.SetCellText(13, 2, "hidden styled");
  Book.MergeCells({10, 2, 13, 2});
  Book.SetCellText(15, 1, "copied");
  Book.SetCellText(15, 2, "copied hidden");
  // The merge A15:B15 is then copied to row 17 together with the hidden value in B15.
  Book.MergeCells({15, 1, 15, 2});
  Book.CopyRange({15, 1, 15, 2}, 17, 1);

  nlohmann::json sheet = SaveAndProbe();
  // An empty "covered" object means the probe found no value under a merged cell other than its
  // top-left one. This holds both for the merge made here and for the copied one.
  EXPECT_EQ(sheet["covered"], nlohmann::json::object());
  EXPECT_EQ(sheet["cells"]["B10"]["value"], "shown");
  EXPECT_EQ(sheet["cells"]["A17"]["value"], "copied");
  EXPECT_EQ(sheet["merged"], (nlohmann::json{"A15:B15", "A17:B17", "B10:B13", "B5:C5"}));
}

TEST_F(ExcelFileTest, ASheetWhoseMergesAreAllCopiedOverKeepsNoEmptyListAndItsUsedRangeIsKeptUpToDate) {
  // Row 7 has no merge, so copying A7:D7 over row 5 removes B5:C5, the sheet's only merge.
  Book.CopyRange({7, 1, 7, 4}, 5, 1);
  Book.SetCellText(12, 6, "far");
  nlohmann::json sheet = SaveAndProbe();
  EXPECT_EQ(sheet["merged"], nlohmann::json::array());
  EXPECT_EQ(sheet["cells"]["A5"]["value"], "below");
  // The sheet's XML is read straight from the package to check two things. No empty mergeCells
  // element is left, and the dimension has grown to F12 because of the cell set above.
  const std::string xml = platform::TZipPackage::FromBytes(testsupport::ReadFileBytes(Saved))
                              .Get("xl/worksheets/sheet2.xml");
  EXPECT_EQ(xml.find("<mergeCells"), std::string::npos);
  EXPECT_NE(xml.find("<dimension ref=\"A1:F12\""), std::string::npos) << xml.substr(0, 300);
}

TEST_F(ExcelFileTest, PicturesAreAnchoredFromPixelsThroughTheCellsTheyCross) {
  // Column A 64 pixels, B 140, rows 20 pixels but row 2 with 40.
  TClientAnchor anchor = Book.AnchorFromPixels(1, 26, 1, 1, 50, 200);
  // Starting in row 1 at 26 pixels, the top passes row 1's 20 pixels and lands 6 pixels into row
  // 2. The bottom, at 26 + 50 = 76, falls 76 − 60 = 16 pixels into row 3. Across, 1 + 200 = 201
  // passes column A's 64 and ends 137 pixels into column B. Offsets count 9525 units per pixel.
  EXPECT_EQ(anchor.Row1, 2);
  EXPECT_EQ(anchor.RowOffset1, 6 * 9525);
  EXPECT_EQ(anchor.Col1, 1);
  EXPECT_EQ(anchor.ColOffset1, 9525);
  EXPECT_EQ(anchor.Row2, 3);
  EXPECT_EQ(anchor.RowOffset2, 16 * 9525);
  EXPECT_EQ(anchor.Col2, 2);
  EXPECT_EQ(anchor.ColOffset2, 137 * 9525);
  EXPECT_EQ(anchor.Width, 200 * 9525);
  EXPECT_EQ(anchor.Height, 50 * 9525);

  Book.AddImage(OVRA_SAMPLE_PICTURE, anchor);
  Book.AddImage(OVRA_SAMPLE_PICTURE, Book.AnchorFromPixels(10, 0, 3, 0, 25, 39));
  // An SVG file and a missing file are both refused.
  EXPECT_THROW(Book.AddImage(Temp / "logo.svg", anchor), TWorkbookError);
  EXPECT_THROW(Book.AddImage(Temp / "missing.png", anchor), TWorkbookError);

  nlohmann::json images = SaveAndProbe()["images"];
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]["kind"], "TwoCellAnchor");
  EXPECT_EQ(images[0]["format"], "png");
  // The probe counts rows and columns from 0. So row 2, column 1 read as 1 and 0, and row 10,
  // column 3 of the second picture read as 9 and 2.
  EXPECT_EQ(images[0]["from"], (nlohmann::json{1, 6 * 9525, 0, 9525}));
  EXPECT_EQ(images[0]["to"], (nlohmann::json{2, 16 * 9525, 1, 137 * 9525}));
  EXPECT_EQ(images[1]["from"], (nlohmann::json{9, 0, 2, 0}));

  // Saved and opened again, the sheet keeps its drawing and takes another picture.
  TExcelFile again;
  // The reopened book must keep the two saved pictures, so adding one more gives three.
  again.Open(Saved);
  again.AddImage(OVRA_SAMPLE_PICTURE, again.AnchorFromPixels(20, 0, 1, 0, 10, 10));
  again.Save(Saved);
  EXPECT_EQ(testsupport::ProbeWorkbook(Saved)["images"].size(), 3u);
}

TEST_F(ExcelFileTest, SavingDropsTheCalculationChain) {
  // Gives the fixture a calculation chain part, listed both in the workbook relationships and in
  // the content types. The save then has three traces to remove.
  platform::TZipPackage package = platform::TZipPackage::FromBytes(testsupport::ReadFileBytes(Fixture));
  auto insertBefore = [&](const std::string& part, const std::string& end, const std::string& text) {
    std::string bytes = package.Get(part);
    // The text goes just before the last closing tag, inside the root element.
    bytes.insert(bytes.rfind(end), text);
    package.Put(part, bytes);
  };
  package.Put("xl/calcChain.xml", "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                  "<c r=\"C2\" i=\"2\"/></calcChain>");
  insertBefore("xl/_rels/workbook.xml.rels", "</Relationships>",
               "<Relationship Id=\"rId99\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
               "relationships/calcChain\" Target=\"calcChain.xml\"/>");
  insertBefore("[Content_Types].xml", "</Types>",
               "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>");
  Book.OpenBytes(package.ToBytes());
  Book.Save(Saved);

  platform::TZipPackage saved = platform::TZipPackage::FromBytes(testsupport::ReadFileBytes(Saved));
  EXPECT_FALSE(saved.Has("xl/calcChain.xml"));
  EXPECT_EQ(saved.Get("xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
  EXPECT_EQ(saved.Get("[Content_Types].xml").find("calcChain"), std::string::npos);
  // C2, the chain's only entry, keeps its value 42.
  EXPECT_EQ(testsupport::ProbeWorkbook(Saved)["cells"]["C2"]["value"], 42);
}

TEST_F(ExcelFileTest, SavingIntoAFolderThatIsGoneFailsAndLeavesNoFile) {
  // The folder "gone" was never made, and Save must not make it either.
  const std::string target = Temp / "gone/report.xlsx";
  EXPECT_THROW(Book.Save(target), TWorkbookError);
  EXPECT_FALSE(std::filesystem::exists(Temp.Path() / "gone"));
}

} // namespace
