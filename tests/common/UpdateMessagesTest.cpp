/*
 * Checks how the update service's messages are built and read. This covers the JSON bodies of
 * program and firmware checks and the token derived from the UTC hour text and the body. It also
 * covers parsing the program's and the firmware packages' answers, the nesting limit applied
 * before parsing, file name rules, download path encoding and small conversions. Answers are
 * assembled member by member by Answer, so each case changes exactly one member. An allocation
 * probe shows that deep answers are refused before the parser builds anything.
 */
#include "common/UpdateMessages.h"

#include "tests/common/AllocationProbe.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// ---- check bodies and the token

struct TBodyCase {
  const char* Name;
  TProgramCheckRequest Request;
  platform::TLocalTime Utc;
  const char* Body;
  const char* Token; // MD5 of the hour text and the body, worked out apart from the code
};

// The second row sets both flag bits (3) and a revision of 0, which is sent as "0". Its publisher
// name contains quotes, which must come out escaped, and non-ASCII bytes, which appear unchanged.
const TBodyCase bodyCases[] = {
    {"NoFlagsGivesFourMembers",
     {"Ovra", "OvraCfg", "2.01.00.00", 20250425, 0},
     {2025, 4, 25, 7, 31, 12, 345},
     R"({"publisherName":"Ovra","productName":"OvraCfg","latestVersion":"2.01.00.00","revision":"20250425"})",
     "ea55c308d67956ac4baa8e6f6e5cf63f"},
    {"BothFlagsLastHourOfTheYearAndEscapedText",
     {"Ovr\xC3\xA4 \"A\"", "Cfg", "1.00.00.02", 0, 3},
     {2026, 12, 31, 23, 59, 59, 999},
     R"({"publisherName":"Ovrä \"A\"","productName":"Cfg","latestVersion":"1.00.00.02","revision":"0","preRelease":true,"internal":true})",
     "b3dda29c50d5d6319a03c6818728f733"},
};

TEST(UpdateMessagesTest, CheckBodyAndTokenForAFixedClockAndProduct) {
  for (const TBodyCase& c : bodyCases) {
    SCOPED_TRACE(c.Name);
    std::string body = ProgramCheckBody(c.Request);
    EXPECT_EQ(body, c.Body);
    // Here the token comes from the explicit UTC time, and below from the fake clock, and both
    // must give the same text.
    EXPECT_EQ(MakeUpdateToken(c.Utc, body), c.Token);

    // Through the clock, as the clients compute it.
    testsupport::TFakeClock clock;
    clock.SetUtcTime(c.Utc);
    // The guard installs the fake clock for the rest of the iteration, so the one-argument
    // MakeUpdateToken reads c.Utc.
    testsupport::TClockGuard guard(clock);
    EXPECT_EQ(MakeUpdateToken(body), c.Token);
  }
}

TEST(UpdateMessagesTest, EachFlagAddsItsOwnMemberAtTheEnd) {
  TProgramCheckRequest request{"P", "N", "1.00.00.00", 1, 0};
  const std::string head = R"({"publisherName":"P","productName":"N","latestVersion":"1.00.00.00","revision":"1")";
  // Bit 1 adds preRelease and bit 2 adds internal, each after revision and before the closing
  // brace.
  request.UpdateFlags = 1;
  EXPECT_EQ(ProgramCheckBody(request), head + R"(,"preRelease":true})");
  request.UpdateFlags = 2;
  EXPECT_EQ(ProgramCheckBody(request), head + R"(,"internal":true})");
  request.UpdateFlags = 4; // other bits send nothing
  EXPECT_EQ(ProgramCheckBody(request), head + "}");
}

TEST(UpdateMessagesTest, TokenTimeTextIsTheUtcHourIn24Characters) {
  // Minutes, seconds and milliseconds are set to zero, so a time just before the next hour still
  // gives the hour it is in.
  EXPECT_EQ(UpdateTokenTimeText({2025, 4, 25, 7, 59, 59, 999}), "2025-04-25T07:00:00.000Z");
  EXPECT_EQ(UpdateTokenTimeText({2025, 1, 2, 0, 0, 0, 0}).size(), 24u);
}

