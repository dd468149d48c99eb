// Every text the program looks up is in the sample language files, in every language they list:
// a key that a file lacks leaves its text in English whatever the language (the exit question
// once asked in English with French buttons).
//
// The program's texts are found in its sources, where each is written as its section, key and
// English default: `{"Section", "Key", "English"}`, `{Section, "Key", "English"}` with the
// file's (or an included header's) `Section` constant, and `GetText("Section", "Key", …)`. A
// numbered key ("Input%1") stands for its keys from 1 on; its first one is looked for. Texts
// whose key is made at run time (model names, tags of tables) are not seen here.
#include "shellcore/UiTextHandler.h"

#include "tests/support/TempDir.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// As the handler compares them: without blanks, ".", "_" and "-", regardless of case.
std::string Normalized(std::string_view text) {
  std::string result;
  for (const char c : text)
    if (c != ' ' && c != '.' && c != '_' && c != '-')
      result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A small reader of C++ source text: blanks, string literals, names and single characters.
class TSourceReader {
public:
  TSourceReader(const std::string& text, size_t at) : Text(text), At(at) {}

  void SkipBlanks() {
    while (At < Text.size() && std::isspace(static_cast<unsigned char>(Text[At])))
      ++At;
  }
  bool Take(char c) {
    SkipBlanks();
    if (At >= Text.size() || Text[At] != c)
      return false;
    ++At;
    return true;
  }
  bool Take(std::string_view word) {
    SkipBlanks();
    if (Text.compare(At, word.size(), word) != 0)
      return false;
    const size_t end = At + word.size();
    if (end < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[end])) || Text[end] == '_'))
      return false;
    At = end;
    return true;
  }
  bool AtLiteral() {
    SkipBlanks();
    return At < Text.size() && Text[At] == '"';
  }
  // The text of the string literal here (escapes kept as written).
  std::optional<std::string> Literal() {
    if (!AtLiteral())
      return std::nullopt;
    std::string value;
    for (size_t i = At + 1; i < Text.size(); ++i) {
      if (Text[i] == '\\' && i + 1 < Text.size()) {
        value += Text.substr(i, 2);
        ++i;
      } else if (Text[i] == '"') {
        At = i + 1;
        return value;
      } else {
        value += Text[i];
      }
    }
    return std::nullopt;
  }

private:
  const std::string& Text;
  size_t At;
};

// The `Section` constant a source file defines, if any.
std::optional<std::string> SectionConstant(const std::string& text) {
  for (size_t at = text.find("Section"); at != std::string::npos; at = text.find("Section", at + 1)) {
    TSourceReader reader(text, at);
    if (reader.Take("Section") && reader.Take('=') && reader.AtLiteral())
      return reader.Literal();
  }
  return std::nullopt;
}

struct TLookUp {
  std::string Section;
  std::string Key;
  std::string File;
};

class TProgramTexts {
public:
  TProgramTexts(fs::path sourceDir, std::set<std::string> knownSections)
      : SourceDir(std::move(sourceDir)), KnownSections(std::move(knownSections)) {}

  std::vector<TLookUp> Find(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders)
      for (const auto& entry : fs::recursive_directory_iterator(SourceDir / folder))
        if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
          Read(entry.path());
    return std::move(Found);
  }

