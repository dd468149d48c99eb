#pragma once
// Our small workbook layer: opens an .xlsx workbook (from a file or from bytes), edits the
// active sheet and saves it. It offers what the project report needs of a spreadsheet
// library and no more: workbook names, cell values that keep their style, row heights,
// column widths, copying a row range, merging cells, and pictures.
//
// Units: rows and columns are 1-based; a row height is in twentieths of a point; a column
// width is in 1/256 of the width of a digit, as the file keeps it, and the width in pixels is
// the width divided by ColumnWidthFactor(). Pictures are placed in pixels (96 per inch).
//
// Errors throw TWorkbookError with a message that says what failed.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class TWorkbookError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TCellRange {
  int Top = 0, Left = 0, Bottom = 0, Right = 0;
  bool operator==(const TCellRange&) const = default;
};

// Where a picture lies: its top left corner in a cell plus an offset, its bottom right corner
// the same way (offsets in EMU, 9525 per pixel), and its size.
struct TClientAnchor {
  static constexpr int64_t EmuPerPixel = 9525;
  int Row1 = 1, Col1 = 1, Row2 = 1, Col2 = 1;
  int64_t RowOffset1 = 0, ColOffset1 = 0, RowOffset2 = 0, ColOffset2 = 0;
  int64_t Width = 0, Height = 0;
};

class TExcelFile {
public:
  TExcelFile();
  ~TExcelFile();
  TExcelFile(const TExcelFile&) = delete;
  TExcelFile& operator=(const TExcelFile&) = delete;

  // Opens a workbook, replacing the one open before.
  void Open(const std::string& path);
  void OpenBytes(std::string_view bytes);
  // Saves the workbook as an .xlsx file, replacing an existing file at once. The folder must
  // exist. The calculation chain is dropped: the spreadsheet program rebuilds it. A new file
  // gets the permissions the user's umask gives a document.
  void Save(const std::string& path) const;
  bool IsOpen() const { return Book != nullptr; }

  // The name of the active sheet (the one every operation below works on).
  std::string ActiveSheetName() const;

  // The cells a workbook-wide name refers to ("Sheet!$A$1:$B$2", quotes around a sheet name
  // where needed). Only the rows and columns are used: the sheet part is not checked.
  TCellRange GetNamedRange(std::string_view name) const;

  // Writes a text or a number into a cell; the cell keeps its style.
  void SetCellText(int row, int col, std::string_view text);
  void SetCellNumber(int row, int col, double value);

  int GetRowHeight(int row) const;
  void SetRowHeight(int row, int height);
  int GetColWidth(int col) const;
  // The divisor that turns a column width into pixels.
  static double ColumnWidthFactor();

  // Writes one copy of the source range (values, styles, merged cells inside it) with its top
  // left cell at the destination; nothing is shifted, the copy replaces what was there.
  void CopyRange(const TCellRange& source, int destRow, int destCol);
  // Merges the range into one cell; merges it overlaps are dropped. The cells the merge covers
  // lose their values (not their styles): only the top left one's shows. A single cell is left
  // as it is.
  void MergeCells(const TCellRange& range);

  // An anchor whose top left corner lies dx pixels right of and dy pixels below the top left
  // corner of the cell, of the given size in pixels.
  TClientAnchor AnchorFromPixels(int row, int dy, int col, int dx, int height, int width) const;
  // Adds the picture file (PNG, GIF, JPEG, BMP or TIFF, by its extension) at the anchor.
  void AddImage(const std::string& path, const TClientAnchor& anchor);

private:
  struct TBook;
  std::unique_ptr<TBook> Book;

  TBook& Opened() const;
};

} // namespace platform
