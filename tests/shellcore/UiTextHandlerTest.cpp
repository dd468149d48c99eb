/*
 * Tests TUiTextHandler, which reads a language list and translated texts from the XML files of a
 * language folder and answers GetText by section and key in the chosen language. Helpers build
 * those files as strings: ValueElements makes VALUE elements, Translation wraps them under a
 * translation_ids attribute, TranslationFile puts translations under a named LST_TRANSLATIONS
 * root, and LanguageList writes the IDS_LANGUAGE_NAME entry of the Common section. The fixture
 * writes files into a temporary folder. LoadLanguages runs before SetLanguage picks a language,
 * and a text without an entry comes back as the default passed to GetText.
 */
#include "shellcore/UiTextHandler.h"

#include "tests/support/TempDir.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

namespace {

using TValues = std::vector<std::pair<std::string, std::string>>; // language, text

// Language and text go into the attributes unescaped, so an empty language or text gives an
// attribute with an empty value, which several tests use.
std::string ValueElements(const TValues& values) {
  std::string xml;
  for (const auto& [language, text] : values)
    xml += "<VALUE value_language=\"" + language + "\" value_string=\"" + text + "\"/>";
  return xml;
}

std::string Translation(const std::string& ids, const TValues& values) {
  return "<TRANSLATION translation_ids=\"" + ids + "\"><LST_VALUES>" + ValueElements(values) +
         "</LST_VALUES></TRANSLATION>";
}

std::string TranslationFile(const std::string& section, const std::string& translations) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LST_TRANSLATIONS lst_translations_name=\"" + section +
         "\">" + translations + "</LST_TRANSLATIONS>";
}

std::string LanguageList(const TValues& languages) {
  return TranslationFile("Common", Translation("IDS_LANGUAGE_NAME", languages));
}

// The list used by most tests. The non-ASCII name is split into two literals so that the hex
// escape ends before "ais", whose "a" would otherwise be read as one more hex digit.
const TValues ThreeLanguages{{"en-EN", "English"}, {"fr-FR", "Fran\xC3\xA7" "ais"}, {"it-IT", "Italiano"}};

// Each test gets a fresh temporary folder with a program folder and a language folder. The handler
// is built knowing only the program folder; the language folder reaches it through LoadLanguages.
class UiTextHandlerTest : public testing::Test {
protected:
  TTempDir Temp;
  // Members initialise in declaration order: both folder paths come from Temp, which is declared
  // first, and Handler is last because it reads ProgramDir.
  fs::path ProgramDir = Temp.Path() / "program";
  fs::path LanguageDir = Temp.Path() / "lang";
  TUiTextHandler Handler{ProgramDir.string()};

  // The program folder gets no Language subfolder unless a test writes one, because such a folder
  // takes precedence over the one passed to LoadLanguages.
  UiTextHandlerTest() { fs::create_directories(ProgramDir); }

  void Write(const std::string& name, const std::string& xml) { WriteFileBytes(LanguageDir / name, xml); }

  // A language folder with the three languages and the given text files; language chosen.
  void Load(const std::vector<std::pair<std::string, std::string>>& files, const std::string& language) {
    Write("common.xml", LanguageList(ThreeLanguages));
    for (const auto& [name, xml] : files)
      Write(name, xml);
    Handler.LoadLanguages(LanguageDir.string());
    // Passing false keeps the language-changed handler from running; only tests that check
    // notification pass true.
    Handler.SetLanguage(language, false);
  }
};

} // namespace

// Each entry reads "id=name" in the order of the VALUE elements, and GetLanguageDir reports the
// folder actually read.
TEST_F(UiTextHandlerTest, LanguageListComesFromCommonXmlInItsOrder) {
  Write("common.xml", LanguageList(ThreeLanguages));
  Handler.LoadLanguages(LanguageDir.string());
  EXPECT_EQ(Handler.GetLanguageDir(), LanguageDir.string());
  EXPECT_EQ(Handler.GetLanguages(),
            (std::vector<std::string>{"en-EN=English", "fr-FR=Fran\xC3\xA7" "ais", "it-IT=Italiano"}));
}