TEST(UpdateMessagesTest, FirmwareBodyListsObjectCodesAscendingInUpperCaseHex) {
  // Codes are sorted and written as four upper-case hex digits with leading zeros, so 0x0105
  // becomes "0105".
  EXPECT_EQ(FirmwareCheckBody("Ovra", {0x7001, 0x4A1F, 0x0105}),
            R"({"brand":"Ovra","products":["0105","4A1F","7001"]})");
  EXPECT_EQ(FirmwareCheckBody("", {}), R"({"brand":"","products":[]})");
}

// ---- the program's answer

const char* const goodHash = "0123456789abcdef0123456789ABCDEF";

// Joins the non-empty members with commas into one object. An empty argument leaves its member
// out, which is how the Missing cases are made.
std::string Answer(const std::string& version, const std::string& fileName, const std::string& hash,
                   const std::string& fileSize, const std::string& extra = "") {
  std::string text = "{";
  auto add = [&text](const std::string& member) {
    if (member.empty())
      return;
    // text is just "{" until the first member is added, so commas go only between members.
    if (text.size() > 1)
      text += ",";
    text += member;
  };
  add(version);
  add(fileName);
  add(hash);
  add(fileSize);
  add(extra);
  return text + "}";
}

const std::string version = R"("availableVersion":"2.01.00.00")";
const std::string fileName = R"("filename":"OvraCfgSetup.exe")";
const std::string hash = std::string(R"("hash":")") + goodHash + "\"";
const std::string fileSize = R"("filesize":"123456")";

struct TAnswerCase {
  const char* Name;
  std::string Text;
};

TEST(UpdateMessagesTest, ProgramAnswerIsRefusedWhenAMemberIsMissingOfTheWrongTypeOrOutOfRange) {
  // Each row breaks one rule. The answer is not an object, a required member is missing or of the
  // wrong type, the hash is not 32 hex digits, the size is not a decimal within int32, or the file
  // name is not a plain name.
  const TAnswerCase cases[] = {
      {"Empty", ""},
      {"NotJson", "no update"},
      {"Array", "[]"},
      {"MissingVersion", Answer("", fileName, hash, fileSize)},
      {"MissingFileName", Answer(version, "", hash, fileSize)},
      {"MissingHash", Answer(version, fileName, "", fileSize)},
      {"MissingFileSize", Answer(version, fileName, hash, "")},
      {"VersionIsObject", Answer(R"("availableVersion":{})", fileName, hash, fileSize)},
      {"FileNameIsArray", Answer(version, R"("filename":["a"])", hash, fileSize)},
      {"HashIsNull", Answer(version, fileName, R"("hash":null)", fileSize)},
      {"FileSizeIsBoolean", Answer(version, fileName, hash, R"("filesize":true)")},
      {"Hash31", Answer(version, fileName, R"("hash":"0123456789abcdef0123456789abcde")", fileSize)},
      {"Hash33", Answer(version, fileName, R"("hash":"0123456789abcdef0123456789abcdef0")", fileSize)},
      {"HashNotHex", Answer(version, fileName, R"("hash":"0123456789abcdef0123456789abcdeg")", fileSize)},
      {"FileSizeNotDecimal", Answer(version, fileName, hash, R"("filesize":"12a")")},
      {"FileSizeFraction", Answer(version, fileName, hash, R"("filesize":12.5)")},
      {"FileSize2To32", Answer(version, fileName, hash, R"("filesize":"4294967296")")},
      {"FileSizeAboveInt32", Answer(version, fileName, hash, R"("filesize":2147483648)")},
      {"FileNameEmpty", Answer(version, R"("filename":"")", hash, fileSize)},
      {"FileNameDotDot", Answer(version, R"("filename":"..")", hash, fileSize)},
      {"FileNameWithFolder", Answer(version, R"("filename":"../setup.exe")", hash, fileSize)},
      {"FileNameWithBackslash", Answer(version, R"("filename":"a\\setup.exe")", hash, fileSize)},
      {"FileNameWithLineFeed", Answer(version, R"("filename":"setup\n.exe")", hash, fileSize)},
      {"FileNameAbsolute", Answer(version, R"("filename":"/tmp/setup.exe")", hash, fileSize)},
      {"FileNameHidden", Answer(version, R"("filename":".setup.exe")", hash, fileSize)},
      {"FileNameTrailingBlank", Answer(version, R"("filename":"setup.exe ")", hash, fileSize)},
  };
  for (const TAnswerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(ParseProgramCheckAnswer(c.Text).has_value()) << c.Text;
  }
}

