#pragma once
// What the program takes from the system it runs on: its own file and folder, the roots of
// the two settings parts, the known folders, its command line, and how it starts itself
// again. The program entry takes them from the system; tests point them at a temporary
// folder.
#include <functional>
#include <string>
#include <vector>

struct TProgramEnvironment {
  std::string ProgramPath;         // the executable (own version, restart)
  std::string ProgramDir;          // where the resource library lies
  std::string MachineSettingsRoot; // "" for /etc/xdg
  std::string UserSettingsRoot;    // "" for $XDG_CONFIG_HOME
  std::string DocumentsDir;
  std::string LocalAppDataDir;
  std::vector<std::string> Arguments; // the command-line parameters, without the program
  std::string NoticeDir;           // "" for the mailboxes' folder in the runtime folder
  // Starts a program file with the parameters, not waiting for it.
  std::function<void(const std::string& path, const std::vector<std::string>& arguments)> StartProgram;

  // The running program's environment with the given command line (argv[0] skipped).
  static TProgramEnvironment FromSystem(int argc, char** argv);
};
