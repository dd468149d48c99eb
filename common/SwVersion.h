#pragma once
// A program version a.b.c.d (d the pre-release number, 0 for a release) with its revision
// number, ordered so that a release sorts after its own pre-releases.
#include <cstdint>
#include <string>
#include <string_view>

class TSwVersion {
public:
  // Version 0, revision 0.
  TSwVersion() = default;
  TSwVersion(std::string_view displayText, std::string_view versionText, std::string_view revisionText);
  // From the file's version resource: "FixedProductVersion" and "ProductRevision".
  explicit TSwVersion(const std::string& filePath);

  // The version text is read in the dotted form "a.b.c" or "a.b.c.d" (parts of one or two
  // digits), else from the run of digits at its end ("aabbcc" or "aabbccdd", a of one or two
  // digits); a text in neither form gives version 0. A revision that is not a decimal
  // number gives 0.
  void Set(std::string_view displayText, std::string_view versionText, std::string_view revisionText);

  bool operator<=(const TSwVersion& other) const { return OrderKey <= other.OrderKey; }
  bool operator>(const TSwVersion& other) const { return OrderKey > other.OrderKey; }

  // "2.01.00.03-20250425", for file names and logs.
  std::string GetFullText() const;
  // "2.01.00", followed for a pre-release by "-PR3" (short form) or " Pre-release 3".
  std::string GetText(bool shortForm) const;

  // a << 24 | b << 16 | c << 8 | d.
  uint32_t Version = 0;
  int32_t Revision = 0;
  std::string Text;
  // The version with d - 1 (modulo 256) as lowest byte, so that a release (d = 0) comes after
  // its pre-releases, and below it the revision taken as unsigned.
  uint64_t OrderKey = uint64_t{0xFF} << 32;
};