// Only the IDS_LANGUAGE_NAME entry is the list, not the first entry. Values with an empty language
// or an empty name are skipped. The VALUE without attributes ends the list, so fr-FR after it is
// lost and en-EN alone remains.
TEST_F(UiTextHandlerTest, LanguageListSkipsEmptyEntriesAndEndsAtAValueWithoutAttributes) {
  Write("common.xml", TranslationFile("Common", "<TRANSLATION translation_ids=\"IDS_OTHER\"><LST_VALUES>" +
                                                    ValueElements({{"xx-XX", "Wrong list"}}) +
                                                    "</LST_VALUES></TRANSLATION>"
                                                    "<TRANSLATION translation_ids=\"IDS_LANGUAGE_NAME\"><LST_VALUES>" +
                                                    ValueElements({{"en-EN", "English"}, {"", "Nameless"}, {"de-DE", ""}}) +
                                                    "<VALUE value_language=\"it-IT\"/>" +
                                                    ValueElements({{"fr-FR", "Fran\xC3\xA7" "ais"}}) +
                                                    "</LST_VALUES></TRANSLATION>"));
  Handler.LoadLanguages(LanguageDir.string());
  EXPECT_EQ(Handler.GetLanguages(), std::vector<std::string>{"en-EN=English"});
}

// A Language folder inside the program folder replaces the configured folder entirely. Its single
// German entry is the list, and the configured three languages are not read.
TEST_F(UiTextHandlerTest, LanguageFolderBesideTheProgramWinsOverTheConfiguredOne) {
  Write("common.xml", LanguageList(ThreeLanguages));
  WriteFileBytes(ProgramDir / "Language" / "common.xml", LanguageList({{"de-DE", "Deutsch"}}));
  Handler.LoadLanguages(LanguageDir.string());
  EXPECT_EQ(Handler.GetLanguageDir(), (ProgramDir / "Language").string());
  EXPECT_EQ(Handler.GetLanguages(), std::vector<std::string>{"de-DE=Deutsch"});
}

// Without common.xml there is no list. The id stays empty, and GetText returns the given default
// even though Menu.xml has a matching entry. The help suffix is "eng", and SetLanguage with true
// never calls the handler.
TEST_F(UiTextHandlerTest, WithoutCommonXmlEverythingStaysEnglishAndNoFormIsTold) {
  Write("Menu.xml", TranslationFile("Menu", Translation("IDS_OK", {{"en-EN", "Fine"}})));
  int notified = 0;
  Handler.SetLanguageChangedHandler([&] { ++notified; });
  Handler.LoadLanguages(LanguageDir.string());
  Handler.SetLanguage("en-EN", true);
  EXPECT_TRUE(Handler.GetLanguages().empty());
  EXPECT_EQ(Handler.GetLanguageId(), "");
  EXPECT_EQ(Handler.GetText("Menu", "Ok", "OK"), "OK");
  EXPECT_EQ(Handler.GetHelpLanguageSuffix(), "eng");
  EXPECT_EQ(notified, 0);
}

// Exact matches ignore case, so "FR-be" picks fr-BE. "fr-CA" has no exact match and takes the
// first id with the same "fr" prefix, fr-FR. Numbers such as "1040" and "2060" are taken as locale
// numbers first. The table expects unmatched ids with a region, "de-DE" and "FR-CA", to give
// en-EN, while "it", "", "99999" and "-" give nl. So "FR-CA" never reaches fr-FR by prefix.
TEST_F(UiTextHandlerTest, SetLanguageChoosesExactIdThenSamePrefixThenTheFirst) {
  Write("common.xml", LanguageList({{"en-EN", "English"}, {"fr-FR", "Fran\xC3\xA7" "ais"}, {"fr-BE", "Belge"},
                                    {"it-IT", "Italiano"}, {"nl", "Nederlands"}}));
  Handler.LoadLanguages(LanguageDir.string());
  struct {
    const char* wanted;
    const char* chosen;
  } cases[] = {
      {"fr-BE", "fr-BE"}, {"FR-be", "fr-BE"}, {"fr-CA", "fr-FR"}, {"it-CH", "it-IT"}, {"1040", "it-IT"},
      {"2060", "fr-BE"},  {"de-DE", "en-EN"}, {"it", "nl"},       {"", "nl"},         {"99999", "nl"},
      {"FR-CA", "en-EN"}, {"-", "nl"},
  };
  for (const auto& c : cases) {
    Handler.SetLanguage(c.wanted, false);
    EXPECT_EQ(Handler.GetLanguageId(), c.chosen) << c.wanted;
  }
}

