// The program as a whole: the real executable, started off screen in a folder of its own with
// its own settings, data and runtime folders, and its message boxes written to a log instead
// of being shown (shell/UnattendedRun.h).
#include "platform/Registry.h"
#include "shell/UnattendedRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {
namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class ProgramTest : public testing::Test {
protected:
  testsupport::TTempDir Temp;
  const fs::path ProgramDir = Temp.Path() / "program";
  const fs::path ConfigHome = Temp.Path() / "config";
  const fs::path RuntimeDir = Temp.Path() / "runtime";
  const fs::path MessageLog = Temp.Path() / "messages.log";
  const std::string UserSettings =
      platform::RegistryFilePath(platform::TRegistryPart::User, "Ovra", "Configurator", ConfigHome.string());
  QProcess Program;

  ProgramTest() {
    fs::create_directories(ProgramDir);
    fs::create_directories(RuntimeDir);
    fs::permissions(RuntimeDir, fs::perms::owner_all);
    // A copy: the program looks for its resource library beside its own file.
    fs::copy_file(OVRA_PROGRAM_PATH, ProgramDir / "OvraCfg");
  }

  ~ProgramTest() override {
    if (Program.state() != QProcess::NotRunning) {
      Program.kill();
      Program.waitForFinished(5000);
    }
  }

  void InstallSampleResources() {
    fs::copy_file(OVRA_SAMPLE_RESOURCE_LIBRARY, ProgramDir / "OvraCfgR.dll");
    fs::create_directories(ProgramDir / "Language");
    for (const auto& entry : fs::directory_iterator(OVRA_SAMPLE_LANGUAGE_DIR))
      fs::copy_file(entry.path(), ProgramDir / "Language" / entry.path().filename());
  }

  void Start(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", QString::fromStdString(Temp.Path().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(ConfigHome.string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((Temp.Path() / "data").string()));
    environment.insert("XDG_DOCUMENTS_DIR", QString::fromStdString((Temp.Path() / "documents").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(RuntimeDir.string()));
    environment.insert(MessageLogVariable, QString::fromStdString(MessageLog.string()));
    Program.setProcessEnvironment(environment);
    Program.setProcessChannelMode(QProcess::ForwardedChannels);
    Program.start(QString::fromStdString((ProgramDir / "OvraCfg").string()), arguments);
    ASSERT_TRUE(Program.waitForStarted(10000));
  }

  // Waits for the program's end; its exit code, or -1 when it did not end by itself.
  int ExitCode() {
    if (!Program.waitForFinished(60000) || Program.exitStatus() != QProcess::NormalExit)
      return -1;
    return Program.exitCode();
  }

  std::vector<std::string> Messages() const {
    std::vector<std::string> lines;
    std::ifstream in(MessageLog);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
};

const std::string ResourceErrorLine = "box 1 " + EscapeLogText("An error occured reading resource DLL.\n"
                                                               "Please retry or reinstall the software");

TEST_F(ProgramTest, MissingResourceLibraryIsShownAtTheFirstTickAndTheProgramEndsWithZero) {
  const std::string stored = R"({"ComPort": "ttyUSB7", "LanguageId": "fr-FR"})";
  WriteFileBytes(UserSettings, stored);

  ASSERT_NO_FATAL_FAILURE(Start({"-nosplash"}));

  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{ResourceErrorLine});
  // The close handler did not run: the preferences were not written.
  EXPECT_EQ(ReadFileBytes(UserSettings), stored);
}

TEST_F(ProgramTest, SplashStaysTwoSecondsAlsoBeforeAStartupError) {
  const auto start = std::chrono::steady_clock::now();

  ASSERT_NO_FATAL_FAILURE(Start({}));

  EXPECT_EQ(ExitCode(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(Messages(), std::vector<std::string>{ResourceErrorLine});
}

TEST_F(ProgramTest, ProjectThatCannotBeLoadedIsTheStartupError) {
  InstallSampleResources();
  const std::string stored = R"({"ComPort": "ttyUSB7"})";
  WriteFileBytes(UserSettings, stored);
  WriteFileBytes(Temp.Path() / "broken.xml", "<devices><not closed>");

  ASSERT_NO_FATAL_FAILURE(Start({"-nosplash", "-xml", QString::fromStdString((Temp.Path() / "broken.xml").string())}));

  EXPECT_EQ(ExitCode(), 0);
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("box 1 ")) << messages[0];
  EXPECT_GT(messages[0].size(), 6u);
  EXPECT_NE(messages[0], ResourceErrorLine);
  EXPECT_EQ(ReadFileBytes(UserSettings), stored);
}

TEST_F(ProgramTest, StartSwitchPressesTheMenuButtonOfAProjectGivenByXml) {
  InstallSampleResources();

  // The online edit needs a module set: the project brings one. What the button then does
  // (reading the installation) ends in a box of its own.
  ASSERT_NO_FATAL_FAILURE(Start({"-nosplash", "-xml", OVRA_TEST_SOURCE_DIR "/field/data/projects/rich.xml", "-start", "editonline"}));

  ASSERT_TRUE(testsupport::WaitFor([&] { return !Messages().empty(); }, 30));
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("box ")) << messages[0];
  EXPECT_NE(messages[0], ResourceErrorLine);
}

TEST_F(ProgramTest, WrongTypedSettingIsShownAndStopsTheStartup) {
  InstallSampleResources();
  const std::string stored = R"({"ComPort": 5})";
  WriteFileBytes(UserSettings, stored);

  // Without the stop, the start timer would show the project's error and end the program.
  ASSERT_NO_FATAL_FAILURE(Start({"-nosplash", "-xml", QString::fromStdString((Temp.Path() / "missing.xml").string())}));

  ASSERT_TRUE(testsupport::WaitFor([&] { return !Messages().empty(); }, 30));
  EXPECT_FALSE(Program.waitForFinished(1000));
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("exception ")) << messages[0];
  EXPECT_NE(messages[0].find("ComPort"), std::string::npos) << messages[0];
  EXPECT_EQ(ReadFileBytes(UserSettings), stored);
}

} // namespace
