/*
 * Polls a condition until it holds or a deadline passes. On the thread that registered an event
 * step, that step runs between checks; other threads sleep 2 ms. The step and its thread are
 * globals set once by SetEventStep.
 */
#include "tests/support/WaitFor.h"

#include <chrono>
#include <thread>
#include <utility>

namespace testsupport {

namespace {

// Written before the tests start their threads, read-only afterwards.
std::function<void()> eventStep;
std::thread::id eventThread;

} // namespace

bool WaitFor(const std::function<bool()>& condition, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Decided once per call, so a thread other than the registering one always sleeps.
  const bool processEvents = eventStep && std::this_thread::get_id() == eventThread;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    if (processEvents)
      eventStep();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool Eventually(const std::function<bool()>& condition) {
  // HangLimit of 5 minutes becomes 300.0 seconds.
  return WaitFor(condition, std::chrono::duration<double>(HangLimit).count());
}

void SetEventStep(std::function<void()> step) {
  eventStep = std::move(step);
  eventThread = std::this_thread::get_id();
}

} // namespace testsupport
