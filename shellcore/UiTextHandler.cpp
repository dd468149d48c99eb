#include "shellcore/UiTextHandler.h"

#include "common/RegularExpression.h"
#include "common/Unicode.h"
#include "platform/KnownFolders.h"
#include "shellcore/LocaleNames.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr char LanguageListFile[] = "common.xml";
constexpr char LanguageListId[] = "IDS_LANGUAGE_NAME";
constexpr size_t MaxLocaleNameLength = 85;

// The characters that section and key names may differ in: blank, ".", "_" and "-". The
// pattern runs on bytes: these are ASCII and never occur inside a UTF-8 sequence, so text
// that is not valid UTF-8 is handled too. Compiled once for the whole run.
std::string RemoveSeparators(std::string_view text) {
  static const TRegularExpression separators("[ ._-]");
  return separators.ReplaceAll(text, "");
}

// A "translation_ids" without its first three characters ("IDS") and its underscores.
std::string TranslationKey(std::string_view ids) {
  std::string key(ids.substr(Utf8Prefix(ids, 3).size()));
  key.erase(std::remove(key.begin(), key.end(), '_'), key.end());
  return key;
}

// The part before the first "-"; empty when there is no "-".
std::string_view PrefixBeforeHyphen(std::string_view id) {
  size_t hyphen = id.find('-');
  return hyphen == std::string_view::npos ? std::string_view() : id.substr(0, hyphen);
}

std::string_view IdOfEntry(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool IsDecimalNumber(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsValue(pugi::xml_node node) {
  return node.type() == pugi::node_element && std::string_view(node.name()) == "VALUE";
}

bool IsOfLanguage(pugi::xml_node value, const std::string& languageId) {
  pugi::xml_attribute language = value.attribute("value_language");
  return language && languageId == language.value();
}

bool HasXmlExtension(const fs::path& file) { return EqualsIgnoringAsciiCase(file.extension().string(), ".xml"); }

// The document element when the file is well-formed XML and that element is a translation
// list; a null node otherwise.
pugi::xml_node LoadTranslationList(pugi::xml_document& document, const std::string& path) {
  if (!document.load_file(path.c_str()))
    return {};
  pugi::xml_node root = document.document_element();
  return std::string_view(root.name()) == "LST_TRANSLATIONS" ? root : pugi::xml_node();
}

constexpr std::array<std::pair<const char*, const char*>, 12> HelpSuffixes{{
    {"en-EN", "eng"}, {"it-IT", "ita"}, {"fr-FR", "fra"}, {"fr-BE", "frb"}, {"nl-BE", "nlb"}, {"es-ES", "esp"},
    {"pl-PL", "pol"}, {"ru-RU", "rus"}, {"zh-CN", "chs"}, {"el-GR", "grc"}, {"pt-PT", "ptb"}, {"de-DE", "deu"},
}};

} // namespace

TUiTextHandler::TUiTextHandler(std::string programDir)
    : ProgramDir(programDir.empty() ? platform::ProgramDir() : std::move(programDir)) {}

void TUiTextHandler::LoadLanguages(const std::string& folder) {
  Languages.clear();
  std::error_code ec;
  fs::path own = fs::path(ProgramDir) / "Language";
  LanguageDir = !ProgramDir.empty() && fs::is_directory(own, ec) ? own.string() : folder;
  try {
    pugi::xml_document document;
    pugi::xml_node root = LoadTranslationList(document, (fs::path(LanguageDir) / LanguageListFile).string());
    pugi::xml_node values =
        root.find_child_by_attribute("TRANSLATION", "translation_ids", LanguageListId).child("LST_VALUES");
    for (pugi::xml_node value : values.children("VALUE")) {
      pugi::xml_attribute id = value.attribute("value_language");
      pugi::xml_attribute name = value.attribute("value_string");
      if (!id || !name)
        break;
      if (*id.value() && *name.value())
        Languages.push_back(std::string(id.value()) + "=" + name.value());
    }
  } catch (const std::exception&) {
    // The entries read so far stay.
  }
}

const std::string* TUiTextHandler::FindLanguage(const std::string& languageId) const {
  for (const std::string& entry : Languages)
    if (EqualsIgnoringAsciiCase(IdOfEntry(entry), languageId))
      return &entry;
  std::string_view prefix = PrefixBeforeHyphen(languageId);
  for (const std::string& entry : Languages)
    if (PrefixBeforeHyphen(IdOfEntry(entry)) == prefix)
      return &entry;
  return Languages.empty() ? nullptr : &Languages.front();
}

void TUiTextHandler::SetLanguage(const std::string& languageId, bool notify) {
  Texts.reset();
  LanguageId.clear();
  std::string wanted = languageId;
  if (IsDecimalNumber(languageId)) {
    uint32_t lcid = 0;
    auto [end, error] = std::from_chars(languageId.data(), languageId.data() + languageId.size(), lcid);
    wanted = error == std::errc() ? LocaleNameOfLcid(lcid) : std::string();
  }
  try {
    const std::string* entry = FindLanguage(wanted);
    if (!entry)
      return;
    std::string id(IdOfEntry(*entry));
    LoadTexts(id);
    LanguageId = id;
    if (notify)
      NotifyForms();
  } catch (const std::exception&) {
    // The program goes on in whatever state the loading reached.
  }
}

void TUiTextHandler::LoadTexts(const std::string& languageId) {
  Texts.emplace();
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(LanguageDir, ec)) {
    std::error_code typeError;
    if (entry.is_regular_file(typeError) && HasXmlExtension(entry.path()))
      files.push_back(entry.path());
  }
  // A later file wins over an earlier one: the name order makes that the same on every run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    try {
      LoadTextFile(file.string(), languageId);
    } catch (const std::exception&) {
      // What the file gave before the error stays; the next file is read.
    }
  }
}

