#pragma once
// A run of the whole program without a person, for the tests that start the program itself:
// when the environment variable OVRA_TEST_MESSAGE_LOG names a file, message boxes and the
// exception display are not shown but appended to that file, one line each, and every box is
// answered as Escape would answer it. Lines: "box <type> <text>" and "exception <text>", a
// line feed in the text written as "\n" and a backslash as "\\".
#include <string>

inline constexpr const char* MessageLogVariable = "OVRA_TEST_MESSAGE_LOG";

// Installs the log when the variable names a file; does nothing otherwise.
void InstallUnattendedMessageLog();

// A text as it stands in a line of the log.
std::string EscapeLogText(const std::string& text);