// The handler runs only when true is passed and a list is loaded. By then GetLanguageId already
// gives the new id, so seen holds it-IT and en-EN but not fr-FR.
TEST_F(UiTextHandlerTest, SetLanguageTellsTheFormsOnlyWhenAskedAndLoaded) {
  Write("common.xml", LanguageList(ThreeLanguages));
  Handler.LoadLanguages(LanguageDir.string());
  std::vector<std::string> seen;
  Handler.SetLanguageChangedHandler([&] { seen.push_back(Handler.GetLanguageId()); });
  Handler.SetLanguage("it-IT", true);
  Handler.SetLanguage("fr-FR", false);
  Handler.SetLanguage("en-EN", true);
  EXPECT_EQ(seen, (std::vector<std::string>{"it-IT", "en-EN"}));
}

// Sections and keys are compared without blanks, ".", "_" and "-" and regardless of case, so
// "main._MENU-" matches both "Main menu" and "MAIN-MENU". IDS_SOFTWARE_CFG_BUTTON loses its first
// three characters and then matches "SoftwareCfgButton". An unknown key or section gives the
// default.
TEST_F(UiTextHandlerTest, LookUpIgnoresCaseBlanksDotsUnderscoresAndHyphens) {
  Load({{"menu.xml", TranslationFile("main._MENU-", Translation("IDS_SOFTWARE_CFG_BUTTON",
                                                                 {{"en-EN", "Software"}, {"it-IT", "Programma"}}))}},
       "it-IT");
  EXPECT_EQ(Handler.GetText("Main menu", "SoftwareCfgButton", "Software configuration"), "Programma");
  EXPECT_EQ(Handler.GetText("MAIN-MENU", "software_cfg.button", "x"), "Programma");
  EXPECT_EQ(Handler.GetText("Main menu", "SystemCfgButton", "System configuration"), "System configuration");
  EXPECT_EQ(Handler.GetText("Other", "SoftwareCfgButton", "Software configuration"), "Software configuration");
}

// Traced for fr-FR: a French value is used even when it is not first (FirstIt), and of two French
// values the first wins (Twice). With no French value, the first value serves (OnlyEn). An empty
// French value gives the default rather than English, text before the VALUE elements makes the
// entry give the default, and a trailing VALUE without a language does not stop the first value
// from serving.
TEST_F(UiTextHandlerTest, FirstValueIsTheTextOfLanguagesWithoutTheirOwn) {
  std::string file = TranslationFile(
      "Texts", Translation("IDS_BOTH", {{"en-EN", "Both EN"}, {"fr-FR", "Both FR"}}) +
                   Translation("IDS_ONLY_EN", {{"en-EN", "Only EN"}}) +
                   Translation("IDS_FIRST_IT", {{"it-IT", "First IT"}, {"fr-FR", "Second FR"}}) +
                   Translation("IDS_TWICE", {{"en-EN", "EN"}, {"fr-FR", "FR one"}, {"fr-FR", "FR two"}}) +
                   Translation("IDS_EMPTY", {{"en-EN", "EN"}, {"fr-FR", ""}}) +
                   "<TRANSLATION translation_ids=\"IDS_TEXT_FIRST\"><LST_VALUES>text" +
                   ValueElements({{"en-EN", "EN"}}) + "</LST_VALUES></TRANSLATION>" +
                   "<TRANSLATION translation_ids=\"IDS_NO_LANGUAGE\"><LST_VALUES>" + ValueElements({{"en-EN", "EN"}}) +
                   "<VALUE value_string=\"nobody's\"/></LST_VALUES></TRANSLATION>");
  Load({{"texts.xml", file}}, "fr-FR");
  EXPECT_EQ(Handler.GetText("Texts", "Both", "-"), "Both FR");
  EXPECT_EQ(Handler.GetText("Texts", "OnlyEn", "-"), "Only EN");
  EXPECT_EQ(Handler.GetText("Texts", "FirstIt", "-"), "Second FR");
  EXPECT_EQ(Handler.GetText("Texts", "Twice", "-"), "FR one");
  EXPECT_EQ(Handler.GetText("Texts", "Empty", "default"), "default");
  EXPECT_EQ(Handler.GetText("Texts", "TextFirst", "default"), "default");
  EXPECT_EQ(Handler.GetText("Texts", "NoLanguage", "-"), "EN");
}

