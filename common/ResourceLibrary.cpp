/*
 * Reads the resource library through TPeResources. Strings come from string-table blocks of 16
 * counted UTF-16 strings, and RCDATA is returned as raw bytes or converted from UTF-16 to UTF-8.
 * Every read goes through Library(), which throws while nothing is open.
 */
#include "common/ResourceLibrary.h"

#include "common/Unicode.h"

namespace {
// A string table resource holds 16 strings, each a 16-bit length and that many UTF-16 units.
constexpr uint16_t StringsPerBlock = 16;
} // namespace

void TResourceLibrary::Open(const std::string& path) {
  // The old reader is released first, so an open that throws leaves the library closed.
  Resources.reset();
  Resources = std::make_unique<TPeResources>(path);
}

const TPeResources& TResourceLibrary::Library() const {
  if (!Resources)
    throw PeFileException("The resource library is not open");
  return *Resources;
}

std::string TResourceLibrary::LoadString(uint16_t id) const {
  std::optional<std::vector<uint8_t>> block =
      Library().Find(TPeResourceType::String, uint16_t(id / StringsPerBlock + 1));
  if (!block)
    return {};
  size_t at = 0;
  // Skips the counted strings before the wanted index. Each count is in UTF-16 units, so it is
  // doubled to get bytes.
  for (uint16_t index = 0; index <= id % StringsPerBlock; ++index) {
    if (at + 2 > block->size())
      throw PeFileException(Library().GetPath() + ": damaged string table");
    size_t length = size_t((*block)[at] | (*block)[at + 1] << 8) * 2;
    at += 2;
    // Compared against the bytes left so that at + length cannot overflow.
    if (length > block->size() - at)
      throw PeFileException(Library().GetPath() + ": damaged string table");
    if (index == id % StringsPerBlock)
      return Utf16LeToUtf8(std::span(*block).subspan(at, length));
    at += length;
  }
  return {};
}

std::optional<std::vector<uint8_t>> TResourceLibrary::FindRcData(uint16_t id) const {
  return Library().Find(TPeResourceType::RcData, id);
}

std::optional<std::string> TResourceLibrary::FindRcDataText(uint16_t id) const {
  std::optional<std::vector<uint8_t>> data = FindRcData(id);
  if (!data)
    return std::nullopt;
  return Utf16LeToUtf8(*data);
}
