/*
 * Builds the program's forms over folders in the test's temporary directory. The constructor
 * creates those folders, starts collecting shown exceptions and creates the forms with an
 * environment that only records the programs it is asked to start. TearDown fails the test for any
 * exception left unclaimed, and the destructor frees the forms before it undoes the process-wide
 * hooks. Free helpers list the registered forms and act on the next modal widget.
 */
#include "tests/support/ShellFixture.h"

#include "platform/KnownFolders.h"
#include "shell/ExceptionGuard.h"
#include "shell/FileDialog.h"
#include "shell/FormRegistry.h"
#include "shell/MessageBox.h"

#include <QApplication>
#include <QTimer>

namespace testsupport {
namespace fs = std::filesystem;

TShellFixture::TShellFixture() {
  for (const fs::path& dir : {ProgramDir, DocumentsDir, DataHome, NoticeDir})
    fs::create_directories(dir);
  fs::permissions(NoticeDir, fs::perms::owner_all);
  // Collection begins before CreateForms, so exceptions shown while the forms are built are caught
  // too.
  SetApplicationExceptionDisplay([this](const std::string& message) { ExceptionsShown.push_back(message); });
  CreateForms();
}

void TShellFixture::TearDown() {
  // TearDown runs while the test is still current, so each leftover message is reported as a
  // failure of that test.
  for (const std::string& message : ExceptionsShown)
    ADD_FAILURE() << "The program showed an exception the test did not expect: " << message;
}

TShellFixture::~TShellFixture() {
  // The forms go first, while the exception display, the scripts and the style sheet are still as
  // they were when the forms were built.
  Forms.reset();
  SetApplicationExceptionDisplay({});
  TMessageBox::ResetScript();
  TFileDialog::ResetScript();
  qApp->setStyleSheet({});
}

TProgramEnvironment TShellFixture::Environment() {
  TProgramEnvironment environment;
  // The program path comes from the running executable; only the folders point into the temporary
  // directory.
  environment.ProgramPath = (fs::path(platform::ProgramDir()) / platform::ProgramFileName()).string();
  environment.ProgramDir = ProgramDir.string();
  environment.MachineSettingsRoot = MachineRoot.string();
  environment.UserSettingsRoot = UserRoot.string();
  environment.DocumentsDir = DocumentsDir.string();
  environment.LocalAppDataDir = DataHome.string();
  environment.NoticeDir = NoticeDir.string();
  environment.Arguments = Arguments;
  // Starting a program only records it, and the two lists share indexes: the arguments for
  // ProgramsStarted[i] are in ProgramArgumentsStarted[i].
  environment.StartProgram = [this](const std::string& path, const std::vector<std::string>& arguments) {
    ProgramsStarted.push_back(path);
    ProgramArgumentsStarted.push_back(arguments);
  };
  return environment;
}

void TShellFixture::CreateForms() {
  // The old forms are destroyed before the new ones are built, so two sets never exist at once.
  Forms.reset();
  Forms = std::make_unique<TAppForms>(Environment());
}

void TShellFixture::InstallResourceLibrary(const std::string& path) {
  // The library is copied beside the program under the program file name plus "R.dll", replacing
  // any copy already there.
  fs::copy_file(path, ProgramDir / (platform::ProgramFileName() + "R.dll"), fs::copy_options::overwrite_existing);
}

void TShellFixture::InstallSampleResources() {
  InstallResourceLibrary(OVRA_SAMPLE_RESOURCE_LIBRARY);
  const fs::path languages = ProgramDir / "Language";
  fs::create_directories(languages);
  for (const auto& entry : fs::directory_iterator(OVRA_SAMPLE_LANGUAGE_DIR))
    fs::copy_file(entry.path(), languages / entry.path().filename(), fs::copy_options::overwrite_existing);
}

std::string TShellFixture::SettingsPath(platform::TRegistryPart part, const std::string& maker,
                                        const std::string& key) const {
  // Any part other than Machine resolves under the user root.
  const fs::path& root = part == platform::TRegistryPart::Machine ? MachineRoot : UserRoot;
  return platform::RegistryFilePath(part, maker, key, root.string());
}

void TShellFixture::WriteSettings(platform::TRegistryPart part, const std::string& json, const std::string& maker,
                                  const std::string& key) {
  WriteFileBytes(SettingsPath(part, maker, key), json);
}

std::vector<std::string> RegisteredFormNames() {
  std::vector<std::string> names;
  for (TForm* form : TFormRegistry::Forms())
    names.push_back(form->Window()->objectName().toStdString());
  return names;
}

void OnNextModal(std::function<void(QWidget*)> action, QWidget* above) {
  auto* timer = new QTimer;
  timer->setInterval(1);
  // Every 1 ms the timer skips the case of no modal widget, the `above` widget and a widget not
  // yet visible. On the first match it stops and schedules its own deletion before running the
  // action, so the action runs only once even when it opens a modal event loop of its own.
  QObject::connect(timer, &QTimer::timeout, [timer, above, action = std::move(action)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == above || !modal->isVisible())
      return;
    timer->stop();
    timer->deleteLater();
    action(modal);
  });
  timer->start();
}

} // namespace testsupport
