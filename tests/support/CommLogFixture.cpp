/*
 * Reads the communication log file that the fixture pointed at its folder, either as whole text or
 * as lines with the leading time stamp cut off.
 */
#include "tests/support/CommLogFixture.h"

#include <sstream>

namespace testsupport {

std::string TCommLogTest::LogText() const {
  std::string name = CommLogFileName();
  return name.empty() ? std::string() : ReadFileBytes(name);
}

std::vector<std::string> TCommLogTest::LogLines() const {
  std::string text = LogText();
  // A UTF-8 byte order mark at the start would otherwise stay at the front of the first line and
  // shift its stamp.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    text.erase(0, 3);
  std::vector<std::string> lines;
  std::istringstream in(text);
  // The stamp width comes from its pattern, 14 characters; lines shorter than that are kept whole.
  const size_t stamp = std::string("hh:mm:ss.mmm  ").size();
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.size() >= stamp ? line.substr(stamp) : line);
  return lines;
}

} // namespace testsupport
