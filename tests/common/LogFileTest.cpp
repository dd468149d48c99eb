/*
 * Checks TLogFile, built from a path, a maximum size, a keep size and a trimming switch, against a
 * fake clock and a temporary folder. Each entry is stamped with the local time, and its further
 * lines are indented to the stamp's 16-character width. A byte order mark starts only an empty
 * file. When trimming is on and an entry finds the file larger than the maximum, the file is cut
 * back to whole entries within the keep size. Failures to open, write or trim never raise: they
 * lose the entry or leave the file as it was, and TFileSizeLimit forces such failures.
 */
#include "common/LogFile.h"

#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const std::string Bom = "\xEF\xBB\xBF";
// The fake clock's local time, 2025-04-25 09:31:00.
const std::string Prefix = "04-25 09:31:00  ";
// Sixteen blanks, the width of Prefix, put before each continuation line.
const std::string Indent(16, ' ');

class LogFileTest : public testing::Test {
protected:
  std::string Path() const { return Dir / "logs/app.log"; }
  std::string Content() const { return ReadFileBytes(Path()); }

  testsupport::TTempDir Dir;
  testsupport::TFakeClock Clock;
  // Declared after Clock, so the guard is built after the clock and destroyed before it.
  testsupport::TClockGuard Guard{Clock};
};

struct TEntryCase {
  const char* Name;
  std::string Message;
  std::string Entry;
};

// Gives googletest the case name for its messages.
void PrintTo(const TEntryCase& c, std::ostream* os) { *os << c.Name; }

class LogEntryTable : public LogFileTest, public testing::WithParamInterface<TEntryCase> {};

TEST_P(LogEntryTable, StampsAndIndentsTheMessage) {
  TLogFile log(Path(), 0, 0, false);
  log.Write("%s", GetParam().Message);
  EXPECT_EQ(Content(), Bom + GetParam().Entry);
}

// Every line after the first is indented, even an empty one inside the message. An empty last line
// after a final line feed stays bare, and leading line feeds go before the stamp.
INSTANTIATE_TEST_SUITE_P(
    Messages, LogEntryTable,
    testing::Values(TEntryCase{"one line", "started", Prefix + "started\n"},
                    TEntryCase{"two lines", "first\nsecond", Prefix + "first\n" + Indent + "second\n"},
                    TEntryCase{"leading line feeds", "\n\nafter", "\n\n" + Prefix + "after\n"},
                    TEntryCase{"empty", "", Prefix + "\n"},
                    TEntryCase{"only line feeds", "\n\n", "\n" + Prefix + "\n\n"},
                    TEntryCase{"trailing line feed", "done\n", Prefix + "done\n\n"},
                    TEntryCase{"blank line inside", "a\n\nb", Prefix + "a\n" + Indent + "\n" + Indent + "b\n"}));

TEST_F(LogFileTest, FillsTheFormatAndCreatesTheFolder) {
  // The milliseconds are dropped: the stamp shows seconds only.
  Clock.SetLocalTime({2024, 12, 3, 23, 5, 7, 999});
  TLogFile log(Path(), 0, 0, false);
  // The constructor creates the missing folder before any write.
  EXPECT_TRUE(std::filesystem::is_directory(Dir / "logs"));
  log.Write("Module %d: %s (%04X)", 3, "ok", 0x1A);
  EXPECT_EQ(Content(), Bom + "12-03 23:05:07  Module 3: ok (001A)\n");
}

TEST_F(LogFileTest, WritesTheByteOrderMarkOnlyIntoAnEmptyFile) {
  TLogFile log(Path(), 0, 0, false);
  log.Write("one");
  log.Write("two");
  EXPECT_EQ(Content(), Bom + Prefix + "one\n" + Prefix + "two\n");

  // The mark depends on the file's size at each write, so a file emptied behind the log's back
  // gets it again.
  WriteFileBytes(Path(), "");
  log.Write("one");
  EXPECT_EQ(Content(), Bom + Prefix + "one\n");

  WriteFileBytes(Path(), "old\n");
  log.Write("one");
  EXPECT_EQ(Content(), "old\n" + Prefix + "one\n");
}

TEST_F(LogFileTest, LosesTheEntryQuietlyWhenTheFileCannotBeOpened) {
  // A folder at the log's path makes opening fail.
  std::filesystem::create_directories(Path());
  TLogFile log(Path(), 0, 0, false);
  log.Write("lost");
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
}

// Lowers the file size limit for the test's lifetime, so that writes past it fail with EFBIG
// (instead of the signal) as they would on a full disk.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(size_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &Saved);
    rlimit limited = Saved;
    limited.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &Saved); }

