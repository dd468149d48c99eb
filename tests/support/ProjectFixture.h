#pragma once
// A project container of its own for each test, with a catalogue of one model per module type
// (two of type 36), the English texts and the global configuration installed.
#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "shellcore/GlobalRecords.h"
#include "shellcore/UiTextHandler.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testsupport {

class TProjectTest : public ::testing::Test {
protected:
  TProjectTest();
  ~TProjectTest() override;

  // The first catalogue model of a type.
  const TModuleModel* Model(int32_t type) const;
  // A module of the first model of the type, not in a set.
  std::unique_ptr<TModule> NewModule(int32_t type, bool applyDefaults = false) const;
  TModuleSet& AddSet(uint8_t address, const std::string& name = "");
  TModule& AddModule(TModuleSet& set, int32_t type, uint64_t id = 0);
  // The module's variable of that name; fails the test when the module lacks it.
  TVariable& Variable(const TModule& module, const std::string& name) const;
  // Loads one language file of translated texts, each entry {section, key, text}.
  struct TTranslation {
    std::string Section, Key, Text;
  };
  void LoadTranslations(std::initializer_list<TTranslation> translations);

  TTempDir Temp;
  TModuleModels Models;
  TUiTextHandler Texts{(Temp.Path() / "program").string()};
  global::TConfig Config;
  TProcessWideGuard<TModuleModels> ModelsInstalled{Models};
  TProcessWideGuard<TUiTextHandler> TextsInstalled{Texts};
  TProcessWideGuard<global::TConfig> ConfigInstalled{Config};
  // After the catalogue, which its modules point at.
  TModuleSets Project;
  TProcessWideGuard<TModuleSets> ProjectInstalled{Project};
};

// The same with the communication log in the test's folder, unbuffered, for tests that run
// communication threads.
class TProjectCommTest : public TProjectTest {
protected:
  void SetUp() override;
  void TearDown() override;
  std::string LogText() const;
};

} // namespace testsupport
