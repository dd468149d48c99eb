// The parts of a zip package in memory: written and read back, and the archives refused.
#include "platform/ZipPackage.h"

#include <gtest/gtest.h>

namespace {
using platform::TPackageError;
using platform::TZipPackage;

TEST(ZipPackageTest, PartsGoOutAndComeBackInTheirOrder) {
  TZipPackage package;
  package.Put("b/second.xml", "<b/>");
  package.Put("a.bin", std::string("\0\1\2", 3));
  package.Put("empty", "");
  package.Put("b/second.xml", "<replaced/>");
  package.Remove("missing");
  TZipPackage read = TZipPackage::FromBytes(package.ToBytes());
  EXPECT_EQ(read.Names(), (std::vector<std::string>{"b/second.xml", "a.bin", "empty"}));
  EXPECT_EQ(read.Get("b/second.xml"), "<replaced/>");
  EXPECT_EQ(read.Get("a.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(read.Get("empty"), "");
  EXPECT_THROW(read.Get("missing"), TPackageError);
  // The same parts give the same bytes: no time of writing goes in.
  EXPECT_EQ(package.ToBytes(), TZipPackage::FromBytes(package.ToBytes()).ToBytes());
}

TEST(ZipPackageTest, DamagedOversizedAndEmptyArchivesAreRefused) {
  TZipPackage package;
  std::string text(4096, 'x');
  text += "end";
  package.Put("text", text);
  std::string bytes = package.ToBytes();
  std::string damaged = bytes;
  damaged[40] ^= 0x55; // inside the deflated data of the one part
  EXPECT_THROW(TZipPackage::FromBytes(damaged), TPackageError);
  EXPECT_THROW(TZipPackage::FromBytes(bytes.substr(0, bytes.size() / 2)), TPackageError);
  EXPECT_THROW(TZipPackage::FromBytes(""), TPackageError);
  EXPECT_THROW(TZipPackage::FromBytes(TZipPackage().ToBytes()), TPackageError);

  // A part that would unpack to more than a workbook may hold: a few kilobytes of zeros.
  TZipPackage bomb;
  bomb.Put("zeros", std::string(TZipPackage::MaxPartSize + 1, '\0'));
  EXPECT_THROW(TZipPackage::FromBytes(bomb.ToBytes()), TPackageError);
}

} // namespace
