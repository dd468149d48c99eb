#include "shell/top/Program.h"

#include "common/InstallerVersion.h"
#include "shell/top/AppForms.h"
#include "shell/Application.h"
#include "shell/ExceptionGuard.h"
#include "shell/top/Main.h"
#include "shell/ProcessObjects.h"
#include "shell/UnattendedRun.h"

int RunProgram(int argc, char** argv) {
  // Taken before the application object removes the options it knows from argv.
  TProgramEnvironment environment = TProgramEnvironment::FromSystem(argc, argv);
  TInstallerVersionInfoProvider versionInfoProvider;
  SetVersionInfoProvider(&versionInfoProvider);
  {
    TProcessObjects objects;
    TApplication application(argc, argv);
    InstallUnattendedMessageLog();
    GuardEntry([&] {
      TAppForms forms(std::move(environment));
      TMainForm& mainForm = MainForm();
      // The loop ends when the main window has closed; a start-up error ends it without
      // closing the window (exit, not quit, which would close the windows first), so its
      // close handler never runs then.
      QObject::connect(&mainForm, &TMainForm::Closed, &application, &QApplication::quit, Qt::QueuedConnection);
      QObject::connect(
          &mainForm, &TMainForm::StartupFailed, &application, [] { QCoreApplication::exit(0); },
          Qt::QueuedConnection);
      mainForm.StartUpAndShow();
      application.exec();
    });
  }
  SetVersionInfoProvider(nullptr);
  return 0;
}
