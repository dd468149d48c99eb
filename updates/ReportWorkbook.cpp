/*
 * Fills a spreadsheet report template through its named ranges. FillReportWorkbook writes each
 * text of ValueTable into the top-left cell of its range and places the recipient logo, scaled, in
 * the RecipientLogo area. It then writes today's date as a spreadsheet serial number and builds
 * the module table from the template row Module1. ReportTemplateNames lists every range name this
 * code reads, so a template can be checked against it. An error inside the filling stops it where
 * it occurs and keeps what was written.
 */
#include "updates/ReportWorkbook.h"

#include "common/Calendar.h"
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/Variable.h"
#include "platform/Clock.h"
#include "shellcore/UiText.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

// Section of the UI texts in which every label of the report is looked up.
constexpr std::string_view Section = "Project report";
// Only modules of this model type get a CT Ratio value.
constexpr int32_t TypeWithCtRatio = 44;
// Text of any cell that has no value.
const std::string NoValue = "-";

std::string ReportText(std::string_view key, std::string_view english) { return GetUiText({Section, key, english}); }

// The 48 names of the template and their texts, in the order they are written.
std::vector<std::pair<std::string, std::string>> ValueTable(const TReportContent& content) {
  const global::TConfig& config = global::Config();
  const auto& editor = content.Editor;
  const auto& recipient = content.Recipient;
  std::vector<std::pair<std::string, std::string>> table = {
      {"PlantName", content.PlantName},
      {"ReportTitle", ReportText("XlsProjectOverview", "Project overview")},
      {"SoftwareId", FormatUiText({Section, "XlsSoftwareId", "%s - Version %s"}, config.ProductName,
                                  config.ProductVersion)},
      {"CreationDateTag", ReportText("XlsCreatedOn", "Created on")},
      {"EditorTableTitle", ReportText("XlsEditorTab", "Editor")},
      {"EditorCompanyTag", ReportText("XlsEditorCompany", "Company name")},
      {"EditorCompany", editor.Company},
      {"EditorNameTag", ReportText("XlsEditorName", "Editor name")},
      {"EditorName", editor.Name},
      {"EditorContactTag", ReportText("XlsEditorContact", "Contact info")},
      {"EditorContact", editor.Contact},
      {"EditorAddressTag", ReportText("XlsEditorAddress", "Address")},
      {"EditorAddress", editor.Address},
      {"EditorCountryTag", ReportText("XlsEditorCountry", "Country")},
      {"EditorCountry", editor.Country},
      {"RecipientTableTitle", ReportText("XlsRecipientTableTitle", "Recipient")},
      {"RecipientCompanyTag", ReportText("XlsRecipientCompany", "Company name")},
      {"RecipientCompany", recipient.Company},
      {"RecipientNameTag", ReportText("XlsRecipientName", "Recipient name")},
      {"RecipientName", recipient.Name},
      {"RecipientContactTag", ReportText("XlsRecipientContact", "Contact info")},
      {"RecipientContact", recipient.Contact},
      {"RecipientAddressTag", ReportText("XlsRecipientAddress", "Address")},
      {"RecipientAddress", recipient.Address},
      {"RecipientCountryTag", ReportText("XlsRecipientCountry", "Country")},
      {"RecipientCountry", recipient.Country},
      {"ClientTableTitle", ReportText("XlsClientTableTitle", "Client IP ethernet device (optional)")},
      {"ClientDescriptionTag", ReportText("XlsClientDescription", "Device description")},
      {"ClientIpAddressTag", ReportText("XlsClientIpAddress", "IP address")},
      {"ClientSubnetMaskTag", ReportText("XlsClientSubnetMask", "Subnet mask")},
      {"ClientGatewayTag", ReportText("XlsClientGateway", "Default gateway")},
      {"GatewayTableTitle", ReportText("XlsGatewayTableTitle", "IP intermediate gateway (optional)")},
      {"GatewayDescriptionTag", ReportText("XlsGatewayDescription", "Device description")},
      {"GatewayIpAddressTag", ReportText("XlsGatewayIpAddress", "IP address")},
      {"GatewaySubnetMaskTag", ReportText("XlsGatewaySubnetMask", "Subnet mask")},
      {"GatewayGatewayTag", ReportText("XlsGatewayGateway", "Default gateway")},
      {"SerialTableTitle", ReportText("XlsSerialTableTitle", "Serial communication settings (optional)")},
      {"SerialProtocolTag", ReportText("XlsSerialProtocol", "Protocol")},
      {"SerialBaudrateTag", ReportText("XlsSerialBaudrate", "Baud rate")},
      {"SerialParityTag", ReportText("XlsSerialParity", "Parity")},
      {"SerialStopBitsTag", ReportText("XlsSerialStopBits", "Stop bits")},
      {"ModulesTableTitle", ReportText("XlsModulesTableTitle", "List of products")},
      {"ModuleNameTag", ReportText("XlsModuleName", "Name")},
      {"ModuleArticleCodeTag", ReportText("XlsModuleArticleCode", "Article code")},
      {"ModuleAddressTag", ReportText("XlsModuleAddress", "Address")},
      {"ModuleDescriptionTag", ReportText("XlsModuleDescription", "Description")},
      {"ModuleConnectionTag", ReportText("XlsModuleConnection", "Network configuration")},
      {"ModuleKtaTag", ReportText("XlsModuleKta", "CT Ratio")},
  };
  return table;
}

