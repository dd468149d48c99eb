#pragma once
// Qt does not let an exception pass through its event loop, while the program's errors are
// exceptions that the user interface shows and then carries on. So every entry point from Qt
// (slots, timers, event handlers) runs its body under GuardEntry: an exception that escapes
// it is shown by the application's exception display and the loop goes on.
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

// The title of the application, on the exception display and the task bar.
inline constexpr const char* ApplicationTitle = "Ovra configurator";

// Shows the message of an exception that reached a Qt entry point: a modal error box with the
// application's title and the message as plain text.
void ShowApplicationException(const std::string& message);

// Replaces the display (tests record what it would show); an empty function restores the box.
void SetApplicationExceptionDisplay(std::function<void(const std::string&)> display);

// Runs the body; an exception that escapes it is shown (an object that is not an exception
// with an empty message) and swallowed.
template <class F>
void GuardEntry(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& error) {
    ShowApplicationException(error.what());
  } catch (...) {
    ShowApplicationException("");
  }
}

// The callable wrapped in GuardEntry, for connecting to Qt signals and timers. A body that
// takes none of the signal's arguments is called without them.
template <class F>
auto Guarded(F body) {
  return [body = std::move(body)](auto&&... args) mutable {
    GuardEntry([&] {
      if constexpr (std::is_invocable_v<F&, decltype(args)...>)
        body(std::forward<decltype(args)>(args)...);
      else
        body();
    });
  };
}