// The first three characters of the id are dropped whatever they are: "ID_0x4109" keeps "0x4109".
// The accented id shows they are counted as characters, not bytes. "AB", shorter than three,
// leaves an empty key that "" matches. Texts are unescaped for \n and a doubled backslash, while
// \t stays as written.
TEST_F(UiTextHandlerTest, KeyDropsThreeCharactersAndUnderscoresAndTextsAreUnescaped) {
  Load({{"t.xml", TranslationFile("T", Translation("IDS_TWO_LINES", {{"en-EN", "one\\ntwo"}}) +
                                           Translation("ID_0x4109", {{"en-EN", "tab\\tback\\\\slash"}}) +
                                           Translation("\xC3\xA9\xC3\xA9\xC3\xA9KEY", {{"en-EN", "accented"}}) +
                                           Translation("AB", {{"en-EN", "short"}}))}},
       "en-EN");
  EXPECT_EQ(Handler.GetText("T", "TwoLines", "-"), "one\ntwo");
  EXPECT_EQ(Handler.GetText("T", "0x4109", "-"), "tab\\tback\\slash");
  EXPECT_EQ(Handler.GetText("T", "key", "-"), "accented");
  EXPECT_EQ(Handler.GetText("T", "", "-"), "short");
}

// The test expects b.XML's entries to override a.xml's for the same section, where "S" and "s"
// count as the same. Within a file the last entry wins, so "from b again" is returned, and a key
// found only in a.xml survives.
TEST_F(UiTextHandlerTest, LaterFileWinsForTheSameSectionAndKey) {
  Load({{"a.xml", TranslationFile("S", Translation("IDS_KEY", {{"en-EN", "from a"}}) +
                                           Translation("IDS_ONLY_A", {{"en-EN", "only a"}}))},
        {"b.XML", TranslationFile("s", Translation("IDS_KEY", {{"en-EN", "from b"}}) +
                                           Translation("IDS_KEY", {{"en-EN", "from b again"}}))}},
       "en-EN");
  EXPECT_EQ(Handler.GetText("S", "Key", "-"), "from b again");
  EXPECT_EQ(Handler.GetText("S", "OnlyA", "-"), "only a");
}

// Each broken file is dropped whole, even the truncated one that starts with a valid entry. The
// language list from common.xml is unaffected. A root other than LST_TRANSLATIONS is not read. A
// section name with invalid bytes is still loaded and matched as written. A .txt file is ignored
// though its content is valid.
TEST_F(UiTextHandlerTest, BrokenFilesAreSkippedAndTheOthersLoaded) {
  std::string good = Translation("IDS_FIRST", {{"en-EN", "first"}});
  Load({{"1-truncated.xml", TranslationFile("Broken", good + Translation("IDS_SECOND", {{"en-EN", "second"}}))
                                .substr(0, 200)},
        {"2-binary.xml", std::string("\x00\xFF\xFE<\x01garbage", 12)},
        {"3-other-root.xml", "<OTHER lst_translations_name=\"Other\">" + good + "</OTHER>"},
        {"4-no-section.xml", "<LST_TRANSLATIONS>" + good + "</LST_TRANSLATIONS>"},
        {"5-invalid-utf8.xml", TranslationFile("Bad\xFF\xFE", good)},
        {"6-good.xml", TranslationFile("Good", good)},
        {"7-not-xml.txt", TranslationFile("Text", good)}},
       "en-EN");
  EXPECT_EQ(Handler.GetLanguageId(), "en-EN");
  EXPECT_EQ(Handler.GetText("Broken", "First", "-"), "-");
  EXPECT_EQ(Handler.GetText("Other", "First", "-"), "-");
  EXPECT_EQ(Handler.GetText("Bad\xFF\xFE", "First", "-"), "first");
  EXPECT_EQ(Handler.GetText("Good", "First", "-"), "first");
  EXPECT_EQ(Handler.GetText("Text", "First", "-"), "-");
}

