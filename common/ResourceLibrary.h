#pragma once
// The resource library (the program's base name + "R.dll" beside it): the product's words,
// the model catalogue, the user-interface style, the report template and the pictures. It is
// opened as a data file, read and closed again; both deliverables read it.
#include "common/PeResources.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Resource ids of the resource library.
constexpr uint16_t IDS_VENDOR_INFO = 100;     // maker's registry word;maker number;publisher
constexpr uint16_t IDS_PRODUCT_INFO = 101;    // product name;product number;service product name
constexpr uint16_t IDS_REGISTRY_KEY = 102;    // product key below the maker's registry key
constexpr uint16_t IDS_DOCUMENTS_FOLDER = 103; // folder below the user's documents folder
constexpr uint16_t IDR_MODULE_MODELS = 302;   // model catalogue, NUL-terminated UTF-16 text
constexpr uint16_t IDR_UI_STYLE = 400;        // user-interface style (a Qt style sheet, UTF-8)
constexpr uint16_t IDR_REPORT_TEMPLATE = 401; // project report workbook template
constexpr uint16_t IDR_UNIV_STATE_PICTURES = 1000;   // + 0..15 schema, + 16..31 wiring diagram
constexpr uint16_t IDR_UNIV_COMMAND_PICTURES = 1100; // the same for the command configurations

// Errors are PeFileException with a message that names the file.
class TResourceLibrary {
public:
  TResourceLibrary() = default;
  // Opens at once (see Open).
  explicit TResourceLibrary(const std::string& path) { Open(path); }

  // Opens the library as a data file, closing one opened before; throws when the file
  // cannot be opened or is not a PE file.
  void Open(const std::string& path);
  void Close() { Resources.reset(); }
  bool IsOpen() const { return Resources != nullptr; }

  // The string resource as UTF-8; empty when the library has no such string.
  std::string LoadString(uint16_t id) const;
  // The bytes of an RCDATA resource, or nullopt when there is none.
  std::optional<std::vector<uint8_t>> FindRcData(uint16_t id) const;
  // An RCDATA resource holding UTF-16 text, read up to its NUL or its end, whichever comes
  // first; nullopt when there is no such resource.
  std::optional<std::string> FindRcDataText(uint16_t id) const;

private:
  std::unique_ptr<TPeResources> Resources;

  const TPeResources& Library() const;
};
