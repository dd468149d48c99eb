/*
 * Builds a TSwVersion from three texts. The display text is kept as given, the version text is
 * parsed into one byte per part and the revision is read as a decimal number. OrderKey, which the
 * comparison operators use, is derived from both numbers. The file constructor takes the texts
 * from GetVersionInfoValue, and GetFullText and GetText format the version bytes back into text.
 */
#include "common/SwVersion.h"

#include "common/RegularExpression.h"
#include "common/TextFormat.h"
#include "common/VersionInfo.h"

#include <charconv>

namespace {

// Parsing stops at the first character that is not part of the number; the whole text must be
// a number for a value to be taken.
template <class T>
T DecimalOrZero(std::string_view text) {
  T value = 0;
  // An empty text, a leading sign that the type does not accept, a blank or a number out of range
  // all give an error, and so 0.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

uint32_t ParseVersion(std::string_view text) {
  // Static, so each pattern is compiled once; Match is const and may be called from several
  // threads.
  static const TRegularExpression dotted(R"(^(\d{1,2})\.(\d{1,2})\.(\d{1,2})(?:\.(\d{1,2}))?$)");
  // Unanchored at the start, so it takes the digits at the end of a longer text. For "2010003",
  // backtracking gives "2", "01", "00" and "03", that is 0x02010003.
  static const TRegularExpression packed(R"((\d{1,2})(\d\d)(\d\d)(\d\d)?$)");
  auto groups = dotted.Match(text);
  if (!groups)
    groups = packed.Match(text);
  if (!groups)
    return 0;
  uint32_t version = 0;
  // Match leaves out groups after the last one that took part, so a missing d stays 0. Group 1
  // shifts by 24 and group 4 by 0, and every part of at most 99 fits in its byte.
  for (size_t i = 1; i < groups->size() && i <= 4; ++i)
    version |= DecimalOrZero<uint32_t>((*groups)[i]) << (8 * (4 - i));
  return version;
}

} // namespace

TSwVersion::TSwVersion(std::string_view displayText, std::string_view versionText, std::string_view revisionText) {
  Set(displayText, versionText, revisionText);
}

TSwVersion::TSwVersion(const std::string& filePath) {
  Set(GetVersionInfoValue(filePath, "FixedProductVersion", vfDotted),
      GetVersionInfoValue(filePath, "FixedProductVersion", vfDigits),
      GetVersionInfoValue(filePath, "ProductRevision", vfText));
}

void TSwVersion::Set(std::string_view displayText, std::string_view versionText, std::string_view revisionText) {
  Text = displayText;
  Version = ParseVersion(versionText);
  Revision = DecimalOrZero<int32_t>(revisionText);
  // Version 0x02010000 (a release) gives 0x020100FF, and 0x02010003 gives 0x02010002.
  uint32_t orderVersion = (Version & 0xFFFFFF00) | ((Version + 0xFF) & 0xFF);
  // A negative revision, taken as unsigned, sorts above every positive one.
  OrderKey = uint64_t{orderVersion} << 32 | static_cast<uint32_t>(Revision);
}

std::string TSwVersion::GetFullText() const {
  // Always prints all four parts, d included, followed by the revision.
  return FormatVersion(Version >> 24, (Version >> 16) & 0xFF, (Version >> 8) & 0xFF, Version & 0xFF, vfDotted) +
         FormatText("-%d", Revision);
}

std::string TSwVersion::GetText(bool shortForm) const {
  unsigned d = Version & 0xFF;
  // A release, or the long form, leaves all four parts to FormatVersion. The short form prints d
  // as 0 and appends "-PR" and d.
  if (!shortForm || d == 0)
    return FormatVersion(Version >> 24, (Version >> 16) & 0xFF, (Version >> 8) & 0xFF, d, vfText);
  return FormatVersion(Version >> 24, (Version >> 16) & 0xFF, (Version >> 8) & 0xFF, 0, vfText) +
         FormatText("-PR%u", d);
}
