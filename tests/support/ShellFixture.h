#pragma once
// The program's process-wide objects and its nineteen forms over a temporary folder that
// holds the program folder, the documents and data folders, both settings parts and the
// notice mailboxes. Message boxes and file dialogs are scripted, the exception display and the
// restart are recorded, and the clock is a fake one.
#include "platform/Registry.h"
#include "shell/top/AppForms.h"
#include "shell/ProcessObjects.h"
#include "shell/ProgramEnvironment.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class TShellFixture : public testing::Test {
protected:
  TTempDir Temp;
  const std::filesystem::path ProgramDir = Temp.Path() / "program";
  const std::filesystem::path DocumentsDir = Temp.Path() / "documents";
  const std::filesystem::path DataHome = Temp.Path() / "data";
  const std::filesystem::path MachineRoot = Temp.Path() / "machine";
  const std::filesystem::path UserRoot = Temp.Path() / "user";
  const std::filesystem::path NoticeDir = Temp.Path() / "notices";

  // The splash and other waits of the forms pass in no time.
  TFakeClock Clock;
  TClockGuard ClockGuard{Clock};

  TProcessObjects Objects{ProgramDir.string()};
  // The command line of the forms created next.
  std::vector<std::string> Arguments;
  // Messages of the exceptions the program showed in its error display. A test that expects
  // one takes them (TakeExceptionsShown); any left at the end fail the test.
  std::vector<std::string> ExceptionsShown;
  std::vector<std::string> ProgramsStarted;
  std::vector<std::vector<std::string>> ProgramArgumentsStarted; // of each program started


  TShellFixture();
  ~TShellFixture() override;
  void TearDown() override;

  // The exceptions shown so far, which the test expected: they no longer fail it.
  std::vector<std::string> TakeExceptionsShown() { return std::exchange(ExceptionsShown, {}); }

  // The environment the forms get (TProgramEnvironment::FromSystem's, pointed at the folder).
  TProgramEnvironment Environment();
  // Creates the forms (again) with Environment().
  void CreateForms();
  void FreeForms() { Forms.reset(); }
  // Makes every form of the program entry that was not used yet (each is made on first use).
  void BuildAllForms() { Forms->BuildAll(); }

  // Copies a resource library to where the program looks for it.
  void InstallResourceLibrary(const std::string& path);
  // The sample resource library and the sample language files beside the program.
  void InstallSampleResources();
  // Writes the settings file of a part for the maker and product key of the sample library.
  void WriteSettings(platform::TRegistryPart part, const std::string& json,
                     const std::string& maker = "Ovra", const std::string& key = "Configurator");
  std::string SettingsPath(platform::TRegistryPart part, const std::string& maker = "Ovra",
                           const std::string& key = "Configurator") const;

private:
  std::unique_ptr<TAppForms> Forms;
};

// The object names of the live forms, in the registry's order.
std::vector<std::string> RegisteredFormNames();

// Calls the action with the next modal widget other than `above` once it is open, from the
// event loop that the modal widget runs.
void OnNextModal(std::function<void(QWidget*)> action, QWidget* above = nullptr);

} // namespace testsupport
