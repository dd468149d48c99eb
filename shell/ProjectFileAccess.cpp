#include "shell/ProjectFileAccess.h"

#include "common/FmtException.h"

namespace {

// Stands in until the project file format is built: every access fails with a message.
class TUnavailableProjectFileAccess : public IProjectFileAccess {
public:
  void LoadProject(const std::string&) override { Fail(); }
  void SaveProject(const std::string&) override { Fail(); }

private:
  [[noreturn]] static void Fail() { throw FmtException("Project files are not supported by this build yet."); }
};

} // namespace

std::unique_ptr<IProjectFileAccess> CreateProjectFileAccess() {
  return std::make_unique<TUnavailableProjectFileAccess>();
}
