/*
 * Runs the Python xlsx probe script through the shell and collects what it prints. Probe
 * single-quotes every path, merges stderr into the output, and adds a non-fatal test failure on a
 * nonzero exit; ProbeWorkbook parses the output as JSON.
 */
#include "tests/support/XlsxProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace testsupport {
namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Probe(const std::string& mode, const std::string& path, bool& ok) {
  std::string output;
  int code = RunCommand(Quoted(OVRA_PYTHON3) + " " + Quoted(OVRA_XLSX_PROBE) + " " + mode + " " + Quoted(path) + " 2>&1",
                        output);
  ok = code == 0;
  if (!ok)
    ADD_FAILURE() << "xlsx probe " << mode << " failed (" << code << "): " << output;
  return output;
}

} // namespace

int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return -1;
  std::array<char, 4096> buffer;
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    output.append(buffer.data(), n);
  int status = pclose(pipe);
  // A command ended by a signal, or a failed pclose, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

nlohmann::json ProbeWorkbook(const std::string& path) {
  bool ok = false;
  std::string output = Probe("dump", path, ok);
  if (!ok)
    return nullptr;
  // Parsing without exceptions gives a discarded value for output that is not JSON instead of
  // throwing.
  return nlohmann::json::parse(output, nullptr, false);
}

void MakeFixtureWorkbook(const std::string& path) {
  bool ok = false;
  Probe("fixture", path, ok);
}

} // namespace testsupport
