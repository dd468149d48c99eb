#pragma once
// A compiled PCRE2 pattern (8-bit API on UTF-8 text). Compiled once, it may be matched from
// any thread at the same time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

class TRegularExpression {
public:
  // Throws FmtException when the pattern does not compile.
  explicit TRegularExpression(std::string_view pattern);
  ~TRegularExpression();
  TRegularExpression(const TRegularExpression&) = delete;
  TRegularExpression& operator=(const TRegularExpression&) = delete;

  // The first match in `subject`: the whole match and then the groups up to the last one
  // that took part, each a view into `subject` (empty for a group that did not take part).
  // Nothing when there is no match.
  std::optional<std::vector<std::string_view>> Match(std::string_view subject) const;
  // `subject` with every match replaced by `replacement` (taken literally).
  std::string ReplaceAll(std::string_view subject, std::string_view replacement) const;

private:
  pcre2_real_code_8* Code;
};
