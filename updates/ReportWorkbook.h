#pragma once
// The content of the project report, written into the workbook opened from the report template:
// the captions and the typed data by workbook names, the recipient's logo, the creation date
// and one row per module, module sets in the order of their addresses. The template decides
// the look; every place written is a name defined in the workbook (see docs/user-interface.md,
// "Project report").
#include "platform/ExcelFile.h"
#include "shellcore/GlobalRecords.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the report dialog contributes.
struct TReportContent {
  std::string PlantName;
  global::TPreferences::TEditor Editor;
  global::TPreferences::TEditor Recipient; // the same five texts
  std::string LogoPath;                    // empty: no logo
};

struct TPictureSize {
  int Width = 0, Height = 0;
};
// The size in pixels of a picture file; nothing when it cannot be read as a picture.
using TPictureSizeReader = std::function<std::optional<TPictureSize>(const std::string& path)>;

// Fills the workbook from the content, the current project and the current language's texts.
// Never throws: an error ends the filling where it happened, and the workbook keeps what was
// written. An error while placing the logo drops the logo only.
void FillReportWorkbook(const TReportContent& content, platform::TExcelFile& workbook,
                        const TPictureSizeReader& readPictureSize);

// Every workbook name a report template must define.
std::vector<std::string> ReportTemplateNames();

// Where a picture goes in an area of the given pixel size: centred, as large as fits with one
// pixel of margin on each side, its ratio kept. Nothing for a picture or an area without
// width or height.
struct TLogoPlacement {
  int Dx = 0, Dy = 0, Width = 0, Height = 0;
  bool operator==(const TLogoPlacement&) const = default;
};
std::optional<TLogoPlacement> PlaceLogo(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight);

// The network configuration a meter's "Options" value selects ("1N1E", "3-3E", "3N3E"), "-"
// for any other.
std::string NetworkConfigurationText(uint32_t options);

// Days since 30 December 1899 of a date: a spreadsheet's date number.
double SpreadsheetDate(int year, int month, int day);
