#include "shell/FormRegistry.h"

#include "shell/ExceptionGuard.h"

#include <algorithm>

TForm::TForm(QWidget* window) : Self(window) { TFormRegistry::List().push_back(this); }

TForm::~TForm() { std::erase(TFormRegistry::List(), this); }

void TForm::Dispatch(unsigned message, intptr_t wParam, intptr_t lParam) {
  if (message == WM_LANGUAGE_CHANGED)
    ApplyUiTexts();
  else if (message == WM_UPDATE_STATE_CHANGED)
    UpdateStateChanged(wParam, lParam);
}

std::vector<TForm*>& TFormRegistry::List() {
  static std::vector<TForm*> forms;
  return forms;
}

const std::vector<TForm*>& TFormRegistry::Forms() { return List(); }

void TFormRegistry::Broadcast(unsigned message, intptr_t wParam, intptr_t lParam) {
  // A handler may create or free forms; walk a copy and skip the ones gone meanwhile.
  const std::vector<TForm*> forms = List();
  for (TForm* form : forms)
    if (std::find(List().begin(), List().end(), form) != List().end())
      GuardEntry([&] { form->Dispatch(message, wParam, lParam); });
}
