#pragma once
// Every form of the program is a TForm: the registry keeps the live forms in the order they
// were created (the order of the program entry) and delivers the messages that run
// between them to each in turn, synchronously, each call returning before the next.
// The program entry makes most of its forms on their first use (shell/top/AppForms.cpp): such a
// form is admitted at its place in the entry's order and is told the updaters' state that the
// forms were told before it existed.
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

class QWidget;

// The language of the user interface changed: each form but the splash reapplies its texts.
inline constexpr unsigned WM_LANGUAGE_CHANGED = 0x8001;
// The updaters' state changed: wParam 1 with the update indicator as lParam (1: an update is
// available), wParam 2 with the extra-component state as lParam.
inline constexpr unsigned WM_UPDATE_STATE_CHANGED = 0x8002;
// The project is about to free parts of itself (TModuleSets' freeing notice), wParam the mask
// of their kinds (TModuleSets::TFreedPart): a form that keeps parts of those kinds forgets them,
// so that nothing it does later (a language change, a timer, being shown again) reaches one.
inline constexpr unsigned WM_PROJECT_FREEING = 0x8003;

class TForm {
public:
  // Registers the form; `window` is the form's own widget.
  explicit TForm(QWidget* window);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  QWidget* Window() const { return Self; }

  // The form's message dispatcher: the messages go to their handlers.
  virtual void Dispatch(unsigned message, intptr_t wParam, intptr_t lParam);

protected:
  virtual void ApplyUiTexts() {}
  virtual void UpdateStateChanged(intptr_t /*wParam*/, intptr_t /*lParam*/) {}
  // Drops every pointer to a part of the project of the kinds in `parts` (list items, combo
  // items, the object being edited) without reaching them: they may be about to be freed.
  virtual void ForgetProject(uint32_t /*parts*/) {}

private:
  friend class TFormRegistry;
  QWidget* Self;
  // The form's place in the program entry's order; forms made elsewhere come after those.
  int EntryRank = INT_MAX;
};

class TFormRegistry {
public:
  // The live forms in creation order.
  static const std::vector<TForm*>& Forms();
  // Delivers the message to every live form in creation order. An exception in one form's
  // handler is shown and the delivery goes on with the next form.
  static void Broadcast(unsigned message, intptr_t wParam, intptr_t lParam);

  // Places a form of the program entry, `entryRank` its place in the entry's order (0 the
  // main form), among the live forms, and delivers to it the last WM_UPDATE_STATE_CHANGED of
  // each wParam broadcast so far, in the order they were first sent.
  static void Admit(TForm* form, int entryRank);
  // Forgets the update states broadcast so far: a new set of forms starts from none.
  static void ForgetUpdateStates();

private:
  friend class TForm;
  static std::vector<TForm*>& List();
  // wParam and the last lParam of each WM_UPDATE_STATE_CHANGED broadcast.
  static std::vector<std::pair<intptr_t, intptr_t>>& UpdateStates();
};
