/*
 * Installs a test log named by an environment variable. When the variable is set, the message box
 * recorder and the exception display each append one escaped line to that file.
 */
#include "shell/UnattendedRun.h"

#include "shell/ExceptionGuard.h"
#include "shell/MessageBox.h"

#include <cstdlib>
#include <fstream>

namespace {

// Opened for each line, so that a test reads every line while the program still runs.
void AppendLine(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << line << '\n';
}

} // namespace

// Each character is handled once: a line feed becomes the two characters \n and a backslash
// becomes \\, so a text holding a backslash followed by n is written as three characters and stays
// distinct from a line feed.
std::string EscapeLogText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  return escaped;
}

void InstallUnattendedMessageLog() {
  const char* variable = std::getenv(MessageLogVariable);
  // An unset or empty variable leaves the message boxes and the exception display as they are.
  if (!variable || !*variable)
    return;
  const std::string path = variable;
  TMessageBox::SetUnattendedRecorder([path](const TShownMessage& message) {
    AppendLine(path, "box " + std::to_string(message.Type) + " " + EscapeLogText(message.Text));
  });
  SetApplicationExceptionDisplay(
      [path](const std::string& message) { AppendLine(path, "exception " + EscapeLogText(message)); });
}
