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
  else if (message == WM_PROJECT_FREEING)
    ForgetProject(static_cast<uint32_t>(wParam));
}

std::vector<TForm*>& TFormRegistry::List() {
  static std::vector<TForm*> forms;
  return forms;
}

const std::vector<TForm*>& TFormRegistry::Forms() { return List(); }

std::vector<std::pair<intptr_t, intptr_t>>& TFormRegistry::UpdateStates() {
  static std::vector<std::pair<intptr_t, intptr_t>> states;
  return states;
}

void TFormRegistry::Broadcast(unsigned message, intptr_t wParam, intptr_t lParam) {
  // Remembered first, so that a form made by a handler of this very message catches up too.
  if (message == WM_UPDATE_STATE_CHANGED) {
    auto& states = UpdateStates();
    auto known = std::find_if(states.begin(), states.end(), [&](const auto& state) { return state.first == wParam; });
    if (known != states.end())
      known->second = lParam;
    else
      states.emplace_back(wParam, lParam);
  }
  // A handler may create or free forms; walk a copy and skip the ones gone meanwhile.
  const std::vector<TForm*> forms = List();
  for (TForm* form : forms)
    if (std::find(List().begin(), List().end(), form) != List().end())
      GuardEntry([&] { form->Dispatch(message, wParam, lParam); });
}

void TFormRegistry::Admit(TForm* form, int entryRank) {
  form->EntryRank = entryRank;
  std::vector<TForm*>& forms = List();
  std::erase(forms, form);
  auto after = std::find_if(forms.begin(), forms.end(), [&](const TForm* other) { return other->EntryRank > entryRank; });
  forms.insert(after, form);
  // A copy: a handler may broadcast again.
  const auto states = UpdateStates();
  for (const auto& [wParam, lParam] : states)
    GuardEntry([&] { form->Dispatch(WM_UPDATE_STATE_CHANGED, wParam, lParam); });
}

void TFormRegistry::ForgetUpdateStates() { UpdateStates().clear(); }
