#pragma once
// The open and save dialogs for project files. Tests script them like a person would answer:
// SetNextFileName or SetNextCancel queue the answer of the next dialog, which is then not
// shown, and Requests() lists how those dialogs were set up.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;
class QString;

struct TFileDialogSetup {
  enum TKind { fdOpen, fdSave };
  TKind Kind = fdOpen;
  // In the program's form: "description|patterns|description|patterns", patterns separated
  // by ";".
  std::string Filter;
  std::string DefaultExt;   // appended (with ".") to a name typed without extension
  std::string InitialDir;
  std::string FileName;     // preselected name
};

// The filter in Qt's form: "description (patterns);;…" with patterns separated by blanks; "*.*"
// becomes "*" (every file, also one without a dot). A description without patterns is
// dropped.
QString ToQtFileFilter(std::string_view filter);

class TFileDialog {
public:
  // Runs the dialog modally over the parent. The open dialog accepts only an existing file;
  // the save dialog asks before overwriting one. Nothing when cancelled.
  static std::optional<std::string> Execute(QWidget* parent, const TFileDialogSetup& setup);

  static void SetNextFileName(std::string path);
  static void SetNextCancel();
  static const std::vector<TFileDialogSetup>& Requests();
  // Drops the scripted answers left and the record.
  static void ResetScript();
};
