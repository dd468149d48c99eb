#pragma once
// The nineteen forms of the program, created in their fixed order (the main form first),
// installed for the code that reaches them (MainForm(), MenuForm(), …), and freed in the
// reverse order. The forms' registry delivers the language change to them in that order.
#include "shell/ProgramEnvironment.h"

#include <memory>

class TAppForms {
public:
  explicit TAppForms(TProgramEnvironment environment);
  ~TAppForms();
  TAppForms(const TAppForms&) = delete;
  TAppForms& operator=(const TAppForms&) = delete;

private:
  struct TForms;
  std::unique_ptr<TForms> Forms;
};
