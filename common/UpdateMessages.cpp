#include "common/UpdateMessages.h"

#include "common/AsciiCase.h"
#include "common/FwzPackage.h"
#include "common/Md5.h"
#include "common/RegularExpression.h"
#include "common/Unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <set>

namespace {

using nlohmann::json;

// Whether arrays and objects in the text nest deeper than the limit; brackets inside strings
// do not count. Only counts: a text that is no JSON is the parser's to refuse.
bool NestsDeeperThan(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit)
        return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The service's answer as JSON, where the first member of a name counts (the parser keeps the
// last one on its own); nothing for an empty text, one that is not JSON, or one that nests
// deeper than MaxAnswerDepth. The depth is looked at before the parser builds anything: each
// level costs it tens of bytes, so a deep answer would cost many times its own size.
std::optional<json> ParseAnswer(std::string_view text) {
  if (NestsDeeperThan(text, MaxAnswerDepth))
    return std::nullopt;
  // The member names met so far in the object being read at each depth.
  std::vector<std::set<std::string>> seen;
  auto firstMemberWins = [&seen](int depth, json::parse_event_t event, json& parsed) {
    const auto level = static_cast<size_t>(depth);
    if (event == json::parse_event_t::object_start) {
      // The object's members are reported one level deeper than its start.
      if (seen.size() < level + 2)
        seen.resize(level + 2);
      seen[level + 1].clear();
    } else if (event == json::parse_event_t::key && level < seen.size()) {
      return seen[level].insert(parsed.get<std::string>()).second;
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), firstMemberWins, /*allow_exceptions=*/false);
  if (value.is_discarded())
    return std::nullopt;
  return value;
}

// A member as the text of its value: a string's content or a number's digits.
std::optional<std::string> MemberText(const json& object, const char* name) {
  auto member = object.find(name);
  if (member == object.end())
    return std::nullopt;
  if (member->is_string())
    return member->get<std::string>();
  if (member->is_number())
    return member->dump();
  return std::nullopt;
}

bool MemberIsTrue(const json& object, const char* name) {
  auto member = object.find(name);
  return member != object.end() && member->is_boolean() && member->get<bool>();
}

std::string CompactText(const nlohmann::ordered_json& body) {
  // Invalid UTF-8 in a text becomes U+FFFD instead of an error; the token is made over the
  // same bytes, so both sides agree.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string FirmwareDownloadPath(std::string_view id) {
  return "v1/update/download/" + PercentEncodePathSegment(id);
}

std::string UpdateTokenTimeText(const platform::TLocalTime& utc) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:00:00.000Z", unsigned{utc.Year}, unsigned{utc.Month},
                unsigned{utc.Day}, unsigned{utc.Hour});
  return text;
}

std::string MakeUpdateToken(const platform::TLocalTime& utc, std::string_view body) {
  std::string bytes = UpdateTokenTimeText(utc);
  bytes.append(body);
  return Md5OfBytes(bytes);
}

std::string MakeUpdateToken(std::string_view body) { return MakeUpdateToken(platform::UtcTime(), body); }

std::string ProgramCheckBody(const TProgramCheckRequest& request) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["publisherName"] = request.PublisherName;
  body["productName"] = request.ProductName;
  body["latestVersion"] = request.LatestVersion;
  body["revision"] = std::to_string(request.Revision);
  if (request.UpdateFlags & 1)
    body["preRelease"] = true;
  if (request.UpdateFlags & 2)
    body["internal"] = true;
  return CompactText(body);
}

std::string FirmwareCheckBody(std::string_view brand, std::vector<uint16_t> objectCodes) {
  std::sort(objectCodes.begin(), objectCodes.end());
  objectCodes.erase(std::unique(objectCodes.begin(), objectCodes.end()), objectCodes.end());
  nlohmann::ordered_json products = nlohmann::ordered_json::array();
  for (uint16_t code : objectCodes) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned{code});
    products.push_back(text);
  }
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["brand"] = std::string(brand);
  body["products"] = std::move(products);
  return CompactText(body);
}

