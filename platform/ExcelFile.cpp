/*
 * Edits a spreadsheet package in memory. OpenBytes unzips it and Load follows the root
 * relationships to the workbook and its active sheet, parsing parts into cached XML documents on
 * demand. Edits go through Row and Cell, which keep rows and cells in ascending order and create
 * them when asked. Save tidies the sheet, serialises every cached document over a copy of the
 * package, drops the calculation chain and writes the file atomically. Every method except the
 * constructors needs an open workbook (Opened throws otherwise). Row heights are in twentieths of
 * a point and column widths in 256ths of a digit width.
 */
#include "platform/ExcelFile.h"

#include "platform/AtomicFile.h"
#include "platform/ZipPackage.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace platform {
namespace {

// The format's sheet limits: rows 1 to 1048576 and columns 1 to 16384 (A to XFD); ParseCell,
// CopyRange, MergeCells and the anchor walk all keep within them.
constexpr int MaxRow = 1048576;
constexpr int MaxCol = 16384;
// Pixels of the widest digit of the default font: a column of width w shows w × 7 pixels.
constexpr double DigitPixels = 7;
// The width of a column without a width of its own when the sheet gives none: 8.43 digits
// plus the cell's padding, 64 pixels.
constexpr int DefaultColWidth = 2341;
// Used when sheetFormatPr gives no defaultRowHeight: 15 points, which GetRowHeight returns as 300.
constexpr double DefaultRowHeightPoints = 15;

constexpr std::string_view RelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view OfficeRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view DrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr std::string_view MainDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
// Relationship types are matched by their last segment only (EndsWith), so any namespace before
// that segment is accepted when reading.
constexpr std::string_view RelOfficeDocument = "/officeDocument";
constexpr std::string_view RelDrawing = "/drawing";
constexpr std::string_view RelImage = "/image";
constexpr std::string_view RelCalcChain = "/calcChain";
constexpr std::string_view DrawingContentType = "application/vnd.openxmlformats-officedocument.drawing+xml";

// The children of a worksheet in the order the file format requires.
constexpr std::array<std::string_view, 39> WorksheetOrder = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks",
    "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties",
    "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF",
    "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"};

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "xl/worksheets/sheet1.xml" gives "xl/worksheets/"; a part at the package root, or the empty
// name, gives "".
std::string Folder(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the empty name "" gives "_rels/.rels",
// the package's own relationships that Load starts from.
std::string RelsPathOf(const std::string& part) {
  size_t slash = part.rfind('/');
  std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
  return Folder(part) + "_rels/" + name + ".rels";
}

// A relationship's target as a part name: relative to the source's folder, or from the
// package root when it starts with "/"; "." and ".." are resolved.
std::string ResolveTarget(const std::string& source, std::string_view target) {
  // For example, source "xl/drawings/drawing1.xml" and target "../media/image1.png" join to
  // "xl/drawings/../media/image1.png", which resolves to "xl/media/image1.png".
  std::string joined = !target.empty() && target[0] == '/' ? std::string(target.substr(1))
                                                             : Folder(source) + std::string(target);
  std::vector<std::string> parts;
  std::stringstream stream(joined);
  for (std::string piece; std::getline(stream, piece, '/');) {
    if (piece == "..") {
      // A ".." with nothing left to drop would point above the package root, so it is refused
      // rather than ignored.
      if (parts.empty())
        throw TWorkbookError("Relationship target " + std::string(target) + " leaves the package");
      parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
  }
  std::string result;
  for (const std::string& piece : parts)
    result += (result.empty() ? "" : "/") + piece;
  return result;
}

// The target of a part relative to the folder of the part that refers to it.
std::string RelativeTarget(const std::string& source, const std::string& target) {
  // The source's folder is shortened until the target starts with it, adding "../" each time. From
  // "xl/drawings/drawing1.xml" to "xl/media/image1.png" this gives "../media/image1.png"; a root
  // source ("") matches at once.
  std::string from = Folder(source);
  std::string prefix;
  while (target.compare(0, from.size(), from) != 0) {
    from = Folder(from.substr(0, from.size() - 1));
    prefix += "../";
  }
  return prefix + target.substr(from.size());
}

// Bijective base 26 with no zero digit. For 28: (27 % 26) gives 'B', then col becomes 1 and gives
// 'A', so the result is "AB". Column 0 or below gives "".
std::string ColumnLetters(int col) {
  std::string letters;
  for (; col > 0; col = (col - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (col - 1) % 26));
  return letters;
}

std::string CellName(int row, int col) { return ColumnLetters(col) + std::to_string(row); }

// "B12" or "$B$12"; false when the text is not a cell reference.
bool ParseCell(std::string_view text, int& row, int& col) {
  // Letters are read case-insensitively. "$B$12" gives col 2 and row 12, and each "$" is optional.
  size_t i = 0;
  auto skipDollar = [&] {
    if (i < text.size() && text[i] == '$')
      ++i;
  };
  skipDollar();
  col = 0;
  size_t start = i;
  // At most three letters are read. A fourth letter is left for from_chars, which then fails, so
  // "ABCD1" is rejected.
  for (; i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])) && i - start < 3; ++i)
    col = col * 26 + (std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 1);
  if (i == start)
    return false;
  skipDollar();
  // from_chars must consume the rest of the text, so "B12x", "B" and "B0" are all rejected.
  auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), row);
  return ec == std::errc() && end == text.data() + text.size() && row >= 1 && row <= MaxRow && col >= 1 &&
         col <= MaxCol;
}

