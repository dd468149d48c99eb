#pragma once
// How the main window reads and writes project files: it chooses the file, asks the
// questions and reports the errors; reading and writing the project file itself is this
// interface's. Tests give the main window a fake.
#include <memory>
#include <string>

class IProjectFileAccess {
public:
  virtual ~IProjectFileAccess() = default;

  // Reads the project file into the project container, replacing its module sets; on success
  // the container's modified flag is cleared and it is marked as loaded from a file. Throws
  // FmtException with the error's message when the file cannot be read or is not a project
  // file; the project in memory is then unchanged.
  virtual void LoadProject(const std::string& path) = 0;

  // Writes the project container to the file, replacing it, and clears the container's
  // modified flag. Throws FmtException with the error's message when it fails; the file is
  // then as it was before (never half written).
  virtual void SaveProject(const std::string& path) = 0;
};

// The program's access to project files.
std::unique_ptr<IProjectFileAccess> CreateProjectFileAccess();
