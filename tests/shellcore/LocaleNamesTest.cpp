/*
 * Checks how locale numbers and POSIX locale strings become language ids such as "it-IT", and how
 * DefaultLanguageId picks one from the environment. TLocaleEnvironment saves LC_ALL, LC_MESSAGES
 * and LANG when constructed and restores or unsets each one when destroyed. This lets a test
 * change them freely through Set without leaking into later tests.
 */
#include "shellcore/LocaleNames.h"
#include "shellcore/UiTextHandler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

// Numbers that are not in the table, zero included, give an empty name.
TEST(LocaleNames, LocaleNumbersOfTheShippedLanguagesHaveNames) {
  EXPECT_EQ(LocaleNameOfLcid(1040), "it-IT");
  EXPECT_EQ(LocaleNameOfLcid(1036), "fr-FR");
  EXPECT_EQ(LocaleNameOfLcid(2060), "fr-BE");
  EXPECT_EQ(LocaleNameOfLcid(1033), "en-US");
  EXPECT_EQ(LocaleNameOfLcid(0), "");
  EXPECT_EQ(LocaleNameOfLcid(99999), "");
}

// The part after "." and the part after "@" are dropped, and "_" becomes "-". The C and POSIX
// locales, their variants and the empty string all give "en-US".
TEST(LocaleNames, PosixLocalesBecomeLocaleNames) {
  struct {
    const char* posix;
    const char* id;
  } cases[] = {
      {"it_IT.UTF-8", "it-IT"}, {"fr_BE@euro", "fr-BE"}, {"de_DE.ISO-8859-1@euro", "de-DE"}, {"nl", "nl"},
      {"C", "en-US"},           {"POSIX", "en-US"},     {"C.UTF-8", "en-US"},                {"", "en-US"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LanguageIdOfPosixLocale(c.posix), c.id) << c.posix;
}

namespace {
// Sets the locale variables for one test and puts them back afterwards.
class TLocaleEnvironment {
public:
  // Only variables that are set get saved; an empty slot makes the destructor unset that variable.
  TLocaleEnvironment() {
    for (int i = 0; i < 3; ++i)
      if (const char* value = std::getenv(Names[i]))
        Saved[i] = value;
  }
  ~TLocaleEnvironment() {
    for (int i = 0; i < 3; ++i)
      Saved[i] ? setenv(Names[i], Saved[i]->c_str(), 1) : unsetenv(Names[i]);
  }
  void Set(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* values[] = {lcAll, lcMessages, lang};
    for (int i = 0; i < 3; ++i)
      values[i] ? setenv(Names[i], values[i], 1) : unsetenv(Names[i]);
  }

private:
  static constexpr const char* Names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> Saved[3];
};
} // namespace

// LC_ALL takes precedence over LC_MESSAGES, which takes precedence over LANG, and an empty LC_ALL
// with nothing else set gives "en-US". The test pins the id derived from a 200-character LANG to
// 85 characters.
TEST(LocaleNames, DefaultLanguageIdFollowsTheMessagesLocaleOfTheEnvironment) {
  TLocaleEnvironment environment;
  environment.Set(nullptr, nullptr, "it_IT.UTF-8");
  EXPECT_EQ(DefaultLanguageId(), "it-IT");
  environment.Set(nullptr, "fr_FR.UTF-8", "it_IT.UTF-8");
  EXPECT_EQ(DefaultLanguageId(), "fr-FR");
  environment.Set("de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8");
  EXPECT_EQ(DefaultLanguageId(), "de-DE");
  environment.Set("", nullptr, nullptr);
  EXPECT_EQ(DefaultLanguageId(), "en-US");
  environment.Set(nullptr, nullptr, std::string(200, 'x').c_str());
  EXPECT_EQ(DefaultLanguageId().size(), 85u);
}