TEST(UpdateMessagesTest, ProgramAnswerIsReadIntoTheOffer) {
  // The unknown member "other" is ignored, and the revision is appended to the version text after
  // a dash.
  auto offer = ParseProgramCheckAnswer(
      Answer(version, fileName, hash, fileSize, R"("revision":"20250425","releaseNotes":"<p>New</p>","other":1)"));
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->Version.GetFullText(), "2.01.00.00-20250425");
  EXPECT_EQ(offer->FileName, "OvraCfgSetup.exe");
  EXPECT_EQ(offer->Hash, "0123456789abcdef0123456789abcdef"); // lower case
  EXPECT_EQ(offer->FileSize, 123456);
  EXPECT_EQ(offer->ReleaseNotes, "<p>New</p>");
}

TEST(UpdateMessagesTest, ProgramAnswerOptionalMembersAndNumbersAsText) {
  // No revision and no notes; the size as a JSON number at the top of the 32-bit range.
  auto offer = ParseProgramCheckAnswer(Answer(version, fileName, hash, R"("filesize":2147483647)"));
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->Version.Revision, 0);
  EXPECT_EQ(offer->ReleaseNotes, "");
  EXPECT_EQ(offer->FileSize, 2147483647);

  // A revision that is not a whole number does not refuse the answer; it reads as 0.
  offer = ParseProgramCheckAnswer(Answer(version, fileName, hash, fileSize, R"("revision":"12x")"));
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->Version.Revision, 0);

  // The first member of a name counts.
  offer = ParseProgramCheckAnswer(
      Answer(version, fileName, hash, fileSize, R"("filename":"../evil.exe","filesize":"1")"));
  ASSERT_TRUE(offer.has_value());
  // A later duplicate, even one with an unsafe file name, does not replace the first value.
  EXPECT_EQ(offer->FileName, "OvraCfgSetup.exe");
  EXPECT_EQ(offer->FileSize, 123456);
}

// ---- the firmware packages' answer

TEST(UpdateMessagesTest, FirmwareAnswerMustBeAnArrayOfArrays) {
  // The answer must be an array whose elements are all arrays. An object or a number directly in
  // the outer array refuses it.
  const TAnswerCase invalid[] = {
      {"Empty", ""},
      {"Object", "{}"},
      {"ObjectInOuterArray", R"([{"product":"4A1F"}])"},
      {"NumberInOuterArray", "[[], 1]"},
  };
  for (const TAnswerCase& c : invalid) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(ParseFirmwareCheckAnswer(c.Text).has_value());
  }
  // Empty inner arrays make a valid answer with no offers.
  auto none = ParseFirmwareCheckAnswer("[[], []]");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  // A name that is no package's does not make the answer invalid: its offer alone is skipped
  // when the offers are taken.
  auto named = ParseFirmwareCheckAnswer(R"([[{"filename":"../../OvraCfg"},{"filename":"fw.bin"},{"filename":"a.fwz"}]])");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->size(), 3u);
}