// A TRANSLATION without translation_ids, or one whose VALUE for the chosen it-IT has no
// value_string, stops reading of that file. Earlier entries stay, but the faulty entry and all
// later ones are lost. The two files fail independently.
TEST_F(UiTextHandlerTest, MissingIdOrChosenTextEndsTheFileButKeepsWhatCameBefore) {
  Load({{"ids.xml", TranslationFile("Ids", Translation("IDS_BEFORE", {{"en-EN", "before"}}) +
                                               "<TRANSLATION><LST_VALUES>" + ValueElements({{"en-EN", "x"}}) +
                                               "</LST_VALUES></TRANSLATION>" +
                                               Translation("IDS_AFTER", {{"en-EN", "after"}}))},
        {"values.xml", TranslationFile("Values", Translation("IDS_BEFORE", {{"en-EN", "before"}}) +
                                                     "<TRANSLATION translation_ids=\"IDS_BROKEN\"><LST_VALUES>" +
                                                     ValueElements({{"en-EN", "x"}}) +
                                                     "<VALUE value_language=\"it-IT\"/></LST_VALUES></TRANSLATION>" +
                                                     Translation("IDS_AFTER", {{"en-EN", "after"}}))}},
       "it-IT");
  EXPECT_EQ(Handler.GetText("Ids", "Before", "-"), "before");
  EXPECT_EQ(Handler.GetText("Ids", "After", "-"), "-");
  EXPECT_EQ(Handler.GetText("Values", "Before", "-"), "before");
  EXPECT_EQ(Handler.GetText("Values", "Broken", "-"), "-");
  EXPECT_EQ(Handler.GetText("Values", "After", "-"), "-");
}

// Only files directly in the folder whose extension is ".xml" in any case are read. A folder named
// folder.xml and files in subfolders are passed over.
TEST_F(UiTextHandlerTest, OnlyXmlFilesOfTheFolderAreRead) {
  fs::create_directories(LanguageDir / "folder.xml");
  Load({{"upper.XML", TranslationFile("Upper", Translation("IDS_KEY", {{"en-EN", "upper"}}))},
        {"sub/inner.xml", TranslationFile("Inner", Translation("IDS_KEY", {{"en-EN", "inner"}}))}},
       "en-EN");
  EXPECT_EQ(Handler.GetText("Upper", "Key", "-"), "upper");
  EXPECT_EQ(Handler.GetText("Inner", "Key", "-"), "-");
}

// A language change resolves every entry again: A turns English, and B, which has only an Italian
// value, keeps it as its first value.
TEST_F(UiTextHandlerTest, ChangingLanguageReplacesEveryText) {
  Load({{"t.xml", TranslationFile("T", Translation("IDS_A", {{"en-EN", "A en"}, {"it-IT", "A it"}}) +
                                           Translation("IDS_B", {{"it-IT", "B it"}}))}},
       "it-IT");
  EXPECT_EQ(Handler.GetText("T", "B", "-"), "B it");
  Handler.SetLanguage("en-EN", false);
  EXPECT_EQ(Handler.GetText("T", "A", "-"), "A en");
  EXPECT_EQ(Handler.GetText("T", "B", "-"), "B it"); // the first value serves every language
}

// The suffix depends on the exact chosen id, so ASSERT_EQ first makes sure each id was really
// selected. Both English ids give "eng", while the bare "it" also gives "eng".
TEST_F(UiTextHandlerTest, HelpSuffixFollowsTheCurrentLanguageExactly) {
  Write("common.xml", LanguageList({{"en-EN", "English"}, {"en-GB", "British"}, {"fr-BE", "Belge"},
                                    {"de-DE", "Deutsch"}, {"it", "Italiano"}}));
  Handler.LoadLanguages(LanguageDir.string());
  struct {
    const char* language;
    const char* suffix;
  } cases[] = {{"en-EN", "eng"}, {"en-GB", "eng"}, {"fr-BE", "frb"}, {"de-DE", "deu"}, {"it", "eng"}};
  for (const auto& c : cases) {
    Handler.SetLanguage(c.language, false);
    ASSERT_EQ(Handler.GetLanguageId(), c.language);
    EXPECT_EQ(Handler.GetHelpLanguageSuffix(), c.suffix) << c.language;
  }
}

// A program folder that does not exist causes no failure, and with no languages loaded the id is
// empty and every lookup returns its default.
TEST(UiTextHandler, BeforeAnyLanguageEveryLookUpIsEnglish) {
  TUiTextHandler handler("/nonexistent");
  EXPECT_EQ(handler.GetText("Main menu", "SoftwareCfgButton", "Software configuration"), "Software configuration");
  EXPECT_EQ(handler.GetLanguageId(), "");
}