bool ParseRange(std::string_view text, TCellRange& range) {
  // Text without a colon is a one-cell range, so "C4" gives C4:C4. A reversed range such as
  // "B2:A1" is refused.
  size_t colon = text.find(':');
  std::string_view first = text.substr(0, colon);
  std::string_view last = colon == std::string_view::npos ? first : text.substr(colon + 1);
  return ParseCell(first, range.Top, range.Left) && ParseCell(last, range.Bottom, range.Right) &&
         range.Top <= range.Bottom && range.Left <= range.Right;
}

// Always written with both corners, so a one-cell range comes out as "C4:C4".
std::string RangeName(const TCellRange& r) { return CellName(r.Top, r.Left) + ":" + CellName(r.Bottom, r.Right); }

bool Intersect(const TCellRange& a, const TCellRange& b) {
  return a.Top <= b.Bottom && b.Top <= a.Bottom && a.Left <= b.Right && b.Left <= a.Right;
}

// Shortest text that reads back to the same double: 12.5 gives "12.5" and 1e21 gives "1e+21".
std::string FormatNumber(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

// The whole text must be a number; an empty text or "15pt" yields the fallback.
double ParseNumber(const char* text, double fallback) {
  double value = 0;
  std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() ? value : fallback;
}

int RowOf(pugi::xml_node node) { return node.attribute("r").as_int(); }

// 0 when the cell has no readable "r" attribute. GiveRowsAndCellsTheirNumbers is what makes this
// rare.
int ColOf(pugi::xml_node cell) {
  int row = 0, col = 0;
  return ParseCell(cell.attribute("r").value(), row, col) ? col : 0;
}

// The child of that name, created at its place in the worksheet's order when missing.
pugi::xml_node WorksheetChild(pugi::xml_node worksheet, std::string_view name) {
  // The new child goes before the first existing child ranked later. A name missing from
  // WorksheetOrder ranks last, so unknown elements keep the known ones ahead of them, and an
  // unknown name is appended.
  if (pugi::xml_node child = worksheet.child(std::string(name).c_str()))
    return child;
  auto rank = [](std::string_view n) {
    return std::find(WorksheetOrder.begin(), WorksheetOrder.end(), n) - WorksheetOrder.begin();
  };
  for (pugi::xml_node child : worksheet.children())
    if (rank(child.name()) > rank(name))
      return worksheet.insert_child_before(std::string(name).c_str(), child);
  return worksheet.append_child(std::string(name).c_str());
}

} // namespace

// Package holds the raw parts. Documents holds the parts parsed so far, and at save these replace
// the package's bytes for the same name. WorkbookPath, SheetPath and SheetName are set by Load.
struct TExcelFile::TBook {
  TZipPackage Package;
  std::map<std::string, pugi::xml_document> Documents; // parts parsed for reading or editing
  std::string WorkbookPath;
  std::string SheetPath;
  std::string SheetName;

  // Each part is parsed once and then served from the cache. A part the package lacks becomes a
  // new document with only an XML declaration, and Save writes every cached document as a part.
  pugi::xml_document& Document(const std::string& part) {
    auto found = Documents.find(part);
    if (found != Documents.end())
      return found->second;
    pugi::xml_document& document = Documents[part];
    if (Package.Has(part)) {
      const std::string& bytes = Package.Get(part);
      pugi::xml_parse_result result = document.load_buffer(
          bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single);
      if (!result) {
        // The empty cache entry is removed, so a later call tries the parse again instead of
        // returning an empty document.
        Documents.erase(part);
        throw TWorkbookError("Part " + part + " is not well-formed: " + result.description());
      }
    } else {
      pugi::xml_node declaration = document.append_child(pugi::node_declaration);
      declaration.append_attribute("version") = "1.0";
      declaration.append_attribute("encoding") = "UTF-8";
      declaration.append_attribute("standalone") = "yes";
    }
    return document;
  }

  // The relationships of a part; created empty when it has none.
  pugi::xml_node Relationships(const std::string& part) {
    // Looking up a part's relationships therefore creates its relationships document in the cache
    // when it was missing.
    pugi::xml_document& document = Document(RelsPathOf(part));
    pugi::xml_node root = document.child("Relationships");
    if (!root) {
      root = document.append_child("Relationships");
      root.append_attribute("xmlns") = std::string(RelsNs).c_str();
    }
    return root;
  }

  // The first relationship of the part whose type ends in that word; null when none.
  pugi::xml_node FindRelationship(const std::string& part, std::string_view typeEnd) {
    for (pugi::xml_node rel : Relationships(part).children("Relationship"))
      if (EndsWith(rel.attribute("Type").value(), typeEnd))
        return rel;
    return {};
  }

