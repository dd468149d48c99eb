#pragma once
// The pages' one way to the rest of the program: the main window that shows them and owns the
// message box, the header's buttons, and the other pages and dialogs (Pages(), the typed page
// services of shell/PageServices.h), so that no page includes the main window, the menu or
// another page. The program installs one navigator when it builds its forms
// (shell/top/AppForms.cpp).
#include "shell/MessageBoxForms.h"
#include "shell/PageServices.h"

#include "common/ProcessWide.h"

#include <cstdint>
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
  virtual void ShowHomePage() = 0;
  virtual void ShowSoftwareCfgPage() = 0;
  // The page on screen, null before the first.
  virtual const QWidget* CurrentPage() = 0;
  // The other pages and dialogs.
  virtual IPageServices& Pages() = 0;

  // --- The main window's message box (shell/MessageBox.h); ErrorBox, InfoBox and
  // AskConfirmation are its printf-style forms.
  virtual int ShowMessageBox(int type, uint32_t buttons, const std::string& text) = 0;

  // --- The main window and what it holds.
  virtual QWidget& MainWindow() = 0;
  virtual bool SaveUserPreferences() = 0;
  // The updater thread, null until the start-up creates it.
  virtual TAppUpdaterThread* AppUpdaterThread() = 0;
};

// The navigator the program installed.
inline INavigator& Navigator() { return TProcessWide<INavigator>::Get(); }