TEST(UpdateMessagesTest, FirmwareOffersAreTheObjectsOfTheInnerArraysWithTheirMembersAsText) {
  // Non-object elements of an inner array are skipped. Numbers are read as their text, an array
  // gives no value, and for a repeated member the first one wins.
  auto offers = ParseFirmwareCheckAnswer(R"([[1, "x", {"product":"4a1f","version":"1.2.3","id":"p-1",
      "filename":"a.fwz","hash":"ABC","filesize":2048,"preRelease":true}],
      [{"product":14,"version":[1],"internal":"true","filesize":"9","filesize":"10"}]])");
  ASSERT_TRUE(offers.has_value());
  ASSERT_EQ(offers->size(), 2u);
  const TFirmwareOffer& a = (*offers)[0];
  EXPECT_EQ(a.Product, "4a1f");
  EXPECT_EQ(a.Version, "1.2.3");
  EXPECT_EQ(a.Id, "p-1");
  EXPECT_EQ(a.FileName, "a.fwz");
  EXPECT_EQ(a.Hash, "ABC");
  EXPECT_EQ(a.FileSize, "2048");
  EXPECT_TRUE(a.PreRelease);
  // Internal stays false when the member is absent.
  EXPECT_FALSE(a.Internal);
  const TFirmwareOffer& b = (*offers)[1];
  EXPECT_EQ(b.Product, "14");
  EXPECT_FALSE(b.Version.has_value()); // an array is no text
  EXPECT_FALSE(b.Id.has_value());
  EXPECT_FALSE(b.FileName.has_value());
  EXPECT_FALSE(b.Internal); // only the literal true counts
  EXPECT_EQ(b.FileSize, "9");
}

// ---- nesting

std::string Nested(size_t depth, const std::string& inside = "1") {
  // Nested(3) gives "[[[1]]]", adding three levels around inside.
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

TEST(UpdateMessagesTest, AnswersNestingDeeperThanTheLimitAreRefused) {
  struct TDepthCase {
    const char* Name;
    std::string Text;
    bool Firmware; // else the program's answer
    bool Accepted;
  };
  // Members nobody reads may nest as they like up to the limit: the offer's object is level 3
  // of a firmware answer, the program's answer object level 1.
  const std::string offer = R"({"product":"4A1F","filename":"a.fwz","notes":)";
  // program ends in "notes":} and the cases drop that final brace to append a value and a new one.
  const std::string program = Answer(version, fileName, hash, fileSize, R"("notes":)");
  const TDepthCase cases[] = {
      {"FirmwareDepth6", "[[" + offer + Nested(3) + "}]]", true, true},
      {"FirmwareObjectsInAnIgnoredMember", "[[" + offer + R"({"a":{"b":{}}}})" + "]]", true, true},
      {"FirmwareAtTheLimit", "[[" + offer + Nested(MaxAnswerDepth - 3) + "}]]", true, true},
      {"FirmwareOneBeyond", "[[" + offer + Nested(MaxAnswerDepth - 2) + "}]]", true, false},
      {"BracketsInTextsDoNotCount", "[[" + offer + R"(")" + std::string(100, '[') + R"({{\"[[")" + "}]]", true, true},
      {"EscapedQuoteStaysInTheText", "[[" + offer + R"("\")" + std::string(100, '[') + R"(")" + "}]]", true, true},
      {"ProgramDepth6", program.substr(0, program.size() - 1) + Nested(5) + "}", false, true},
      {"ProgramAtTheLimit", program.substr(0, program.size() - 1) + Nested(MaxAnswerDepth - 1) + "}", false, true},
      {"ProgramOneBeyond", program.substr(0, program.size() - 1) + Nested(MaxAnswerDepth) + "}", false, false},
      {"UnclosedDeepText", std::string(100, '['), true, false},
  };
  EXPECT_EQ(MaxAnswerDepth, 64u);
  for (const TDepthCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool accepted = c.Firmware ? ParseFirmwareCheckAnswer(c.Text).has_value()
                                     : ParseProgramCheckAnswer(c.Text).has_value();
    EXPECT_EQ(accepted, c.Accepted) << c.Text;
  }
}