std::optional<TAvailableUpdate> ParseProgramCheckAnswer(std::string_view text) {
  std::optional<json> answer = ParseAnswer(text);
  if (!answer || !answer->is_object())
    return std::nullopt;
  std::optional<std::string> version = MemberText(*answer, "availableVersion");
  std::optional<std::string> fileName = MemberText(*answer, "filename");
  std::optional<std::string> hash = MemberText(*answer, "hash");
  std::optional<std::string> fileSize = MemberText(*answer, "filesize");
  if (!version || !fileName || !hash || !fileSize || !IsPlainFileName(*fileName))
    return std::nullopt;
  std::optional<std::string> md5 = NormalizedMd5Text(*hash);
  std::optional<int32_t> size = ParseInt32Text(*fileSize);
  if (!md5 || !size)
    return std::nullopt;
  TAvailableUpdate update;
  update.Version.Set(*version, *version, MemberText(*answer, "revision").value_or(""));
  update.FileName = *fileName;
  update.Hash = *md5;
  update.FileSize = *size;
  update.ReleaseNotes = MemberText(*answer, "releaseNotes").value_or("");
  return update;
}

std::optional<std::vector<TFirmwareOffer>> ParseFirmwareCheckAnswer(std::string_view text) {
  std::optional<json> answer = ParseAnswer(text);
  if (!answer || !answer->is_array())
    return std::nullopt;
  std::vector<TFirmwareOffer> offers;
  for (const json& inner : *answer) {
    if (!inner.is_array())
      return std::nullopt;
    for (const json& element : inner) {
      if (!element.is_object())
        continue;
      TFirmwareOffer offer;
      offer.Product = MemberText(element, "product");
      offer.Version = MemberText(element, "version");
      offer.Id = MemberText(element, "id");
      offer.FileName = MemberText(element, "filename");
      offer.Hash = MemberText(element, "hash");
      offer.FileSize = MemberText(element, "filesize");
      offer.PreRelease = MemberIsTrue(element, "preRelease");
      offer.Internal = MemberIsTrue(element, "internal");
      offers.push_back(std::move(offer));
    }
  }
  return offers;
}

bool IsPlainFileName(std::string_view name) {
  // A hidden name, or one with blanks at its ends, is left out or changed by the folder scans
  // and by common file tools; such a file would be fetched again at every check. Control
  // and format characters (a right-to-left override turns "x\u202Egnp.fwz" into what reads as
  // "xzwf.png") hide what a name is from whoever reads it, and so do the characters drawn as
  // nothing that are no spaces: the default-ignorable ones (a Hangul filler, a grapheme
  // joiner, a variation selector) and the blank braille pattern. "\u3164demo.fwz" reads as
  // " demo.fwz".
  if (name.empty() || name.size() > MaxFileNameBytes || name.starts_with('.'))
    return false;
  // Bytes that are no UTF-8 come back as U+FFFD.
  if (Utf16ToUtf8(Utf8ToUtf16(name)) != name)
    return false;
  static const TRegularExpression unfit(
      R"((*UTF)(*UCP)[/\\\p{Cc}\p{Cf}\p{DI}\x{2800}\p{Zl}\p{Zp}]|^[\s\p{Z}]|[\s\p{Z}]\z)");
  return !unfit.Match(name).has_value();
}

bool IsFirmwarePackageFileName(std::string_view name) { return IsPlainFileName(name) && IsListedPackageName(name); }

std::optional<std::string> NormalizedMd5Text(std::string_view text) {
  std::string lower = AsciiLower(text);
  bool hex = std::all_of(lower.begin(), lower.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (lower.size() != 32 || !hex)
    return std::nullopt;
  return lower;
}

std::optional<int32_t> ParseInt32Text(std::string_view text) {
  if (text.size() > 1 && text.front() == '+' && text[1] != '-')
    text.remove_prefix(1);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::string PercentEncodePathSegment(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += hex[byte >> 4];
      encoded += hex[byte & 0x0F];
    }
  }
  return encoded;
}

std::optional<int32_t> DownloadProgressState(int64_t bytesSoFar, int64_t contentLength, bool chunked) {
  if (chunked || contentLength <= 0)
    return std::nullopt;
  if (bytesSoFar <= 0)
    return 100;
  if (bytesSoFar >= contentLength)
    return 200;
  return static_cast<int32_t>(100 + static_cast<__int128>(bytesSoFar) * 100 / contentLength);
}
