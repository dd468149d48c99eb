/*
 * These tests cover the communication log. CommLogConfigure sets the folder and whether each line
 * goes to the file at once. CommLog formats a printf-style line, prefixes the local time to the
 * millisecond and two spaces, and writes or buffers it. CommLogClose flushes and closes. A new
 * file starts with a UTF-8 byte order mark and is named from the time of its first open. SetUp and
 * TearDown call CommLogReset, so no log state passes between tests.
 */
#include "field/comm/CommLog.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

using testsupport::ReadFileBytes;

namespace {

const std::string Bom = "\xEF\xBB\xBF";

class CommLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // This fixed time gives both the file name suffix and the stamp checked below; the
    // milliseconds appear as 042.
    Clock.SetLocalTime({2025, 4, 25, 9, 31, 7, 42});
    CommLogReset();
  }
  void TearDown() override { CommLogReset(); }

  testsupport::TTempDir Dir;
  testsupport::TFakeClock Clock;
  testsupport::TClockGuard Guard{Clock};
};

} // namespace

TEST_F(CommLogTest, FileIsNamedFromTheTimeOfTheFirstOpenAndLinesAreStamped) {
  CommLogConfigure(Dir.Path().string(), true);
  CommLog("- Read %s (start address: 0x%04X)", "coils", 0x10u);
  EXPECT_EQ(CommLogFileName(), Dir / "OvraCfg_comm_20250425-0931.log");
  EXPECT_EQ(ReadFileBytes(CommLogFileName()), Bom + "09:31:07.042  - Read coils (start address: 0x0010)\n");
}

TEST_F(CommLogTest, ReopeningAnExistingFileAppendsWithoutASecondMark) {
  CommLogConfigure(Dir.Path().string(), true);
  CommLog("first run");
  // Same minute, same name: the file is appended to, so the mark stays only at offset 0.
  CommLogReset(); // a second run in the same minute
  CommLog("second run");
  std::string text = ReadFileBytes(CommLogFileName());
  EXPECT_EQ(text.rfind(Bom), 0u);
  EXPECT_THAT(text, ::testing::EndsWith("first run\n09:31:07.042  second run\n"));
}

TEST_F(CommLogTest, BufferedLinesReachTheFileAtAFullBlockOrAtClose) {
  CommLogConfigure(Dir.Path().string(), false);
  CommLog("held back");
  EXPECT_EQ(ReadFileBytes(CommLogFileName()), Bom);

  // A 12-character stamp plus two spaces, 100 characters and a line feed make 115 bytes.
  std::string line(100, 'x'); // 115 bytes a line with its stamp and line feed
  for (int i = 0; i < 9; ++i)
    CommLog("%s", line.c_str());
  // The first 24-byte line plus 9 × 115 bytes come to 1059 bytes. That passes 1024, so exactly one
  // 1024-byte block is written and 35 bytes stay buffered.
  EXPECT_EQ(ReadFileBytes(CommLogFileName()).size(), 3u + 1024u);

  CommLogClose();
  EXPECT_EQ(ReadFileBytes(CommLogFileName()).size(), 3u + 24u + 9u * 115u);
  // Logging after a close opens the file again and appends to it.
  CommLog("after close");
  CommLogClose();
  EXPECT_THAT(ReadFileBytes(CommLogFileName()), ::testing::EndsWith("after close\n"));
}

TEST_F(CommLogTest, UnbufferedLinesAreInTheFileAtOnce) {
  CommLogConfigure(Dir.Path().string(), true);
  CommLog("at once");
  EXPECT_THAT(ReadFileBytes(CommLogFileName()), ::testing::EndsWith("at once\n"));
}

TEST_F(CommLogTest, LogThatCannotBeOpenedDropsLines) {
  // The folder does not exist. Lines are dropped and no file appears.
  CommLogConfigure((Dir.Path() / "missing" / "folder").string(), true);
  CommLog("dropped");
  CommLogClose();
  EXPECT_FALSE(std::filesystem::exists(CommLogFileName()));
}

// Four writers log 500 lines each and close the log every 50 lines. Every line must come out whole
// and distinct, 2000 in total.
TEST_F(CommLogTest, ConcurrentWritersAndClosersKeepEveryLineWhole) {
  CommLogConfigure(Dir.Path().string(), false);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        CommLog("writer %d line %03d ..........................", t, i);
        if (i % 50 == 0)
          CommLogClose();
      }
    });
  for (auto& w : writers)
    w.join();
  CommLogClose();

  // Skips the three-byte mark.
  std::istringstream in(ReadFileBytes(CommLogFileName()).substr(3));
  std::set<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    ASSERT_THAT(line, ::testing::MatchesRegex("09:31:07.042  writer [0-3] line [0-9]{3} \\.+"));
    seen.insert(line);
  }
  EXPECT_EQ(seen.size(), 2000u);
}