  // Adds a relationship of the part to a target part and returns its id.
  std::string AddRelationship(const std::string& part, std::string_view typeEnd, const std::string& target) {
    pugi::xml_node root = Relationships(part);
    std::string id;
    // The id is the first free "rIdN": with rId1 and rId3 present, the result is rId2.
    for (int n = 1; id.empty(); ++n)
      if (!root.find_child_by_attribute("Relationship", "Id", ("rId" + std::to_string(n)).c_str()))
        id = "rId" + std::to_string(n);
    pugi::xml_node rel = root.append_child("Relationship");
    rel.append_attribute("Id") = id.c_str();
    rel.append_attribute("Type") = (std::string(OfficeRelNs) + std::string(typeEnd)).c_str();
    // Targets are stored relative to the source part's folder, as ResolveTarget reads them back.
    rel.append_attribute("Target") = RelativeTarget(part, target).c_str();
    return id;
  }

  pugi::xml_node Worksheet() { return Document(SheetPath).child("worksheet"); }
  // Creates an empty sheetData, at its ordered place, when the sheet has none.
  pugi::xml_node SheetData() { return WorksheetChild(Worksheet(), "sheetData"); }

  // A free part name "<folder><stem><n><extension>".
  std::string FreePartName(const std::string& stem, const std::string& extension) const {
    // Checks both the package and the cache, so a name created in this session but not yet saved
    // is not handed out twice.
    for (int n = 1;; ++n) {
      std::string name = stem + std::to_string(n) + extension;
      if (!Package.Has(name) && !Documents.count(name))
        return name;
    }
  }

  // Nothing is added when the extension already has a default; otherwise a new Default is put
  // first among the children of Types.
  void AddContentTypeDefault(const std::string& extension, const std::string& type) {
    pugi::xml_node types = Document("[Content_Types].xml").child("Types");
    for (pugi::xml_node d : types.children("Default"))
      if (std::string_view(d.attribute("Extension").value()) == extension)
        return;
    pugi::xml_node d = types.prepend_child("Default");
    d.append_attribute("Extension") = extension.c_str();
    d.append_attribute("ContentType") = type.c_str();
  }

  void AddContentTypeOverride(const std::string& part, std::string_view type) {
    // Part names in content types start with "/", unlike the package names used here.
    pugi::xml_node o = Document("[Content_Types].xml").child("Types").append_child("Override");
    o.append_attribute("PartName") = ("/" + part).c_str();
    o.append_attribute("ContentType") = std::string(type).c_str();
  }

  void Load();
  void GiveRowsAndCellsTheirNumbers();
  void TidySheetForSaving();
  pugi::xml_node Row(int row, bool create);
  pugi::xml_node Cell(int row, int col, bool create);
  pugi::xml_node DrawingOfSheet(std::string& drawingPath);
};

// Package root relationships, then the workbook, then the active sheet's entry, then its
// relationship, then the sheet part. Each missing link throws a TWorkbookError naming it, and the
// content types must exist before numbering starts.
void TExcelFile::TBook::Load() {
  pugi::xml_node officeDocument = FindRelationship("", RelOfficeDocument);
  if (!officeDocument)
    throw TWorkbookError("Not a workbook: the package names no main document");
  WorkbookPath = ResolveTarget("", officeDocument.attribute("Target").value());
  pugi::xml_node workbook = Document(WorkbookPath).child("workbook");
  if (!workbook)
    throw TWorkbookError("Not a workbook: " + WorkbookPath + " holds no workbook");
  // With no activeTab the first sheet is taken. An index past the last sheet leaves sheet null and
  // throws.
  int activeTab = workbook.child("bookViews").child("workbookView").attribute("activeTab").as_int(0);
  int index = 0;
  pugi::xml_node sheet;
  for (pugi::xml_node s : workbook.child("sheets").children("sheet"))
    if (index++ == activeTab)
      sheet = s;
  if (!sheet)
    throw TWorkbookError("The workbook has no active sheet");
  SheetName = sheet.attribute("name").value();
  // The sheet's relationship id is read from the attribute named "r:id" exactly.
  std::string id = sheet.attribute("r:id").value();
  pugi::xml_node rel = Relationships(WorkbookPath).find_child_by_attribute("Relationship", "Id", id.c_str());
  if (!rel)
    throw TWorkbookError("Sheet " + SheetName + " has no part");
  SheetPath = ResolveTarget(WorkbookPath, rel.attribute("Target").value());
  if (!Worksheet())
    throw TWorkbookError("Sheet " + SheetName + " is not a worksheet");
  if (!Document("[Content_Types].xml").child("Types"))
    throw TWorkbookError("The package has no content types");
  GiveRowsAndCellsTheirNumbers();
}