// Sums the widths of the area's columns and the heights of its rows, converts them to pixels and
// fits the picture into that box. An unreadable picture or a box too small for it leaves the
// workbook unchanged.
void PlaceLogoInWorkbook(const std::string& path, platform::TExcelFile& workbook,
                         const TPictureSizeReader& readPictureSize) {
  std::optional<TPictureSize> picture = readPictureSize(path);
  if (!picture)
    return;
  platform::TCellRange area = workbook.GetNamedRange("RecipientLogo");
  int64_t widthUnits = 0, heightTwips = 0;
  for (int col = area.Left; col <= area.Right; ++col)
    widthUnits += workbook.GetColWidth(col);
  for (int row = area.Top; row <= area.Bottom; ++row)
    heightTwips += workbook.GetRowHeight(row);
  const int areaWidth = static_cast<int>(widthUnits / platform::TExcelFile::ColumnWidthFactor());
  // Twips to pixels at 15 twips each: three rows of 300 twips give 900 / 15 = 60 pixels.
  const int areaHeight = static_cast<int>(heightTwips / 15);
  std::optional<TLogoPlacement> place = PlaceLogo(areaWidth, areaHeight, picture->Width, picture->Height);
  if (!place)
    return;
  // The anchor takes the area's top-left cell and the placement's offsets and size in pixels.
  workbook.AddImage(path, workbook.AnchorFromPixels(area.Top, place->Dy, area.Left, place->Dx, place->Height,
                                                    place->Width));
  // Cleared so that no template text shows under the logo.
  workbook.SetCellText(area.Top, area.Left, "");
}

// Gives '-' for a module without the Measures capability or without an Options variable; otherwise
// bits 8 to 15 of Options pick the text.
std::string ConnectionText(const TModule& module) {
  if (module.GetCapability(capability::Measures) == 0)
    return NoValue;
  const TVariable* options = module.FindVariable("Options");
  return options ? NetworkConfigurationText(options->GetUnsigned(0xFFFFFFFFu)) : NoValue;
}

// Gives '-' unless the module is of type 44 and its CT Ratio variable exists and counts as valid;
// the value is written in decimal.
std::string CtRatioText(const TModule& module) {
  if (module.GetModelType() != TypeWithCtRatio)
    return NoValue;
  const TVariable* ratio = module.FindVariable("CT Ratio");
  if (!ratio || !ratio->CountsAsValid())
    return NoValue;
  return std::to_string(ratio->GetUnsigned(0xFFFFFFFFu));
}

// Cells of the first module row, one per column; their order matches the structured binding in
// WriteModuleTable.
constexpr std::array<const char*, 6> ColumnNames = {"ModuleName1",       "ModuleArticleCode1", "ModuleAddress1",
                                                    "ModuleDescription1", "ModuleConnection1",  "ModuleKta1"};

// The module table: one row per module, the first in the template row, every further one in
// a copy of it; the set's name and address once per set, merged over its rows.
void WriteModuleTable(platform::TExcelFile& workbook) {
  // Each column comes from the Left of its range; the starting row comes from the first range
  // only.
  std::array<int, ColumnNames.size()> columns{};
  int firstRow = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    platform::TCellRange range = workbook.GetNamedRange(ColumnNames[i]);
    columns[i] = range.Left;
    if (i == 0)
      firstRow = range.Top;
  }
  const auto [nameCol, articleCol, addressCol, descriptionCol, connectionCol, ratioCol] = columns;

  std::vector<const TModuleSet*> sets;
  for (const auto& set : ModuleSets().GetSets())
    sets.push_back(set.get());
  // Sorted so that the table lists sets in address order.
  std::sort(sets.begin(), sets.end(),
            [](const TModuleSet* a, const TModuleSet* b) { return CompareSetsByAddress(*a, *b) < 0; });

  // The row copied for every module after the first.
  const platform::TCellRange templateRow = workbook.GetNamedRange("Module1");
  int row = firstRow;
  for (const TModuleSet* set : sets) {
    // A set without modules has no row to stand in.
    if (set->GetModules().empty())
      continue;
    const int setRow = row;
    for (const auto& module : set->GetModules()) {
      // The first module fills the template row itself; every later row is copied from it at
      // column nameCol and given the first row's height.
      if (row != firstRow) {
        workbook.CopyRange(templateRow, row, nameCol);
        workbook.SetRowHeight(row, workbook.GetRowHeight(firstRow));
      }
      const TModuleModel* model = module->GetModel();
      // A module without a model gets '-' for both article code and description.
      workbook.SetCellText(row, articleCol, model ? model->Name : NoValue);
      workbook.SetCellText(row, descriptionCol, model ? model->GetDisplayName() : NoValue);
      workbook.SetCellText(row, connectionCol, ConnectionText(*module));
      workbook.SetCellText(row, ratioCol, CtRatioText(*module));
      ++row;
    }
    // Written after the loop so that row - 1 is the set's last row: a set of three modules
    // starting at row 10 merges rows 10 to 12.
    workbook.SetCellText(setRow, nameCol, set->GetName());
    workbook.MergeCells({setRow, nameCol, row - 1, nameCol});
    // Only the low byte of the address is shown: 0x1A5 gives 165.
    workbook.SetCellText(setRow, addressCol, std::to_string(set->GetAddress() & 0xFFu));
    workbook.MergeCells({setRow, addressCol, row - 1, addressCol});
  }
}

} // namespace

