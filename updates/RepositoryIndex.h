#pragma once
// The index "contents.ini" of the local installer repository: one section per installer,
// named by its file name exactly as it lies in the folder, with the key "Hash" holding the
// file's MD5. Read whole into memory, written back whole.
#include <string>
#include <utility>
#include <vector>

class TRepositoryIndex {
public:
  // The index of the file; a missing or unreadable file gives an empty index.
  static TRepositoryIndex Load(const std::string& path);
  // Writes the index (through a temporary file and a rename); false when it cannot be written.
  bool Save(const std::string& path) const;

  bool HasSection(const std::string& section) const;
  // The value of the key (ASCII case of the key ignored) in the section; "" when absent.
  std::string Value(const std::string& section, const std::string& key) const;
  void SetValue(const std::string& section, const std::string& key, const std::string& value);
  void EraseSection(const std::string& section);

private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
  };
  std::vector<TSection> Sections;

  TSection* Find(const std::string& section);
  const TSection* Find(const std::string& section) const;
};

inline constexpr const char* RepositoryIndexName = "contents.ini";
inline constexpr const char* HashKey = "Hash";