private:
  rlimit Saved;
};

// A write that the system cuts short takes back what it added.
TEST_F(LogFileTest, AFailedWriteLeavesTheLogAsItWas) {
  const std::string old = Bom + Prefix + "kept\n";
  WriteFileBytes(Path(), old);
  TLogFile log(Path(), 0, 0, false);
  std::string newFile = Dir / "logs/new.log";
  TLogFile fresh(newFile, 0, 0, false);
  {
    // The old log has 24 bytes, so the limit of 34 leaves room for 10 more, and a new file gets 34
    // in all; each 117-byte entry is cut short.
    TFileSizeLimit limit(old.size() + 10);
    log.Write("%s", std::string(100, 'x'));
    fresh.Write("%s", std::string(100, 'x'));
  }
  EXPECT_EQ(Content(), old);
  EXPECT_FALSE(std::filesystem::exists(newFile));
}

class LogTrimTest : public LogFileTest {
protected:
  // Entries of 100 bytes each: "04-25 09:31:00  entry NN ...\n".
  static std::string Message(int n) { return "entry " + std::to_string(100 + n) + std::string(74, '.'); }
  static std::string Entry(int n) { return Prefix + Message(n) + "\n"; }
};

TEST_F(LogTrimTest, CutsBackToWholeEntriesAfterTheEntryThatFoundTheFileTooLarge) {
  // Maximum 1000 bytes, keep 500, trimming on.
  TLogFile log(Path(), 1000, 500, true);
  for (int n = 0; n < 10; ++n)
    log.Write("%s", Message(n));
  // 3 + 1000 bytes now: the file was not larger than 1000 before the last entry.
  ASSERT_EQ(Content().size(), 1003u);
  log.Write("%s", Message(10));
  // The last 500 bytes begin with entry 6; the kept part begins behind the first line feed
  // among them, with entry 7.
  EXPECT_EQ(Content(), Bom + Entry(7) + Entry(8) + Entry(9) + Entry(10));
  // Trimming leaves no ".tmp" file beside the log.
  EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp"));
}

TEST_F(LogTrimTest, KeepsContinuationLinesWithTheirEntry) {
  std::string old = Bom + Entry(0) + Prefix + "first\n" + Indent + "second\n" + Indent + "third\n" + Entry(1);
  WriteFileBytes(Path(), old);
  // The kept window begins inside the indented lines.
  TLogFile log(Path(), 100, static_cast<int32_t>(Entry(1).size() + 30), true);
  log.Trim();
  EXPECT_EQ(Content(), Bom + Entry(1));
}

TEST_F(LogTrimTest, KeepSizeZeroLeavesOnlyTheByteOrderMark) {
  TLogFile log(Path(), 300, 0, true);
  // The fourth entry finds 303 bytes.
  for (int n = 0; n < 4; ++n)
    log.Write("%s", Message(n));
  // Even the entry that set off the trim is dropped.
  EXPECT_EQ(Content(), Bom);
}

TEST_F(LogTrimTest, DoesNotTrimWhenOffOrWithoutLimit) {
  // With trimming off, or with a maximum of 0, all five entries stay: 3 + 500 bytes.
  for (TLogFile log : {TLogFile(Path(), 300, 100, false), TLogFile(Dir / "other.log", 0, 100, true)}) {
    for (int n = 0; n < 5; ++n)
      log.Write("%s", Message(n));
    EXPECT_EQ(ReadFileBytes(log.FileName).size(), 503u) << log.FileName;
  }
}

TEST_F(LogTrimTest, LeavesTheLogAsItWasWithoutACutPointInTheFirst4096Bytes) {
  // One entry whose last 6000 bytes are continuation lines.
  std::string old = Bom + Prefix + "dump\n";
  while (old.size() < 7000)
    old += Indent + std::string(40, 'x') + "\n";
  WriteFileBytes(Path(), old);
  TLogFile log(Path(), 1000, 6000, true);
  // The 6000-byte window starts in continuation lines, and no stamped line begins within the 4096
  // bytes searched.
  log.Trim();
  EXPECT_EQ(Content(), old);
}

TEST_F(LogTrimTest, LeavesTheLogAsItWasWhenTheTrimmedCopyCannotBeWritten) {
  std::string old = Bom;
  for (int n = 0; n <= 10; ++n)
    old += Entry(n);
  WriteFileBytes(Path(), old);
  TLogFile log(Path(), 1000, 500, true);
  {
    // The trimmed copy needs 403 bytes.
    TFileSizeLimit limit(200);
    log.Trim();
  }
  EXPECT_EQ(Content(), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir / "logs"), {}), 1) << "temporary file left";
}

} // namespace