// Rows and cells may leave out their numbers ("the next one"); every later step finds them by
// number, so the missing ones are filled in once.
void TExcelFile::TBook::GiveRowsAndCellsTheirNumbers() {
  // Rows and cells are numbered one after the previous. A row with r="3" followed by an unnumbered
  // row gives 4; an unnumbered cell after C5 becomes D5, and a first unnumbered cell becomes
  // column A.
  int row = 0;
  for (pugi::xml_node r : SheetData().children("row")) {
    row = r.attribute("r") ? RowOf(r) : row + 1;
    if (!r.attribute("r"))
      r.append_attribute("r") = row;
    int col = 0;
    for (pugi::xml_node c : r.children("c")) {
      col = c.attribute("r") ? ColOf(c) : col + 1;
      if (!c.attribute("r"))
        c.append_attribute("r") = CellName(row, col).c_str();
    }
  }
}

// What the edits leave for the end: the count of merged ranges (an empty list is not allowed)
// and the used range of the sheet.
void TExcelFile::TBook::TidySheetForSaving() {
  // The count attribute is rewritten in front of the other attributes to match the mergeCell
  // elements that remain.
  pugi::xml_node worksheet = Worksheet();
  if (pugi::xml_node merges = worksheet.child("mergeCells")) {
    const auto count = std::distance(merges.children("mergeCell").begin(), merges.children("mergeCell").end());
    if (count == 0) {
      worksheet.remove_child(merges);
    } else {
      merges.remove_attribute("count");
      merges.prepend_attribute("count") = static_cast<int>(count);
    }
  }
  // The start is inverted (Top 1048576, Bottom 0) so the first cell sets every side. A sheet
  // without cells keeps Bottom 0, and the dimension then becomes "A1".
  TCellRange used{MaxRow, MaxCol, 0, 0};
  for (pugi::xml_node r : SheetData().children("row"))
    for (pugi::xml_node c : r.children("c")) {
      used.Top = std::min(used.Top, RowOf(r));
      used.Bottom = std::max(used.Bottom, RowOf(r));
      used.Left = std::min(used.Left, ColOf(c));
      used.Right = std::max(used.Right, ColOf(c));
    }
  if (pugi::xml_node dimension = worksheet.child("dimension"))
    dimension.attribute("ref").set_value(used.Bottom == 0 ? "A1" : RangeName(used).c_str());
}

// Rows are kept in ascending order. The loop stops at the first higher number and remembers the
// last lower row, so a new row goes right after it, or first when there is none.
pugi::xml_node TExcelFile::TBook::Row(int row, bool create) {
  pugi::xml_node data = SheetData();
  pugi::xml_node after;
  for (pugi::xml_node r : data.children("row")) {
    if (RowOf(r) == row)
      return r;
    if (RowOf(r) > row)
      break;
    after = r;
  }
  if (!create)
    return {};
  // Only the row number is set; height and style attributes stay absent until set.
  pugi::xml_node r = after ? data.insert_child_after("row", after) : data.prepend_child("row");
  r.append_attribute("r") = row;
  return r;
}

// Works like Row, one level down. With create false, a missing row or cell gives a null node and
// nothing is added.
pugi::xml_node TExcelFile::TBook::Cell(int row, int col, bool create) {
  pugi::xml_node r = Row(row, create);
  if (!r)
    return {};
  pugi::xml_node after;
  for (pugi::xml_node c : r.children("c")) {
    if (ColOf(c) == col)
      return c;
    if (ColOf(c) > col)
      break;
    after = c;
  }
  if (!create)
    return {};
  pugi::xml_node c = after ? r.insert_child_after("c", after) : r.prepend_child("c");
  c.append_attribute("r") = CellName(row, col).c_str();
  // A new cell takes the style its row or its column gives.
  const char* style = nullptr;
  // A row style applies only when the row has customFormat; otherwise the last matching col entry
  // with a style is used.
  if (r.attribute("customFormat").as_bool())
    style = r.attribute("s").value();
  else
    for (pugi::xml_node colNode : Worksheet().child("cols").children("col"))
      if (colNode.attribute("min").as_int() <= col && col <= colNode.attribute("max").as_int() && colNode.attribute("style"))
        style = colNode.attribute("style").value();
  // Style "0" is the default style, so it is left out like an empty value.
  if (style && *style && std::string_view(style) != "0")
    c.append_attribute("s") = style;
  return c;
}

// The drawing part of the sheet, created when the sheet has none.
pugi::xml_node TExcelFile::TBook::DrawingOfSheet(std::string& drawingPath) {
  // The existing drawing is reused. Otherwise the relationship, the drawing element, the r
  // namespace that its r:id needs, the content type and the root with its namespaces are added in
  // that order.
  if (pugi::xml_node rel = FindRelationship(SheetPath, RelDrawing)) {
    drawingPath = ResolveTarget(SheetPath, rel.attribute("Target").value());
  } else {
    drawingPath = FreePartName("xl/drawings/drawing", ".xml");
    std::string id = AddRelationship(SheetPath, RelDrawing, drawingPath);
    pugi::xml_node drawing = WorksheetChild(Worksheet(), "drawing");
    drawing.append_attribute("r:id") = id.c_str();
    if (!Worksheet().attribute("xmlns:r"))
      Worksheet().append_attribute("xmlns:r") = std::string(OfficeRelNs).c_str();
    AddContentTypeOverride(drawingPath, DrawingContentType);
    pugi::xml_node root = Document(drawingPath).append_child("xdr:wsDr");
    root.append_attribute("xmlns:xdr") = std::string(DrawingNs).c_str();
    root.append_attribute("xmlns:a") = std::string(MainDrawingNs).c_str();
  }
  // The root is looked up by its prefixed name, so a drawing whose root uses another prefix throws
  // here.
  pugi::xml_node root = Document(drawingPath).first_element_by_path("xdr:wsDr");
  if (!root)
    throw TWorkbookError("The sheet's drawing " + drawingPath + " is of an unknown form");
  // Pictures added later refer to their images by r:embed, which needs this namespace on the root.
  if (!root.attribute("xmlns:r"))
    root.append_attribute("xmlns:r") = std::string(OfficeRelNs).c_str();
  return root;
}