TEST(UpdateMessagesTest, ADeepAnswerIsRefusedBeforeTheParserBuildsAnything) {
  // 4 MB of nested arrays: built by the parser, each level would cost it tens of bytes.
  const std::string deep = Nested(2 * 1024 * 1024, "");
  const std::string deepProgram = "{\"a\":" + Nested(2 * 1024 * 1024 - 8, "") + "}";
  {
    testsupport::TAllocationProbe probe;
    EXPECT_FALSE(ParseFirmwareCheckAnswer(deep).has_value());
    EXPECT_FALSE(ParseProgramCheckAnswer(deepProgram).has_value());
    // A peak below 64 KiB shows the depth check runs over the raw text before any tree is built.
    EXPECT_LT(probe.PeakBytes(), 64 * 1024);
  }
  // The probe does see what the parser builds: a flat answer of 300 kB costs it megabytes.
  std::string wide = "[[";
  for (int i = 0; i < 100000; ++i)
    wide += "[],";
  wide += "[]]]";
  testsupport::TAllocationProbe probe;
  EXPECT_TRUE(ParseFirmwareCheckAnswer(wide).has_value());
  // This wide answer stays within the limit yet costs the parser megabytes, which proves the probe
  // sees its allocations and gives the low peak above its meaning.
  EXPECT_GT(probe.PeakBytes(), 1000000);
}

// ---- checks and conversions

TEST(UpdateMessagesTest, FileNamesAreTakenOnlyWhenTheFolderScansSeeThemAsGiven) {
  struct TNameCase {
    const char* Name;
    bool Plain;    // as an installer's or any file's name
    bool Firmware; // as a firmware package's name
  };
  // A name is plain when it is a whole name in one folder, with no path, control, format or
  // invisible characters and no blank or dot at its start. A firmware name must also end in .fwz
  // in any letter case.
  const TNameCase cases[] = {
      {"fw.fwz", true, true},
      {"FW 1.2.3.FWZ", true, true},
      {"in3-1.3.Fwz", true, true},
      {"a..b.fwz", true, true},
      {"OvraCfgSetup.exe", true, false},
      {"fw.fwz.part", true, false},
      {".fwz", false, false},
      {".hidden.fwz", false, false},
      {".", false, false},
      {"..", false, false},
      {"fw.fwz ", false, false},
      {" fw.fwz", false, false},
      {" ", false, false},
      {"", false, false},
      {"../fw.fwz", false, false},
      {"sub/fw.fwz", false, false},
      {"/tmp/fw.fwz", false, false},
      {"sub\\fw.fwz", false, false},
      {"fw\t.fwz", false, false},
      {"fw.fwz\n", false, false},
      {"fw\x7F.fwz", false, false},
      // Letters of any script, and blanks inside the name, are fine.
      {"Überfw 日本.fwz", true, true},
      {"fw\u00A0a.fwz", true, true},
      // Blanks of other scripts at either end.
      {"\u00A0fw.fwz", false, false},
      {"fw.fwz\u00A0", false, false},
      {"\u3000fw.fwz", false, false},
      {"fw.fwz\u2007", false, false},
      // Format characters: a right-to-left override ("x\u202Egnp.fwz" reads "xzwf.png"), other
      // direction marks, zero-width characters, a soft hyphen, a byte-order mark.
      {"x\u202Egnp.fwz", false, false},
      {"fw\u200F.fwz", false, false},
      {"fw\u2066a\u2069.fwz", false, false},
      {"fw\u200B.fwz", false, false},
      {"fw\u00AD.fwz", false, false},
      {"\uFEFFfw.fwz", false, false},
      // Characters drawn as nothing that are no spaces: Hangul fillers, the blank braille
      // pattern, a grapheme joiner, a variation selector. "\u3164demo.fwz" reads " demo.fwz".
      {"\u3164demo.fwz", false, false},
      {"\uFFA0demo.fwz", false, false},
      {"\u115Fdemo.fwz", false, false},
      {"\u2800demo.fwz", false, false},
      {"demo.fwz\u2800", false, false},
      {"de\u034Fmo.fwz", false, false},
      {"demo\uFE0F.fwz", false, false},
      {"de\u3164mo.fwz", false, false},
      // Letters next to them stay fine: a Hangul syllable, a braille letter, a combining accent.
      {"\uD55Cfw.fwz", true, true},
      {"\u2801fw.fwz", true, true},
      {"fe\u0301.fwz", true, true},
      // Controls beyond ASCII and line separators.
      {"fw\u0085.fwz", false, false},
      {"fw\u2028.fwz", false, false},
      // Bytes that are no UTF-8.
      {"fw\xFF.fwz", false, false},
      {"fw\xC3.fwz", false, false},
  };
  for (const TNameCase& c : cases) {
    EXPECT_EQ(IsPlainFileName(c.Name), c.Plain) << '"' << c.Name << '"';
    EXPECT_EQ(IsFirmwarePackageFileName(c.Name), c.Firmware) << '"' << c.Name << '"';
  }
  // As long as the file systems take a name, and no longer.
  const std::string longest = std::string(MaxFileNameBytes - 4, 'a') + ".fwz";
  EXPECT_EQ(MaxFileNameBytes, 255u);
  EXPECT_TRUE(IsFirmwarePackageFileName(longest));
  EXPECT_FALSE(IsPlainFileName("a" + longest));
  // Bytes count, not characters: 255 characters in 256 bytes.
  EXPECT_FALSE(IsPlainFileName(std::string(MaxFileNameBytes - 5, 'a') + "é.fwz"));
}


