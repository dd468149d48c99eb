#include "shell/ProjectFileAccess.h"

#include "field/ProjectFile.h"

namespace {

// Project files as the project container reads and writes them.
class TProjectFileAccess : public IProjectFileAccess {
public:
  void LoadProject(const std::string& path) override { LoadProjectFile(path); }
  void SaveProject(const std::string& path) override { SaveProjectFile(path); }
};

} // namespace

std::unique_ptr<IProjectFileAccess> CreateProjectFileAccess() { return std::make_unique<TProjectFileAccess>(); }