TExcelFile::TExcelFile() = default;
TExcelFile::~TExcelFile() = default;

// Any use before a successful Open or OpenBytes throws here.
TExcelFile::TBook& TExcelFile::Opened() const {
  if (!Book)
    throw TWorkbookError("No workbook is open");
  return *Book;
}

void TExcelFile::Open(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw TWorkbookError("Cannot open " + path);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad())
    throw TWorkbookError("Cannot read " + path);
  OpenBytes(bytes);
}

// The new book is loaded completely before it replaces Book, so a failed open leaves any
// previously opened workbook in place.
void TExcelFile::OpenBytes(std::string_view bytes) {
  auto book = std::make_unique<TBook>();
  try {
    book->Package = TZipPackage::FromBytes(bytes);
  } catch (const TPackageError& e) {
    throw TWorkbookError(std::string("Not a workbook: ") + e.what());
  }
  book->Load();
  Book = std::move(book);
}

void TExcelFile::Save(const std::string& path) const {
  TBook& book = Opened();
  std::filesystem::path target(path);
  std::error_code ec;
  // Unlike WriteFileAtomically, which would create the folders, saving into a missing folder is
  // refused.
  if (target.has_parent_path() && !std::filesystem::is_directory(target.parent_path(), ec))
    throw TWorkbookError("Cannot save " + path + ": the folder does not exist");
  // Tidying changes the cached sheet itself, so it stays in effect after the save.
  book.TidySheetForSaving();
  // The book's own package is left as it was; parsed parts are written over this copy only.
  TZipPackage package = book.Package;
  for (const auto& [part, document] : book.Documents) {
    std::ostringstream out;
    document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    package.Put(part, out.str());
  }
  // The calculation chain lists formula cells; it is dropped rather than kept in step.
  pugi::xml_document workbookRels;
  std::string relsPath = RelsPathOf(book.WorkbookPath);
  // The relationships read here are the ones just serialised, so any relationship added in this
  // session is kept.
  if (package.Has(relsPath) && workbookRels.load_string(package.Get(relsPath).c_str())) {
    for (pugi::xml_node rel : workbookRels.child("Relationships").children("Relationship")) {
      if (!EndsWith(rel.attribute("Type").value(), RelCalcChain))
        continue;
      std::string chain = ResolveTarget(book.WorkbookPath, rel.attribute("Target").value());
      package.Remove(chain);
      workbookRels.child("Relationships").remove_child(rel);
      std::ostringstream out;
      workbookRels.save(out, "", pugi::format_raw, pugi::encoding_utf8);
      package.Put(relsPath, out.str());
      pugi::xml_document types;
      // The content types are also read back from the copy, after the cached edits were written,
      // so Defaults and Overrides added earlier survive.
      types.load_string(package.Get("[Content_Types].xml").c_str(), pugi::parse_default | pugi::parse_declaration);
      types.child("Types").remove_child(
          types.child("Types").find_child_by_attribute("Override", "PartName", ("/" + chain).c_str()));
      std::ostringstream typesOut;
      types.save(typesOut, "", pugi::format_raw, pugi::encoding_utf8);
      package.Put("[Content_Types].xml", typesOut.str());
      break;
    }
  }
  std::string bytes;
  try {
    bytes = package.ToBytes();
  } catch (const TPackageError& e) {
    throw TWorkbookError(std::string("Cannot save ") + path + ": " + e.what());
  }
  std::string error;
  // A workbook is a document of the user's: readable by whoever the user's umask lets.
  if (!WriteFileAtomically(path, bytes, error, TFileReaders::ByUmask))
    throw TWorkbookError(error);
}

std::string TExcelFile::ActiveSheetName() const { return Opened().SheetName; }

// Only names defined for the whole workbook are considered; sheet-local ones are skipped.
TCellRange TExcelFile::GetNamedRange(std::string_view name) const {
  TBook& book = Opened();
  pugi::xml_node names = book.Document(book.WorkbookPath).child("workbook").child("definedNames");
  for (pugi::xml_node defined : names.children("definedName")) {
    if (defined.attribute("localSheetId") || name != defined.attribute("name").value())
      continue;
    std::string_view reference = defined.child_value();
    // The sheet part ends at the last "!"; a quoted sheet name may hold one itself.
    size_t bang = reference.rfind('!');
    std::string_view area = bang == std::string_view::npos ? reference : reference.substr(bang + 1);
    TCellRange range;
    // "Sheet1!$A$1:$B$3" gives the area "$A$1:$B$3", that is rows 1 to 3 and columns 1 to 2. A
    // name holding a formula or a constant throws.
    if (!ParseRange(area, range))
      throw TWorkbookError("Name " + std::string(name) + " does not refer to cells: " + std::string(reference));
    return range;
  }
  throw TWorkbookError("The workbook has no name " + std::string(name));
}

