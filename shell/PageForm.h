#pragma once
// The two kinds of form besides the main window and the splash.
//
// A page is a borderless form of 890 × 640 holding one scene; TMainForm::ShowPage shows it
// inside the main window, one page at a time. Every page has the same header: back and home
// buttons, a title, and the application-update button, hidden until an update is available,
// on the header band of the page's background (style "RootDefaultStyle" until the page binds
// its root object to another).
// The page's show and hide hooks (FormShow, FormHide) are run by TMainForm::ShowPage, never by
// the window system's show and hide events.
//
// Keys: Enter (or Return) presses the page's focused button, as Space does; Escape closes what
// the page has open over it (CloseOnEscape).
//
// A dialog is a modal form shown centred on the main window by ShowModal.
#include "shell/FormRegistry.h"
#include "shell/Widgets.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class TPageForm : public QWidget, public TForm {
public:
  static constexpr int PageWidth = 890;
  static constexpr int PageHeight = 640;

  // name: the form's object name ("MenuForm").
  explicit TPageForm(const char* name);

  // The page's scene: what TMainForm::ShowPage takes and gives the focus.
  QWidget* Scene() const { return SceneWidget; }
  // The root object of the scene, parent of every object of the page.
  QWidget* Root() const { return RootWidget; }

  // Run by TMainForm::ShowPage after the page became visible and after it was hidden.
  virtual void FormShow() {}
  virtual void FormHide() {}
  // Whether the main window shows this page now. A page that fills its lists from the project
  // again each time it is shown names their project objects anew only while it is shown:
  // the objects behind a hidden page's lists may be gone.
  bool IsCurrentPage() const;

  // The project's freeing notice reaches the hidden pages only: the page shown is the one that
  // changes the project, and it keeps its lists in step with what it frees, or fills them anew.
  void Dispatch(unsigned message, intptr_t wParam, intptr_t lParam) override;

protected:
  QPushButton* BackButton;
  QPushButton* HomeButton;
  QLabel* HeaderTitleLabel;
  QWidget* TopIconsLayout;
  QPushButton* AppUpdateButton;

  // The header's online dot ("OnlineIconPanel", beside the update button) of a page that works
  // online: hidden until the page shows it, then following the link (shell/CommIcons.h).
  QWidget* AddOnlineDot();

  // The header's texts; a page that has texts of its own calls this from its override.
  void ApplyUiTexts() override;
  // wParam 1: the application-update button shows when lParam is not 0.
  void UpdateStateChanged(intptr_t wParam, intptr_t lParam) override;

  // A tab control named "TabControl" on the root object, with its tabs hidden: the page
  // switches them itself.
  TTabControl* AddHiddenTabControl(const QRect& geometry);
  // A tab of the control with its object name and text.
  static QWidget* AddTabItem(TTabControl* tabControl, const char* name, const QString& text = {});

  // The header's buttons leave the page through LeavePage: back to ShowBackPage, home to the
  // home page, the application update to the software settings page.
  virtual void BackButtonClick();
  virtual void HomeButtonClick();
  virtual void AppUpdateButtonClick();

  // Leaves the page when ConfirmLeave lets it: the page ends or hands on the variables loop
  // (LeaveLoop), then `show` shows where it goes.
  void LeavePage(bool stopLoop, const std::function<void()>& show);
  // Asks the page's "ConfirmLeavePage" question when it has unsaved changes; true when the page
  // may be left.
  bool ConfirmLeave();

  // What a page says of its own about leaving it.
  // Where the back button leads (the home page unless a page says otherwise), and whether the
  // page there goes on with the variables loop.
  virtual void ShowBackPage();
  virtual bool BackKeepsLoop() const { return false; }
  // Whether the page holds unsaved changes, and the text section of its question.
  virtual bool HasUnsavedChanges() const { return false; }
  virtual const char* LeaveTextSection() const { return "Common"; }
  // What the page does with the variables loop as it is left: stop it, or hand it on to the
  // page it goes to.
  virtual void LeaveLoop(bool /*stop*/) {}
  // Closes what the page has open over it (a help callout) when Escape is pressed; false when
  // nothing was open.
  virtual bool CloseOnEscape() { return false; }

  void keyPressEvent(QKeyEvent* event) override;

private:
  QWidget* SceneWidget;
  QWidget* RootWidget;
};

class TDialogForm : public QDialog, public TForm {
public:
  explicit TDialogForm(const char* name);

  QWidget* Scene() const { return SceneWidget; }

  // Shows the dialog modally, centred on the main window, and returns its modal result
  // (TModalResult, shell/MessageBox.h).
  int ShowModal();
  // Does ahead what the first ShowModal would do before the dialog shows: puts it over the main
  // window, polishes its widgets with the style sheet and creates its window, so that showing
  // it then costs only the show. The dialog stays hidden.
  void PrepareWindow();
  // Closing the dialog or Escape gives Cancel.
  void reject() override;

private:
  QWidget* SceneWidget;
};