// Only a doubled backslash and backslash-n are escapes, read from left to right. So two
// backslashes followed by n give one backslash and a plain n, because the pair is consumed first.
// A lone trailing backslash and unknown escapes such as \t or \N stay as written.
TEST(UiTextHandler, UnescapeTextReplacesOnlyDoubleBackslashAndNewLine) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\nb", "a\nb"}, {"a\\\\b", "a\\b"}, {"\\t", "\\t"},   {"end\\", "end\\"},
      {"\\\\n", "\\n"},  {"\\\\\\n", "\\\n"}, {"\\N", "\\N"}, {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnescapeText(c.in), c.out) << c.in;
}

// Runs on the shipped sample folder; the program folder is empty, so that folder is used. "fr-CA"
// falls to fr-FR by prefix, "1040" resolves to it-IT, and "en-US" to en-EN. Texts keep their %s
// placeholders, get their \n unescaped, and a model name may join several variants with "|".
TEST(UiTextHandler, SampleLanguageFilesGiveTheirTranslations) {
  TTempDir program;
  TUiTextHandler handler(program.Path().string());
  handler.LoadLanguages(OVRA_SAMPLE_LANGUAGE_DIR);
  EXPECT_EQ(handler.GetLanguages(),
            (std::vector<std::string>{"en-EN=English", "fr-FR=Fran\xC3\xA7" "ais", "it-IT=Italiano"}));
  handler.SetLanguage("fr-CA", false);
  EXPECT_EQ(handler.GetLanguageId(), "fr-FR");
  EXPECT_EQ(handler.GetText("Main menu", "SoftwareCfgButton", "Software configuration"), "Configuration du logiciel");
  EXPECT_EQ(handler.GetText("Procedures", "AskSaveProject", "-"), "Voulez-vous enregistrer le projet dans\n%s ?");
  EXPECT_EQ(handler.GetHelpLanguageSuffix(), "fra");
  handler.SetLanguage("1040", false);
  EXPECT_EQ(handler.GetText("Model names", "0x4109", ""), "Adattatore sganciatore");
  EXPECT_EQ(handler.GetText("Model names", "0x4001", ""), "Interfaccia di comunicazione|Interfaccia di campo");
  handler.SetLanguage("en-US", false);
  EXPECT_EQ(handler.GetLanguageId(), "en-EN");
  EXPECT_EQ(handler.GetText("Common", "MeasureNotAvailable", "-"), "n/a");
}

// Each text of the sample files is given in every language of the list, so that switching the
// language never leaves a page half in English; a model name in as many variants ("|": one per
// maker) as in English.
TEST(UiTextHandler, SampleLanguageFilesAreComplete) {
  TTempDir program;
  TUiTextHandler handler(program.Path().string());
  handler.LoadLanguages(OVRA_SAMPLE_LANGUAGE_DIR);
  // At least two languages are required, so the per-language checks below compare more than
  // English with itself.
  ASSERT_GE(handler.GetLanguages().size(), 2u);
  // Every entry of the folder is parsed, not only .xml files, so any file there that is not XML
  // fails this test.
  for (const auto& file : fs::directory_iterator(OVRA_SAMPLE_LANGUAGE_DIR)) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(file.path().c_str())) << file.path();
    for (const pugi::xml_node translation : document.child("LST_TRANSLATIONS").children("TRANSLATION")) {
      const std::string ids = translation.attribute("translation_ids").value();
      // Counts the "|" separators in one language's text. With pugixml, a missing VALUE gives an
      // empty string and so a count of 0.
      const auto variants = [&](const std::string& id) {
        const std::string text = translation.child("LST_VALUES")
                                     .find_child_by_attribute("VALUE", "value_language", id.c_str())
                                     .attribute("value_string")
                                     .value();
        return std::count(text.begin(), text.end(), '|');
      };
      for (const std::string& language : handler.GetLanguages()) {
        const std::string id = language.substr(0, language.find('='));
        const pugi::xml_node value =
            translation.child("LST_VALUES").find_child_by_attribute("VALUE", "value_language", id.c_str());
        // Each listed language needs its own VALUE carrying value_string, though the string itself
        // may be empty.
        EXPECT_TRUE(value && value.attribute("value_string")) << file.path().filename() << " " << ids << " " << id;
        // Only ModelNames.xml must match English in its number of "|"-separated variants.
        if (file.path().filename() == "ModelNames.xml") {
          EXPECT_EQ(variants(id), variants("en-EN")) << ids << " " << id;
        }
      }
    }
  }
}