// The text is stored inline in the cell rather than in the shared strings. Only the children and
// the type change, so the cell's style attribute is kept.
void TExcelFile::SetCellText(int row, int col, std::string_view text) {
  pugi::xml_node cell = Opened().Cell(row, col, true);
  cell.remove_children();
  cell.remove_attribute("t");
  cell.append_attribute("t") = "inlineStr";
  pugi::xml_node t = cell.append_child("is").append_child("t");
  // Keeps leading and trailing spaces and line breaks, which XML would otherwise allow to be
  // dropped.
  t.append_attribute("xml:space") = "preserve";
  t.text().set(std::string(text).c_str());
}

// NaN and infinities throw before any cell is created. The value is written without a type, which
// marks a number.
void TExcelFile::SetCellNumber(int row, int col, double value) {
  if (!std::isfinite(value))
    throw TWorkbookError("A cell cannot hold " + FormatNumber(value));
  pugi::xml_node cell = Opened().Cell(row, col, true);
  cell.remove_children();
  cell.remove_attribute("t");
  cell.append_child("v").text().set(FormatNumber(value).c_str());
}

// Returns twentieths of a point: a row of ht="12.75" gives 255, and a row without its own height
// uses the sheet default (300 when none is given).
int TExcelFile::GetRowHeight(int row) const {
  TBook& book = Opened();
  double points = ParseNumber(
      book.Worksheet().child("sheetFormatPr").attribute("defaultRowHeight").as_string("15"), DefaultRowHeightPoints);
  if (pugi::xml_node r = book.Row(row, false); r && r.attribute("ht"))
    points = ParseNumber(r.attribute("ht").value(), points);
  return static_cast<int>(std::lround(points * 20));
}

void TExcelFile::SetRowHeight(int row, int height) {
  // The upper bound is 409 points, that is 8180. Heights are stored as points, so 300 becomes
  // ht="15".
  if (height < 0 || height > 409 * 20)
    throw TWorkbookError("Row height " + std::to_string(height) + " is out of range");
  pugi::xml_node r = Opened().Row(row, true);
  r.remove_attribute("ht");
  r.remove_attribute("customHeight");
  r.append_attribute("ht") = FormatNumber(height / 20.0).c_str();
  r.append_attribute("customHeight") = "1";
}

// The first col entry covering the column with a width wins. Widths are turned into 256ths, so
// width 10.5 gives 2688; next come the sheet's default width, then the built-in 2341.
int TExcelFile::GetColWidth(int col) const {
  TBook& book = Opened();
  pugi::xml_node worksheet = book.Worksheet();
  for (pugi::xml_node c : worksheet.child("cols").children("col"))
    if (c.attribute("min").as_int() <= col && col <= c.attribute("max").as_int() && c.attribute("width"))
      return static_cast<int>(std::lround(ParseNumber(c.attribute("width").value(), 0) * 256));
  if (pugi::xml_attribute d = worksheet.child("sheetFormatPr").attribute("defaultColWidth"))
    return static_cast<int>(std::lround(ParseNumber(d.value(), 0) * 256));
  return DefaultColWidth;
}

// 256 / 7, about 36.57 width units per pixel; DefaultColWidth 2341 divides to 64 pixels.
double TExcelFile::ColumnWidthFactor() { return 256 / DigitPixels; }

