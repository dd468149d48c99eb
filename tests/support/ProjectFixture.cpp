/*
 * Builds a project for each test from a fixed catalogue text loaded in the constructor, with
 * helpers that add sets and modules and look up variables against it. LoadTranslations writes
 * English language files into the temporary folder and loads them into the text handler. The
 * communication variant points the log at the same folder unbuffered and stops the project's
 * variables loop before resetting the log.
 */
#include "tests/support/ProjectFixture.h"

#include "field/comm/CommLog.h"

#include <filesystem>
#include <stdexcept>

namespace testsupport {

namespace {

// Each row is type;model;name;objCode;selectable with the object code in hex; type 36 has two rows
// (5002 and 5012), and only the interface row has selectable -1.
const char Catalogue[] = "type;model;name;objCode;selectable\n"
                         "21;1;Interface;4001;-1\n"
                         "22;10;Inputs;4101;0\n"
                         "23;11;Breaker state;4102;0\n"
                         "30;19;Outputs;410A;0\n"
                         "31;20;Breaker command;410B;0\n"
                         "32;21;Contactor command;410C;0\n"
                         "33;22;Contactor;410D;0\n"
                         "34;23;Pulse counter;410E;0\n"
                         "35;30;Meter 1P;5001;0\n"
                         "36;31;Meter 3P;5002;0\n"
                         "36;39;Meter 3P second model;5012;0\n"
                         "37;24;Contacts;410F;0\n"
                         "44;32;Meter CT;5003;0\n"
                         "46;26;Trip signal;4111;0\n"
                         "49;33;Meter 3x1;5004;0\n"
                         "50;34;Meter 63 A;5005;0\n"
                         "55;18;Adapter;4109;0\n"
                         "1000;40;Breaker MB;1302;0\n"
                         "1010;50;Trip unit;7001;0\n"
                         "1011;51;Trip unit with harmonics;7002;0\n";

} // namespace

TProjectTest::TProjectTest() {
  Models.LoadFromText(Catalogue);
  // The flag is cleared both here and in the destructor so no test starts with another test's
  // offline editing.
  OfflineEditing.store(false);
}

TProjectTest::~TProjectTest() { OfflineEditing.store(false); }

const TModuleModel* TProjectTest::Model(int32_t type) const { return Models.FindByType(type); }

std::unique_ptr<TModule> TProjectTest::NewModule(int32_t type, bool applyDefaults) const {
  auto module = std::make_unique<TModule>();
  // The model is looked up by type in this fixture's catalogue; applyDefaults is false unless the
  // caller asks for it.
  module->SetModel(Model(type), applyDefaults);
  return module;
}

TModuleSet& TProjectTest::AddSet(uint8_t address, const std::string& name) {
  auto set = std::make_unique<TModuleSet>();
  set->SetAddress(address);
  set->SetName(name);
  // Address and name are set before the project takes ownership; the reference returned points at
  // the object the project now holds.
  return *Project.AddSet(std::move(set));
}

TModule& TProjectTest::AddModule(TModuleSet& set, int32_t type, uint64_t id) {
  auto module = NewModule(type);
  // The id is set before the set takes the module.
  module->Id = id;
  return *set.AddModule(std::move(module));
}

TVariable& TProjectTest::Variable(const TModule& module, const std::string& name) const {
  TVariable* variable = module.FindVariable(name);
  // The exception ends the current test, which gtest reports as failed.
  if (!variable) throw std::runtime_error("the module has no variable " + name);
  return *variable;
}

void TProjectTest::LoadTranslations(std::initializer_list<TTranslation> translations) {
  auto entry = [](const std::string& id, const std::string& text) {
    return "<TRANSLATION translation_ids=\"" + id + "\"><LST_VALUES><VALUE value_language=\"en-EN\" value_string=\"" +
           text + "\"/></LST_VALUES></TRANSLATION>";
  };
  auto file = [](const std::string& section, const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><LST_TRANSLATIONS lst_translations_name=\"" + section + "\">" +
           entries + "</LST_TRANSLATIONS>";
  };
  std::filesystem::path folder = Temp.Path() / "lang";
  // The common file names the language "English"; each translation gets its own file texts0.xml,
  // texts1.xml and so on, so {"Main", "Save", "Save"} becomes the entry ID_Save in section Main.
  WriteFileBytes(folder / "common.xml", file("Common", entry("IDS_LANGUAGE_NAME", "English")));
  int n = 0;
  for (const TTranslation& t : translations)
    WriteFileBytes(folder / ("texts" + std::to_string(n++) + ".xml"), file(t.Section, entry("ID_" + t.Key, t.Text)));
  Texts.LoadLanguages(folder.string());
  Texts.SetLanguage("en-EN", false);
}

void TProjectCommTest::SetUp() {
  CommLogReset();
  // Unbuffered, so every line is already in the file when the test reads it.
  CommLogConfigure(Temp.Path().string(), /*noBufLog=*/true);
}

void TProjectCommTest::TearDown() {
  // The loop is stopped first so that its threads are no longer running when the log is reset.
  Project.StopVariablesLoop();
  CommLogReset();
}

std::string TProjectCommTest::LogText() const {
  // An empty file name means no log file is open, which gives empty text.
  std::string name = CommLogFileName();
  return name.empty() ? std::string() : ReadFileBytes(name);
}

} // namespace testsupport
