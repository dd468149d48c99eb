/*
 * Builds an index of a model type's variable table by name and by XML element name, and gives a
 * row's position in the table from either one. Each type is built once, under a lock, and kept in
 * a static map for the program's run, so the references OfType returns stay valid.
 */
#include "field/VariableNames.h"

#include "field/ModelTypes.h"
#include "field/ProjectFile.h"

#include <algorithm>
#include <memory>
#include <mutex>

const TVariableNames& TVariableNames::OfType(int32_t modelType) {
  static std::mutex mutex;
  static std::map<int32_t, std::unique_ptr<const TVariableNames>> byType;
  std::lock_guard lock(mutex);
  // The first request for a type inserts an empty entry, and the lock means no two threads build
  // the same type.
  auto& names = byType[modelType];
  if (!names) names.reset(new TVariableNames(modelType));
  return *names;
}

TVariableNames::TVariableNames(int32_t modelType) {
  const auto rows = GetVariableDefinitions(modelType);
  ByName.reserve(rows.size());
  for (size_t position = 0; position < rows.size(); ++position) {
    ByName.emplace_back(rows[position].Name, position);
    // When XML names are equal, emplace keeps the first row, whereas Find takes the last of equal
    // names.
    ByXmlName.emplace(ToXmlName(rows[position].Name), position);
  }
  // Equal names keep their table order, so the last of them is the one a look-up takes.
  std::stable_sort(ByName.begin(), ByName.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::optional<size_t> TVariableNames::Find(std::string_view name) const {
  auto it = std::upper_bound(ByName.begin(), ByName.end(), name,
                             [](std::string_view key, const auto& entry) { return key < entry.first; });
  // upper_bound gives the first entry past the name, so the entry before it is the last one equal
  // to it, if there is one.
  if (it == ByName.begin() || (--it)->first != name) return std::nullopt;
  return it->second;
}

std::optional<size_t> TVariableNames::FindXmlName(std::string_view elementName) const {
  auto it = ByXmlName.find(elementName);
  if (it == ByXmlName.end()) return std::nullopt;
  return it->second;
}
