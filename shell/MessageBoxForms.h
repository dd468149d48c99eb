#pragma once
// The printf-style forms of the program's message box, for a class that has the box itself
// as ShowMessageBox(type, buttons, text): the main window and the pages' navigator.
#include "shell/MessageBox.h"
#include "shellcore/UiText.h"

#include <cstdint>

template <class Owner>
class TMessageBoxForms {
public:
  template <class... A>
  int ErrorBox(const TUiText& format, const A&... args) {
    return Box(mtError, mbOK, FormatUiText(format, args...));
  }
  template <class... A>
  int InfoBox(const TUiText& format, const A&... args) {
    return Box(mtInformation, mbOK, FormatUiText(format, args...));
  }
  template <class... A>
  int AskConfirmation(uint32_t buttons, const TUiText& format, const A&... args) {
    return Box(mtConfirmation, buttons, FormatUiText(format, args...));
  }

private:
  int Box(int type, uint32_t buttons, const std::string& text) {
    return static_cast<Owner&>(*this).ShowMessageBox(type, buttons, text);
  }
};
