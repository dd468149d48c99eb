#pragma once
// Every form of the program is a TForm: the registry keeps the live forms in the order they
// were created (the order of the program entry) and delivers the two messages that run
// between them to each in turn, synchronously, each call returning before the next.
#include <cstdint>
#include <vector>

class QWidget;

// The language of the user interface changed: each form but the splash reapplies its texts.
inline constexpr unsigned WM_LANGUAGE_CHANGED = 0x8001;
// The updaters' state changed: wParam 1 with the update indicator as lParam (1: an update is
// available), wParam 2 with the extra-component state as lParam.
inline constexpr unsigned WM_UPDATE_STATE_CHANGED = 0x8002;

class TForm {
public:
  // Registers the form; `window` is the form's own widget.
  explicit TForm(QWidget* window);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  QWidget* Window() const { return Self; }

  // The form's message dispatcher: the two messages go to their handlers.
  virtual void Dispatch(unsigned message, intptr_t wParam, intptr_t lParam);

protected:
  virtual void ApplyUiTexts() {}
  virtual void UpdateStateChanged(intptr_t /*wParam*/, intptr_t /*lParam*/) {}

private:
  QWidget* Self;
};

class TFormRegistry {
public:
  // The live forms in creation order.
  static const std::vector<TForm*>& Forms();
  // Delivers the message to every live form in creation order. An exception in one form's
  // handler is shown and the delivery goes on with the next form.
  static void Broadcast(unsigned message, intptr_t wParam, intptr_t lParam);

private:
  friend class TForm;
  static std::vector<TForm*>& List();
};
