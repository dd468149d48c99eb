/*
 * Fills the environment from the platform's known folders and argv. The settings roots and the
 * notice folder stay empty, which the header gives as the system defaults, and StartProgram starts
 * a detached Qt process.
 */
#include "shell/ProgramEnvironment.h"

#include "platform/KnownFolders.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>

TProgramEnvironment TProgramEnvironment::FromSystem(int argc, char** argv) {
  TProgramEnvironment environment;
  environment.ProgramDir = platform::ProgramDir();
  environment.ProgramPath = (std::filesystem::path(environment.ProgramDir) / platform::ProgramFileName()).string();
  environment.DocumentsDir = platform::DocumentsDir();
  environment.LocalAppDataDir = platform::LocalAppDataDir();
  for (int i = 1; i < argc; ++i)
    environment.Arguments.emplace_back(argv[i]);
  environment.StartProgram = [](const std::string& path, const std::vector<std::string>& arguments) {
    QStringList parameters;
    for (const std::string& argument : arguments)
      parameters << QString::fromStdString(argument);
    // Detached, so the started program is not awaited and keeps running after this process ends.
    QProcess::startDetached(QString::fromStdString(path), parameters);
  };
  return environment;
}
