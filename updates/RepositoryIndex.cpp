/*
 * Parses an INI-style text into ordered sections of key/value pairs and writes it back whole, in
 * the same order. Load trims each line, skips blank and ';' lines, merges a repeated header into
 * the first section of that name, and passes every pair through SetValue. A repeated key (ASCII
 * case ignored) therefore keeps its first spelling and its last value. Section names compare
 * exactly.
 */
#include "updates/RepositoryIndex.h"

#include "common/AsciiCase.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <fstream>

namespace {

// Trailing CR is trimmed too, so CRLF text parses: "  Hash = ab\r" becomes "Hash = ab".
std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
    line.remove_prefix(1);
  return line;
}

} // namespace

TRepositoryIndex TRepositoryIndex::Load(const std::string& path) {
  TRepositoryIndex index;
  // A missing file fails the open, the first getline fails, and the index stays empty.
  std::ifstream file(path, std::ios::binary);
  std::string raw;
  TSection* current = nullptr;
  while (std::getline(file, raw)) {
    const std::string_view line = TrimLine(raw);
    if (line.empty() || line.front() == ';')
      continue;
    // Only the brackets are removed, so "[ a ]" names the section " a ".
    if (line.front() == '[' && line.back() == ']') {
      const std::string name(line.substr(1, line.size() - 2));
      current = index.Find(name);
      if (!current)
        current = &index.Sections.emplace_back(TSection{name, {}});
      continue;
    }
    const size_t equals = line.find('=');
    // Lines before any header or without '=' are dropped. Only the first '=' splits, so "a=b=c"
    // gives key "a" and value "b=c".
    if (current && equals != std::string_view::npos)
      index.SetValue(current->Name, std::string(TrimLine(line.substr(0, equals))),
                     std::string(TrimLine(line.substr(equals + 1))));
  }
  return index;
}

bool TRepositoryIndex::Save(const std::string& path) const {
  // Nothing is escaped; each pair is written as stored, and an empty index writes an empty file.
  std::string text;
  for (const TSection& section : Sections) {
    text += "[" + section.Name + "]\n";
    for (const auto& [key, value] : section.Values)
      text += key + "=" + value + "\n";
  }
  std::string error;
  return platform::WriteFileAtomically(path, text, error);
}

TRepositoryIndex::TSection* TRepositoryIndex::Find(const std::string& section) {
  auto it = std::find_if(Sections.begin(), Sections.end(), [&](const TSection& s) { return s.Name == section; });
  return it == Sections.end() ? nullptr : &*it;
}

const TRepositoryIndex::TSection* TRepositoryIndex::Find(const std::string& section) const {
  // Shares the non-const search, so both overloads find the same first section.
  return const_cast<TRepositoryIndex*>(this)->Find(section);
}

bool TRepositoryIndex::HasSection(const std::string& section) const { return Find(section) != nullptr; }

std::string TRepositoryIndex::Value(const std::string& section, const std::string& key) const {
  if (const TSection* s = Find(section))
    for (const auto& [name, value] : s->Values)
      if (EqualsIgnoringAsciiCase(name, key))
        return value;
  return {};
}

void TRepositoryIndex::SetValue(const std::string& section, const std::string& key, const std::string& value) {
  TSection* s = Find(section);
  if (!s)
    s = &Sections.emplace_back(TSection{section, {}});
  for (auto& [name, old] : s->Values)
    if (EqualsIgnoringAsciiCase(name, key)) {
      old = value;
      return;
    }
  s->Values.emplace_back(key, value);
}

void TRepositoryIndex::EraseSection(const std::string& section) {
  // Removes every section of that name.
  std::erase_if(Sections, [&](const TSection& s) { return s.Name == section; });
}
