#pragma once
// Waiting in a test for what another thread, a process or the event loop does: the condition
// is checked every few milliseconds until it holds, never a fixed time.
#include <chrono>
#include <functional>

namespace testsupport {

// How long a test waits at most for what must happen: only a test that hangs reaches it, however
// busy the machine is. A short fixed wait is only for what must not happen.
inline constexpr std::chrono::minutes HangLimit{5};

// Waits in real time until the condition holds; false when it still does not after `seconds`.
// On the thread that set an event step (the main thread of the programs that run forms) the
// step runs between the checks, so what comes through the event loop arrives meanwhile; any
// other thread sleeps between them.
bool WaitFor(const std::function<bool()>& condition, double seconds = 10);

// Waits as WaitFor does until the condition holds; false only once HangLimit has passed.
bool Eventually(const std::function<bool()>& condition);

// Set once, before any test runs, by the main of the programs that run forms: processes the
// thread's events for a few milliseconds.
void SetEventStep(std::function<void()> step);

} // namespace testsupport
