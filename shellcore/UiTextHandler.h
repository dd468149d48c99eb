#pragma once
// The user-interface texts: every text the user sees is written in English in the code with
// a section and a key, and looked up here in the language the user chose. The languages and
// their texts come from the XML files of the language folder, which are outside input: a
// broken file loses only its own entries and no error ever leaves the handler.
//
// Used on the main thread only; look-ups read only memory.
#include "common/AsciiCase.h"
#include "common/ProcessWide.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TUiTextHandler {
public:
  // programDir: the folder whose "Language" sub-folder, when present, is the language
  // folder; empty: the folder of the running program.
  explicit TUiTextHandler(std::string programDir = {});

  // Chooses the language folder ("Language" in the program folder when it exists, else
  // folder) and reads the language list from its "common.xml".
  void LoadLanguages(const std::string& folder);
  // Selects and loads the language of that id (a locale name, or a locale number as text):
  // the listed id equal to it without regard to case, else the first whose part before "-"
  // equals its part before "-", else the first listed. Nothing changes the texts when the
  // list is empty; afterwards every look-up gives the English text.
  void SetLanguage(const std::string& languageId, bool notify);
  // The translation of section and key (blanks, ".", "_" and "-" removed, case ignored), or
  // the English text when there is none.
  std::string GetText(std::string_view section, std::string_view key, std::string_view english) const;
  // Tells every form that the language changed, through the handler set below.
  void NotifyForms() const;
  // The main window installs the delivery of the language change to its forms here.
  void SetLanguageChangedHandler(std::function<void()> handler) { LanguageChangedHandler = std::move(handler); }
  // Three-letter suffix of the current language's help file; "eng" for unlisted languages.
  std::string GetHelpLanguageSuffix() const;

  // Entries "id=name" in the order of the language list.
  const std::vector<std::string>& GetLanguages() const { return Languages; }
  // Empty until a language has been loaded.
  const std::string& GetLanguageId() const { return LanguageId; }
  const std::string& GetLanguageDir() const { return LanguageDir; }

private:
  using TSection = std::map<std::string, std::string, TAsciiCaseLess>;
  using TTexts = std::map<std::string, TSection, TAsciiCaseLess>;

  std::optional<TTexts> Texts; // none until a language has been loaded
  std::vector<std::string> Languages;
  std::string LanguageId;
  std::string LanguageDir;
  std::string ProgramDir;
  std::function<void()> LanguageChangedHandler;

  const std::string* FindLanguage(const std::string& languageId) const;
  void LoadTexts(const std::string& languageId);
  void LoadTextFile(const std::string& path, const std::string& languageId);
};

// The user's default locale name (at most 85 characters), from the environment's locale.
std::string DefaultLanguageId();

// "\\" becomes one backslash and "\n" a line feed; every other character, a backslash before
// any other character included, is copied unchanged.
std::string UnescapeText(std::string_view text);

// The process-wide text handler, installed by the program entry (tests install their own).
inline TUiTextHandler& UiTextHandler() { return TProcessWide<TUiTextHandler>::Get(); }