// For source B2:C3 (rows 2 to 3, columns 2 to 3) copied to row 5, column 1, the shifts are 3 and
// -1 and the destination is A5:B6. The fit is checked even when nothing moves.
void TExcelFile::CopyRange(const TCellRange& source, int destRow, int destCol) {
  TBook& book = Opened();
  const int rowShift = destRow - source.Top, colShift = destCol - source.Left;
  const TCellRange dest{destRow, destCol, source.Bottom + rowShift, source.Right + colShift};
  if (dest.Top < 1 || dest.Left < 1 || dest.Bottom > MaxRow || dest.Right > MaxCol)
    throw TWorkbookError("The copy of " + RangeName(source) + " does not fit on the sheet");
  if (rowShift == 0 && colShift == 0)
    return;
  // The source cells are taken first, so a copy that overlaps its source reads the original.
  pugi::xml_document copies;
  // Copies are collected into a separate document with their new references already set, before
  // anything in the destination is touched.
  for (int row = source.Top; row <= source.Bottom; ++row)
    for (int col = source.Left; col <= source.Right; ++col)
      if (pugi::xml_node cell = book.Cell(row, col, false)) {
        pugi::xml_node copy = copies.append_copy(cell);
        copy.attribute("r").set_value(CellName(row + rowShift, col + colShift).c_str());
      }
  // The destination is emptied, so a source position without a cell leaves the matching
  // destination cell absent.
  for (int row = dest.Top; row <= dest.Bottom; ++row)
    for (int col = dest.Left; col <= dest.Right; ++col)
      if (pugi::xml_node cell = book.Cell(row, col, false))
        cell.parent().remove_child(cell);
  for (pugi::xml_node copy : copies.children()) {
    int row = 0, col = 0;
    ParseCell(copy.attribute("r").value(), row, col);
    // A placeholder is created so that Cell puts the row and the cell in order. The copy is then
    // put after it, and the placeholder is removed with any style it picked up.
    pugi::xml_node placeholder = book.Cell(row, col, true);
    placeholder.parent().insert_copy_after(copy, placeholder);
    placeholder.parent().remove_child(placeholder);
  }
  // Merged cells: those inside the source come along, those the copy overlaps go.
  pugi::xml_node merges = book.Worksheet().child("mergeCells");
  std::vector<TCellRange> moved;
  // Each next sibling is taken before m may be removed. When the sheet has no mergeCells, merges
  // is null and the loop does not run.
  for (pugi::xml_node m = merges.first_child(); m;) {
    pugi::xml_node next = m.next_sibling();
    TCellRange r;
    if (ParseRange(m.attribute("ref").value(), r)) {
      // Only merges lying wholly inside the source are carried along. Merges partly inside are
      // neither moved nor cut.
      if (r.Top >= source.Top && r.Bottom <= source.Bottom && r.Left >= source.Left && r.Right <= source.Right)
        moved.push_back({r.Top + rowShift, r.Left + colShift, r.Bottom + rowShift, r.Right + colShift});
      if (Intersect(r, dest))
        merges.remove_child(m);
    }
    m = next;
  }
  // MergeCells also removes any merge overlapping the moved one and clears its covered cells.
  for (const TCellRange& r : moved)
    MergeCells(r);
}

void TExcelFile::MergeCells(const TCellRange& range) {
  TBook& book = Opened();
  if (range.Top < 1 || range.Left < 1 || range.Top > range.Bottom || range.Left > range.Right ||
      range.Bottom > MaxRow || range.Right > MaxCol)
    throw TWorkbookError("Cannot merge an invalid range");
  // A one-cell range needs no merge, and the existing merges are left untouched.
  if (range.Top == range.Bottom && range.Left == range.Right)
    return;
  pugi::xml_node merges = WorksheetChild(book.Worksheet(), "mergeCells");
  for (pugi::xml_node m = merges.first_child(); m;) {
    pugi::xml_node next = m.next_sibling();
    TCellRange r;
    // Merges that overlap the new range are dropped, since merged areas must not overlap.
    if (ParseRange(m.attribute("ref").value(), r) && Intersect(r, range))
      merges.remove_child(m);
    m = next;
  }
  merges.append_child("mergeCell").append_attribute("ref") = RangeName(range).c_str();
  // Only the top left cell's value shows; the others are cleared, as the spreadsheet program
  // does, so that nothing hidden reappears when the cells are unmerged or exported as text.
  for (int row = range.Top; row <= range.Bottom; ++row)
    for (int col = range.Left; col <= range.Right; ++col)
      if (pugi::xml_node cell = book.Cell(row, col, false); cell && (row != range.Top || col != range.Left)) {
        cell.remove_children();
        cell.remove_attribute("t");
      }
}

// row and col are one-based start cells. dy, dx, height and width are pixels; the result holds the
// cells and offsets of both corners and the size in EMU.
TClientAnchor TExcelFile::AnchorFromPixels(int row, int dy, int col, int dx, int height, int width) const {
  if (row < 1 || col < 1 || dy < 0 || dx < 0 || height < 0 || width < 0)
    throw TWorkbookError("Invalid picture position");
  // Column pixels are the width in 256ths divided by about 36.57, so the default 2341 gives 64.
  auto colPixels = [this](int c) { return static_cast<int64_t>(GetColWidth(c) / ColumnWidthFactor()); };
  // One pixel is 15 twentieths of a point, so a 300 row (15 points) is 20 pixels tall.
  auto rowPixels = [this](int r) { return static_cast<int64_t>(GetRowHeight(r) / 15); };
  // The cell that holds a point `offset` pixels past the start of cell `index`, and the rest.
  auto walk = [](int index, int64_t offset, int limit, auto size, int& cell, int64_t& rest) {
    // With 20-pixel rows and dy 30 from row 1: 30 ≥ 20 leaves 10 in row 2, so Row1 is 2 and the
    // offset is 10 pixels in EMU. The walk stops at the last row or column.
    for (; index < limit && offset >= size(index); ++index)
      offset -= size(index);
    cell = index;
    rest = offset * TClientAnchor::EmuPerPixel;
  };
  TClientAnchor anchor;
  walk(row, dy, MaxRow, rowPixels, anchor.Row1, anchor.RowOffset1);
  walk(col, dx, MaxCol, colPixels, anchor.Col1, anchor.ColOffset1);
  // The far corner is found from the same start cell with the size added, in 64 bits so the sum
  // cannot overflow an int.
  walk(row, int64_t(dy) + height, MaxRow, rowPixels, anchor.Row2, anchor.RowOffset2);
  walk(col, int64_t(dx) + width, MaxCol, colPixels, anchor.Col2, anchor.ColOffset2);
  anchor.Width = int64_t(width) * TClientAnchor::EmuPerPixel;
  anchor.Height = int64_t(height) * TClientAnchor::EmuPerPixel;
  return anchor;
}

