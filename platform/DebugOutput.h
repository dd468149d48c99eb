#pragma once
// Lines for a developer who watches the running program: neither the user nor a log file sees
// them. Each goes to the standard error stream as one line; tests take them instead.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Writes the line (a line feed is added) in one piece, from any thread; errors are ignored.
void DebugOutput(std::string_view line);

// Tests: every line goes to the sink instead of the standard error stream; an empty sink
// restores the stream.
void SetDebugOutputSink(std::function<void(const std::string&)> sink);

} // namespace platform
