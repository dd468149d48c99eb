#pragma once
// What openpyxl reads of a workbook (tests/support/xlsx_probe.py), so that the tests check our
// workbooks with another program than the one that wrote them.
#include <nlohmann/json.hpp>

#include <string>

namespace testsupport {

// The probe's JSON of the workbook; fails the test (and returns null) when the probe fails.
nlohmann::json ProbeWorkbook(const std::string& path);
// Writes the small two-sheet workbook of the workbook layer's tests.
void MakeFixtureWorkbook(const std::string& path);
// Runs a command line and returns its exit code, with its output in `output`.
int RunCommand(const std::string& command, std::string& output);

} // namespace testsupport
