#pragma once
// Sets a category of the C library's locale for one scope and restores it afterwards, so that
// tests can check that numbers in files do not follow the locale that Qt takes from the
// environment.
#include <clocale>
#include <initializer_list>
#include <string>

namespace testsupport {

class TCLocaleGuard {
public:
  // Takes the first of the names that the system has; Active() tells whether one was taken.
  TCLocaleGuard(int category, std::initializer_list<const char*> names)
      : Category(category), Saved(std::setlocale(category, nullptr)) {
    for (const char* name : names)
      if (std::setlocale(category, name)) {
        Taken = true;
        break;
      }
  }
  ~TCLocaleGuard() { std::setlocale(Category, Saved.c_str()); }
  TCLocaleGuard(const TCLocaleGuard&) = delete;
  TCLocaleGuard& operator=(const TCLocaleGuard&) = delete;

  bool Active() const { return Taken; }

private:
  int Category;
  std::string Saved;
  bool Taken = false;
};

// A German locale, whose numbers have a decimal comma; scripts/setup generates it.
inline constexpr std::initializer_list<const char*> DecimalCommaLocaleNames = {"de_DE.UTF-8", "de_DE"};
inline TCLocaleGuard DecimalCommaLocale(int category) { return TCLocaleGuard(category, DecimalCommaLocaleNames); }

} // namespace testsupport
