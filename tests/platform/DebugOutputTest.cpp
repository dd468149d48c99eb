/*
 * Checks that DebugOutput writes each line plus a newline to standard error, and that while a sink
 * is set the lines reach the sink instead and standard error stays empty.
 */
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(DebugOutputTest, LinesGoToStandardErrorUnlessATestTakesThem) {
  testing::internal::CaptureStderr();
  platform::DebugOutput("Notification to Ovra - OvraCfg");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Notification to Ovra - OvraCfg\n");

  std::vector<std::string> lines;
  platform::SetDebugOutputSink([&lines](const std::string& line) { lines.push_back(line); });
  testing::internal::CaptureStderr();
  // A line sent from a second thread reaches the same sink, so the sink is not kept per thread.
  std::thread other([] { platform::DebugOutput("from another thread"); });
  other.join();
  platform::DebugOutput("second");
  platform::SetDebugOutputSink({});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(lines, (std::vector<std::string>{"from another thread", "second"}));
}

} // namespace
