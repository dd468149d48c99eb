#pragma once
// The pages' one way to the rest of the program: the main window that shows them and owns the
// message box, the header's buttons, and the other pages and dialogs. Pages and dialogs are
// reached by their form names ("ModulesForm"), so that no page includes the main window, the
// menu or another page. The program installs one navigator when it builds its forms
// (shell/AppForms.cpp), together with the operations of the pages and dialogs that other
// pages call: a form's by "FormName.Operation" ("ModulesForm.Prepare"), a unit's by its
// function name ("RemoveModulesLink").
#include "shell/MessageBoxForms.h"

#include "common/FmtException.h"
#include "common/ProcessWide.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QWidget;
class TAppUpdaterThread;

class INavigator : public TMessageBoxForms<INavigator> {
public:
  INavigator() = default;
  virtual ~INavigator() = default;
  INavigator(const INavigator&) = delete;
  INavigator& operator=(const INavigator&) = delete;

  // --- Pages (TMainForm::ShowPage).
  // Shows the page whose scene this is inside the main window.
  virtual void ShowPage(QWidget* scene) = 0;
  // Shows the page whose form has this object name ("MenuForm"); a name no page has throws.
  void ShowPage(const std::string& name);
  virtual void ShowHomePage() = 0;
  virtual void ShowSoftwareCfgPage() = 0;
  // The page on screen, null before the first.
  virtual const QWidget* CurrentPage() = 0;

  // --- The main window's message box (shell/MessageBox.h); ErrorBox, InfoBox and
  // AskConfirmation are its printf-style forms.
  virtual int ShowMessageBox(int type, uint32_t buttons, const std::string& text) = 0;

  // --- The main window and what it holds.
  virtual QWidget& MainWindow() = 0;
  virtual bool SaveUserPreferences() = 0;
  // The updater thread, null until the start-up creates it.
  virtual TAppUpdaterThread* AppUpdaterThread() = 0;

  // --- Operations of pages and dialogs, by name.
  template <class R, class... A>
  void AddOperation(const std::string& name, std::type_identity_t<std::function<R(A...)>> operation) {
    Operations[name] = std::move(operation);
  }
  // Runs the operation; one that was not added with exactly this signature throws, so that
  // a misspelt name or a changed signature fails loudly instead of doing nothing.
  template <class R = void, class... A>
  R Call(const std::string& name, std::type_identity_t<A>... args) const {
    const auto found = Operations.find(name);
    const auto* operation =
        found == Operations.end() ? nullptr : std::any_cast<std::function<R(A...)>>(&found->second);
    if (!operation)
      throw FmtException("No page operation \"%s\" with this signature", name);
    return (*operation)(std::forward<A>(args)...);
  }

protected:
  // Makes the form of this name if the program makes it on first use and has not yet.
  virtual void MakeForm(const std::string& /*name*/) {}

private:
  std::map<std::string, std::any> Operations;
};

// The navigator the program installed.
inline INavigator& Navigator() { return TProcessWide<INavigator>::Get(); }