TEST(UpdateMessagesTest, RemoteIdBecomesOnePercentEncodedPathSegment) {
  // Letters, digits, '-', '_' and '~' stay as they are. Every other byte, including '.', becomes
  // %XX in upper-case hex, so ".." cannot act as a parent-folder segment.
  EXPECT_EQ(FirmwareDownloadPath("pkg-01_~A"), "v1/update/download/pkg-01_~A");
  EXPECT_EQ(FirmwareDownloadPath(".."), "v1/update/download/%2E%2E");
  EXPECT_EQ(FirmwareDownloadPath("a/b?c#d e%"), "v1/update/download/a%2Fb%3Fc%23d%20e%25");
  // Encoding works per byte, so a two-byte UTF-8 character gives two escapes.
  EXPECT_EQ(PercentEncodePathSegment("\xC3\xA4"), "%C3%A4");
}

TEST(UpdateMessagesTest, Int32TextAndMd5Text) {
  // Only an optional single sign followed by decimal digits is accepted, with no blanks, hex or
  // exponent. A value beyond int32 is refused rather than wrapped.
  EXPECT_EQ(ParseInt32Text("-2147483648"), INT32_MIN);
  EXPECT_EQ(ParseInt32Text("+17"), 17);
  for (const char* bad : {"", "-", "+", "+-1", " 1", "1 ", "0x10", "2147483648", "1e3"})
    EXPECT_FALSE(ParseInt32Text(bad).has_value()) << bad;
  // Normalizing lower-cases the hex digits.
  EXPECT_EQ(NormalizedMd5Text("D41D8CD98F00B204E9800998ECF8427E"), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(UpdateMessagesTest, DownloadProgressStateStaysWithin100And200) {
  struct TCase {
    int64_t Bytes, Length;
    bool Chunked;
    std::optional<int32_t> State;
  };
  // The state maps the part received onto 100..200: 999 of 1000 gives 100 + 99 = 199. Bytes beyond
  // the length clamp at 200 and negative bytes at 100. A length that is not positive, or a chunked
  // transfer, gives no state. Half of INT64_MAX, just under one half, gives 149, so the result is
  // rounded down and computed without overflow.
  const TCase cases[] = {
      {0, 1000, false, 100},     {999, 1000, false, 199},   {1000, 1000, false, 200},
      {5000, 1000, false, 200},  {-3, 1000, false, 100},    {10, 0, false, std::nullopt},
      {10, -1, false, std::nullopt}, {10, 1000, true, std::nullopt},
      {INT64_MAX / 2, INT64_MAX, false, 149},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DownloadProgressState(c.Bytes, c.Length, c.Chunked), c.State) << c.Bytes << "/" << c.Length;
}

} // namespace