void TExcelFile::AddImage(const std::string& path, const TClientAnchor& anchor) {
  TBook& book = Opened();
  std::string extension = std::filesystem::path(path).extension().string();
  // The extension is lower-cased so ".PNG" and ".png" both match the table.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, std::pair<std::string, std::string>> types = {
      {".png", {"png", "image/png"}},    {".gif", {"gif", "image/gif"}},   {".jpg", {"jpeg", "image/jpeg"}},
      {".jpeg", {"jpeg", "image/jpeg"}}, {".bmp", {"bmp", "image/bmp"}},   {".tif", {"tiff", "image/tiff"}},
      {".tiff", {"tiff", "image/tiff"}}};
  auto type = types.find(extension);
  if (type == types.end())
    throw TWorkbookError("Pictures of the kind " + extension + " cannot be added");
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Both an unreadable file and an empty one throw before the package is changed.
  if (!file.good() && !file.eof())
    throw TWorkbookError("Cannot read " + path);
  if (bytes.empty())
    throw TWorkbookError("Cannot read " + path);

  std::string drawingPath;
  // The drawing is made first, then the media part is stored, its content-type default added and
  // the drawing's relationship to it made; the relationship id goes into r:embed.
  pugi::xml_node root = book.DrawingOfSheet(drawingPath);
  std::string media = book.FreePartName("xl/media/image", "." + type->second.first);
  book.Package.Put(media, std::move(bytes));
  book.AddContentTypeDefault(type->second.first, type->second.second);
  std::string imageId = book.AddRelationship(drawingPath, RelImage, media);

  // Every shape of a drawing has an id of its own.
  struct TMaxId : pugi::xml_tree_walker {
    int Max = 0;
    // Any element whose name ends in ":cNvPr" is counted, whatever its prefix; the new picture
    // takes the highest id plus one, or 1 in an empty drawing.
    bool for_each(pugi::xml_node& node) override {
      if (EndsWith(node.name(), ":cNvPr"))
        Max = std::max(Max, node.attribute("id").as_int());
      return true;
    }
  } ids;
  root.traverse(ids);
  const int pictureId = ids.Max + 1;
  pugi::xml_node cell = root.append_child("xdr:twoCellAnchor");
  auto point = [](pugi::xml_node parent, const char* name, int col, int64_t colOffset, int row, int64_t rowOffset) {
    pugi::xml_node p = parent.append_child(name);
    // The drawing counts rows and columns from 0, hence the one-based anchor values minus one.
    p.append_child("xdr:col").text().set(col - 1);
    p.append_child("xdr:colOff").text().set(static_cast<long long>(colOffset));
    p.append_child("xdr:row").text().set(row - 1);
    p.append_child("xdr:rowOff").text().set(static_cast<long long>(rowOffset));
  };
  point(cell, "xdr:from", anchor.Col1, anchor.ColOffset1, anchor.Row1, anchor.RowOffset1);
  point(cell, "xdr:to", anchor.Col2, anchor.ColOffset2, anchor.Row2, anchor.RowOffset2);
  pugi::xml_node pic = cell.append_child("xdr:pic");
  pugi::xml_node nv = pic.append_child("xdr:nvPicPr");
  pugi::xml_node cNvPr = nv.append_child("xdr:cNvPr");
  cNvPr.append_attribute("id") = pictureId;
  cNvPr.append_attribute("name") = ("Picture " + std::to_string(pictureId)).c_str();
  cNvPr.append_attribute("descr") = std::filesystem::path(path).filename().string().c_str();
  // Asks the program showing the sheet to keep the picture's proportions when it is resized.
  nv.append_child("xdr:cNvPicPr").append_child("a:picLocks").append_attribute("noChangeAspect") = "1";
  pugi::xml_node fill = pic.append_child("xdr:blipFill");
  fill.append_child("a:blip").append_attribute("r:embed") = imageId.c_str();
  fill.append_child("a:stretch").append_child("a:fillRect");
  pugi::xml_node shape = pic.append_child("xdr:spPr");
  pugi::xml_node xfrm = shape.append_child("a:xfrm");
  pugi::xml_node off = xfrm.append_child("a:off");
  off.append_attribute("x") = 0;
  off.append_attribute("y") = 0;
  pugi::xml_node ext = xfrm.append_child("a:ext");
  // The size in EMU from the anchor, matching the pixel size asked for in AnchorFromPixels.
  ext.append_attribute("cx") = static_cast<long long>(anchor.Width);
  ext.append_attribute("cy") = static_cast<long long>(anchor.Height);
  pugi::xml_node geometry = shape.append_child("a:prstGeom");
  geometry.append_attribute("prst") = "rect";
  geometry.append_child("a:avLst");
  cell.append_child("xdr:clientData");
}

} // namespace platform
