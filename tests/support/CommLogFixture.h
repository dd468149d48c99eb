#pragma once
// Points the process-wide communication log at a fresh folder for one test, unbuffered, so
// the test can read every line as soon as it is written.
#include "field/comm/CommLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

class TCommLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    CommLogReset();
    CommLogConfigure(LogDir.Path().string(), /*noBufLog=*/true);
  }
  void TearDown() override { CommLogReset(); }

  // The log's lines without their time stamps.
  std::vector<std::string> LogLines() const;
  std::string LogText() const;

  TTempDir LogDir;
};

} // namespace testsupport