private:
  fs::path SourceDir;
  std::set<std::string> KnownSections;
  std::vector<TLookUp> Found;

  // The file's own `Section`, else that of a header of this repository it includes.
  std::optional<std::string> SectionOf(const std::string& text) const {
    if (auto section = SectionConstant(text))
      return section;
    for (size_t at = text.find("#include \""); at != std::string::npos; at = text.find("#include \"", at + 1)) {
      const size_t begin = at + 10;
      const fs::path header = SourceDir / text.substr(begin, text.find('"', begin) - begin);
      if (fs::is_regular_file(header))
        if (auto section = SectionConstant(ReadFile(header)))
          return section;
    }
    return std::nullopt;
  }

  void Read(const fs::path& path) {
    const std::string text = ReadFile(path);
    const std::optional<std::string> fileSection = SectionOf(text);
    const std::string file = fs::relative(path, SourceDir).string();
    for (size_t at = 0; at < text.size(); ++at) {
      const bool brace = text[at] == '{';
      const bool getText = text.compare(at, 8, "GetText(") == 0;
      if (!brace && !getText)
        continue;
      TSourceReader reader(text, at + (brace ? 1 : 8));
      std::optional<std::string> section;
      if (reader.Take("Section"))
        section = fileSection;
      else if ((section = reader.Literal()) && !KnownSections.count(Normalized(*section)))
        section.reset(); // a list of other literals, not a text
      if (!section || !reader.Take(','))
        continue;
      const std::optional<std::string> key = reader.Literal();
      // A text has its English default after the key; GetText may take it from a variable.
      if (!key || !reader.Take(',') || (brace && !reader.AtLiteral()))
        continue;
      std::string numbered = *key;
      if (const size_t n = numbered.find("%1"); n != std::string::npos)
        numbered.replace(n, 2, "1");
      Found.push_back({*section, numbered, file});
    }
  }
};

// Section and key (normalised) to the languages that give the text, from the language files.
using TLanguageTexts = std::map<std::pair<std::string, std::string>, std::set<std::string>>;

TLanguageTexts ReadLanguageFiles(const fs::path& folder) {
  TLanguageTexts texts;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".xml")
      continue;
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(entry.path().c_str())) << entry.path();
    const pugi::xml_node root = document.child("LST_TRANSLATIONS");
    const std::string section = Normalized(root.attribute("lst_translations_name").value());
    for (const pugi::xml_node translation : root.children("TRANSLATION")) {
      const std::string ids = translation.attribute("translation_ids").value();
      auto& languages = texts[{section, Normalized(ids.size() > 3 ? ids.substr(3) : "")}];
      for (const pugi::xml_node value : translation.child("LST_VALUES").children("VALUE"))
        if (*value.attribute("value_string").value())
          languages.insert(value.attribute("value_language").value());
    }
  }
  return texts;
}

TEST(SampleLanguageKeys, EveryTextTheProgramLooksUpIsInEveryLanguage) {
  const TLanguageTexts texts = ReadLanguageFiles(OVRA_SAMPLE_LANGUAGE_DIR);
  std::set<std::string> sections;
  for (const auto& [sectionAndKey, languages] : texts)
    sections.insert(sectionAndKey.first);
  const std::vector<TLookUp> lookUps = TProgramTexts(OVRA_SOURCE_DIR, sections)
                                           .Find({"common", "field", "shellcore", "shell", "pages", "updates"});
  // The reader still understands how the program writes its texts.
  ASSERT_GT(lookUps.size(), 300u);
  ASSERT_TRUE(std::any_of(lookUps.begin(), lookUps.end(), [](const TLookUp& l) {
    return l.Section == "Procedures" && l.Key == "AskExportProject" && l.File == "shell/top/Main.cpp";
  }));

  testsupport::TTempDir program;
  TUiTextHandler handler(program.Path().string());
  handler.LoadLanguages(OVRA_SAMPLE_LANGUAGE_DIR);
  ASSERT_EQ(handler.GetLanguages().size(), 3u);
  for (const std::string& language : handler.GetLanguages()) {
    const std::string id = language.substr(0, language.find('='));
    std::set<std::string> missing;
    for (const TLookUp& lookUp : lookUps) {
      const auto found = texts.find({Normalized(lookUp.Section), Normalized(lookUp.Key)});
      if (found == texts.end() || !found->second.count(id))
        missing.insert(lookUp.Section + " / " + lookUp.Key + " (" + lookUp.File + ")");
    }
    std::string list;
    for (const std::string& text : missing)
      list += "\n  " + text;
    EXPECT_TRUE(missing.empty()) << id << " lacks " << missing.size() << " texts:" << list;
  }
}

} // namespace