void TUiTextHandler::LoadTextFile(const std::string& path, const std::string& languageId) {
  pugi::xml_document document;
  pugi::xml_node root = LoadTranslationList(document, path);
  pugi::xml_attribute sectionName = root.attribute("lst_translations_name");
  if (!sectionName)
    return;
  TSection& section = (*Texts)[RemoveSeparators(sectionName.value())];
  for (pugi::xml_node translation : root.children("TRANSLATION")) {
    pugi::xml_attribute ids = translation.attribute("translation_ids");
    if (!ids)
      return;
    // The first child, when it is a VALUE, is the text of every language that has none of
    // its own; the first later VALUE of the language replaces it.
    std::optional<std::string> text;
    bool atFirst = true;
    for (pugi::xml_node child : translation.child("LST_VALUES").children()) {
      if (IsValue(child) && (atFirst || IsOfLanguage(child, languageId))) {
        pugi::xml_attribute value = child.attribute("value_string");
        if (!value)
          return;
        text = value.value();
        if (!atFirst)
          break;
      }
      atFirst = false;
    }
    if (text && !text->empty())
      section[TranslationKey(ids.value())] = UnescapeText(*text);
  }
}

std::string TUiTextHandler::GetText(std::string_view section, std::string_view key, std::string_view english) const {
  if (!Texts)
    return std::string(english);
  auto foundSection = Texts->find(RemoveSeparators(section));
  if (foundSection == Texts->end())
    return std::string(english);
  auto found = foundSection->second.find(RemoveSeparators(key));
  return found == foundSection->second.end() ? std::string(english) : found->second;
}

void TUiTextHandler::NotifyForms() const {
  if (LanguageChangedHandler)
    LanguageChangedHandler();
}

std::string TUiTextHandler::GetHelpLanguageSuffix() const {
  for (const auto& [id, suffix] : HelpSuffixes)
    if (LanguageId == id)
      return suffix;
  return "eng";
}

std::string DefaultLanguageId() {
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = std::getenv(variable);
    if (locale && *locale)
      break;
  }
  return LanguageIdOfPosixLocale(locale ? locale : "").substr(0, MaxLocaleNameLength);
}

std::string UnescapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == 'n')) {
      out += text[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}
