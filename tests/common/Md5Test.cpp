/*
 * Checks the MD5 helpers against the RFC 1321 vectors through all three entry points, then checks
 * that a stream is hashed from its current position and that an unreadable path gives an empty
 * text.
 */
#include "common/Md5.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using testsupport::TTempDir;

// RFC 1321, appendix A.5.
const std::pair<std::string, std::string> Rfc1321Vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, GivesTheRfc1321DigestsOfBytesStreamsAndFiles) {
  TTempDir dir;
  for (const auto& [input, digest] : Rfc1321Vectors) {
    EXPECT_EQ(Md5OfBytes(input), digest) << input;
    std::istringstream stream(input);
    EXPECT_EQ(Md5OfStream(stream), digest) << input;
    // The same file name is rewritten for each vector, so the empty input also hashes a
    // zero-length file.
    testsupport::WriteFileBytes(dir.Path() / "data", input);
    EXPECT_EQ(Md5OfFile(dir.Path() / "data"), digest) << input;
  }
}

TEST(Md5, ReadsAStreamFromItsPositionAcrossBlocks) {
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7);
  std::istringstream stream("skipped" + data);
  // Position 7 is just past "skipped", so only data is hashed; i * 7 cut to a char gives, for i =
  // 40, 280 stored as 24.
  stream.seekg(7);
  EXPECT_EQ(Md5OfStream(stream), Md5OfBytes(data));
}

TEST(Md5, GivesAnEmptyTextForAFileThatCannotBeRead) {
  TTempDir dir;
  EXPECT_EQ(Md5OfFile(dir.Path() / "missing"), "");
  // A directory exists but cannot be read as a file, and must also give an empty text.
  EXPECT_EQ(Md5OfFile(dir.Path()), "");
}

} // namespace