// The 48 value names, then RecipientLogo, CreationDate and Module1, then the six column names: 57
// in all.
std::vector<std::string> ReportTemplateNames() {
  std::vector<std::string> names;
  for (const auto& entry : ValueTable({}))
    names.push_back(entry.first);
  names.insert(names.end(), {"RecipientLogo", "CreationDate", "Module1"});
  names.insert(names.end(), ColumnNames.begin(), ColumnNames.end());
  return names;
}

// Fits the picture into the area less one pixel on each side, keeping its aspect, and centres it.
// Example: area 200 x 100, picture 400 x 100. The picture ratio 4 exceeds the area ratio 2, so the
// width is 198 and the height 198 / 4 = 49.5, truncated to 49. The offsets are (200 - 198) / 2 = 1
// and (100 - 49) / 2 = 25.
std::optional<TLogoPlacement> PlaceLogo(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight) {
  if (areaWidth <= 0 || areaHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0)
    return std::nullopt;
  int width = areaWidth - 2, height = areaHeight - 2;
  const float pictureRatio = static_cast<float>(pictureWidth) / static_cast<float>(pictureHeight);
  const float areaRatio = static_cast<float>(areaWidth) / static_cast<float>(areaHeight);
  // A picture whose ratio is at most the area's keeps the full height and takes its width from it;
  // a wider one keeps the full width.
  if (pictureRatio <= areaRatio)
    width = static_cast<int>(static_cast<float>(height) * pictureRatio);
  else
    height = static_cast<int>(static_cast<float>(width) / pictureRatio);
  // A very small area or an extreme ratio can truncate a side to 0, and then there is no
  // placement.
  if (width <= 0 || height <= 0)
    return std::nullopt;
  return TLogoPlacement{(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

std::string NetworkConfigurationText(uint32_t options) {
  // Only bits 8 to 15 count: 0x00003400 gives 0x34, so '3N3E'; any other value gives '-'.
  switch ((options & 0xFFFFu) >> 8) {
  case 0x11:
    return "1N1E";
  case 0x33:
    return "3-3E";
  case 0x34:
    return "3N3E";
  default:
    return NoValue;
  }
}

// Days since 1899-12-30, which is the spreadsheet serial number: 1900-01-01 gives 2.
double SpreadsheetDate(int year, int month, int day) {
  return static_cast<double>(calendar::DaysFromCivil(year, month, day) - calendar::DaysFromCivil(1899, 12, 30));
}

// ValueTable runs before the try, so an exception from the text lookup reaches the caller; one
// from the workbook stops the filling at that point.
void FillReportWorkbook(const TReportContent& content, platform::TExcelFile& workbook,
                        const TPictureSizeReader& readPictureSize) {
  const auto values = ValueTable(content);
  try {
    for (const auto& [name, text] : values) {
      platform::TCellRange range = workbook.GetNamedRange(name);
      workbook.SetCellText(range.Top, range.Left, text);
    }
    std::error_code ec;
    // The error_code form keeps a missing or inaccessible logo from throwing; the logo is simply
    // skipped.
    if (!content.LogoPath.empty() && std::filesystem::is_regular_file(content.LogoPath, ec)) {
      try {
        PlaceLogoInWorkbook(content.LogoPath, workbook, readPictureSize);
      } catch (...) {
        // An unusable picture or logo area costs the logo only.
      }
    }
    // Only the local date is written, as a whole serial number without a time part.
    const platform::TLocalTime today = platform::LocalTime();
    platform::TCellRange date = workbook.GetNamedRange("CreationDate");
    workbook.SetCellNumber(date.Top, date.Left, SpreadsheetDate(today.Year, today.Month, today.Day));
    WriteModuleTable(workbook);
  } catch (...) {
    // The report keeps what was written so far; the dialog saves it.
  }
}
