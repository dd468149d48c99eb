/*
 * Wraps a pattern compiled with PCRE2's 8-bit API. The constructor compiles it or throws with
 * PCRE2's message and the error offset, and the destructor frees it. Match and ReplaceAll each
 * create their own match data or output buffer per call and only read Code. ReplaceAll substitutes
 * every match literally, growing its buffer when PCRE2 reports that the result does not fit.
 */
#include "common/RegularExpression.h"

#include "common/FmtException.h"

// Must come before the include so that the pcre2_ names select the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

TRegularExpression::TRegularExpression(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // No compile options are passed; on failure, error and offset are set for the message below.
  Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error, &offset, nullptr);
  if (!Code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw FmtException("Invalid regular expression \"%s\" at %u: %s", pattern, static_cast<unsigned>(offset),
                       reinterpret_cast<const char*>(message));
  }
}

TRegularExpression::~TRegularExpression() { pcre2_code_free(Code); }

std::optional<std::vector<std::string_view>> TRegularExpression::Match(std::string_view subject) const {
  // Sized from the pattern, so the ovector has one pair per group.
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(Code, nullptr), pcre2_match_data_free);
  if (!data)
    throw FmtException("Out of memory for a regular expression match");
  int count = pcre2_match(Code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data.get(),
                          nullptr);
  // A negative count, whether no match or a match error, gives nullopt alike.
  if (count <= 0)
    return std::nullopt;
  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
  std::vector<std::string_view> groups;
  for (int i = 0; i < count; ++i) {
    PCRE2_SIZE start = offsets[2 * i];
    PCRE2_SIZE end = offsets[2 * i + 1];
    // A group that did not take part has PCRE2_UNSET as its start.
    groups.push_back(start == PCRE2_UNSET ? std::string_view() : subject.substr(start, end - start));
  }
  return groups;
}

std::string TRegularExpression::ReplaceAll(std::string_view subject, std::string_view replacement) const {
  // GLOBAL replaces every match, LITERAL takes the replacement without $ substitutions, and
  // OVERFLOW_LENGTH makes a too-small buffer report the length it needs instead of failing
  // outright.
  constexpr uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  // The empty view of a default string may have no data; PCRE2 wants a real pointer.
  PCRE2_SPTR text = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? "" : subject.data());
  PCRE2_SPTR with = reinterpret_cast<PCRE2_SPTR>(replacement.empty() ? "" : replacement.data());
  // One byte more than the subject, so a result no longer than the subject fits together with its
  // NUL on the first try.
  std::string out(subject.size() + 1, '\0');
  for (;;) {
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(Code, text, subject.size(), 0, options, nullptr, nullptr, with, replacement.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      // On success, length excludes the NUL.
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY)
      throw FmtException("Regular expression replacement failed (%d)", rc);
    // The next try has the exact size and succeeds.
    out.resize(length); // the length it needs, terminating NUL included
  }
}
