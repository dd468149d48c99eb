#pragma once
// The nineteen forms of the program in their fixed order (the main form first), installed for
// the code that reaches them (MainForm(), MenuForm(), …), and freed in the reverse order. The
// main form is made at once, each other form on its first use through its accessor; the
// navigator (shell/Navigator.h) and its page services are installed here too. The forms'
// registry delivers the language change, and the project's notice that it frees parts of itself
// (TModuleSets::SetFreeingHandler), to them in the fixed order. While they live, the
// accessibility layer sees their scroll areas through shell/AccessibleScrollArea.h.
#include "shell/AccessibleScrollArea.h"
#include "shell/ProgramEnvironment.h"

#include <memory>

class TAppForms {
public:
  explicit TAppForms(TProgramEnvironment environment);
  ~TAppForms();
  TAppForms(const TAppForms&) = delete;
  TAppForms& operator=(const TAppForms&) = delete;

  // Makes every form not made yet, in the fixed order.
  void BuildAll();

private:
  TAccessibleScrollAreas AccessibleScrollAreas; // before the first form, gone after the last
  struct TForms;
  std::unique_ptr<TForms> Forms;
};
