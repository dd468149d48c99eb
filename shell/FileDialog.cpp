/*
 * Runs Qt's file dialog for opening or saving. While answers are queued, it returns the next one
 * instead, shows nothing and records the setup. The queue and the record live in one static script
 * shared by every call, until ResetScript empties both.
 */
#include "shell/FileDialog.h"

#include "shell/BlockingJob.h"
#include "shell/ModalBackdrop.h"
#include "shell/Widgets.h"

#include <QFileDialog>
#include <QStringList>

#include <deque>

namespace {

struct TScript {
  std::deque<std::optional<std::string>> Answers;
  std::vector<TFileDialogSetup> Requests;
};

TScript& Script() {
  static TScript script;
  return script;
}

QString ToQtPatterns(const QString& patterns) {
  QStringList list;
  // Blanks around each pattern are trimmed and empty ones skipped: " *.xml; *.*" gives "*.xml *".
  for (const QString& pattern : patterns.split(';', Qt::SkipEmptyParts)) {
    QString trimmed = pattern.trimmed();
    list << (trimmed == "*.*" ? QStringLiteral("*") : trimmed);
  }
  return list.join(' ');
}

} // namespace

QString ToQtFileFilter(std::string_view filter) {
  const QStringList parts = ToQString(filter).split('|');
  QStringList filters;
  // Parts go in description and pattern pairs: "Projects|*.xml|All|*.*" gives "Projects
  // (*.xml);;All (*)", and a last part without a partner is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i] + " (" + ToQtPatterns(parts[i + 1]) + ")";
  return filters.join(";;");
}

std::optional<std::string> TFileDialog::Execute(QWidget* parent, const TFileDialogSetup& setup) {
  TScript& script = Script();
  // A queued cancel is nullopt and comes back as a cancel; only scripted calls are added to
  // Requests.
  if (!script.Answers.empty()) {
    std::optional<std::string> answer = std::move(script.Answers.front());
    script.Answers.pop_front();
    script.Requests.push_back(setup);
    return answer;
  }

  QFileDialog dialog(parent);
  // Qt's own dialog behaves the same on every desktop: it matches the patterns without
  // regard to case, as the filter of the project files expects ("*.XML").
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The descriptions already name their patterns.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(setup.Kind == TFileDialogSetup::fdSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(setup.Kind == TFileDialogSetup::fdSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(ToQtFileFilter(setup.Filter));
  dialog.setDefaultSuffix(ToQString(setup.DefaultExt));
  if (!setup.InitialDir.empty())
    dialog.setDirectory(ToQString(setup.InitialDir));
  if (!setup.FileName.empty())
    dialog.selectFile(ToQString(setup.FileName));
  // The window below is dimmed as under every other dialog of the program.
  const TModalBackdrop backdrop(&dialog);
  // Both live until Execute returns, so the dimming and the normal cursor last exactly as long as
  // the dialog.
  const TModalCursor cursor;
  // An accepted dialog with no selection counts as cancelled; otherwise only the first selected
  // file is returned.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return ToStdString(dialog.selectedFiles().first());
}

void TFileDialog::SetNextFileName(std::string path) { Script().Answers.push_back(std::move(path)); }

void TFileDialog::SetNextCancel() { Script().Answers.push_back(std::nullopt); }

const std::vector<TFileDialogSetup>& TFileDialog::Requests() { return Script().Requests; }

void TFileDialog::ResetScript() { Script() = {}; }
