#pragma once
// printf-style formatting over a typed argument list. Every conversion checks the kind of the
// argument it is given, so a format can never read an argument that was not passed or read
// one as another type: a conversion without a fitting argument is written out as it stands.
// Numbers are written with "." as the decimal separator whatever the process locale, and
// widths and precisions of %s and %c count Unicode characters.
//
// Accepted conversions: flags "-+ #0", width and precision as digits or "*", length
// modifiers hh h l ll j z t L, and the conversions d i u o x X c s f F e E g G a A, plus "%%".
// %n and positional forms ("%1$s") are never accepted.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// One argument of a format. It refers to the caller's text, so it lives only as long as the
// call it is passed to.
class TFormatArg {
public:
  using TValue = std::variant<int64_t, uint64_t, double, std::string_view, std::u16string_view>;

  template <class T>
    requires std::is_integral_v<T>
  TFormatArg(T value) {
    if constexpr (std::is_signed_v<T>)
      Value = static_cast<int64_t>(value);
    else
      Value = static_cast<uint64_t>(value);
  }
  template <class T>
    requires std::is_floating_point_v<T>
  TFormatArg(T value) : Value(static_cast<double>(value)) {}
  TFormatArg(const char* text) : Value(std::string_view(text ? text : "")) {}
  TFormatArg(std::string_view text) : Value(text) {}
  TFormatArg(const std::string& text) : Value(std::string_view(text)) {}
  TFormatArg(const char16_t* text) : Value(std::u16string_view(text ? text : u"")) {}
  TFormatArg(std::u16string_view text) : Value(text) {}
  TFormatArg(const std::u16string& text) : Value(std::u16string_view(text)) {}

  const TValue& Get() const { return Value; }

private:
  TValue Value;
};

using TFormatArgs = std::span<const TFormatArg>;

// The format filled with the arguments.
std::string FormatTextV(std::string_view format, TFormatArgs args);

// The typed list of a call's arguments; it refers to them, so it must not outlive the call.
template <class... A>
std::array<TFormatArg, sizeof...(A)> MakeFormatArgs(const A&... args) {
  return {TFormatArg(args)...};
}

template <class... A>
std::string FormatText(std::string_view format, const A&... args) {
  return FormatTextV(format, MakeFormatArgs(args...));
}

// What a format reads: one entry per argument, in order ("*" for a width or precision given
// as an argument, otherwise the length modifier and the conversion, with d and i as one).
using TFormatSignature = std::vector<std::string>;

// The signature of a format, or nothing when the format holds a conversion that is not
// accepted (see above), a width or precision above 4096, or a lone "%".
std::optional<TFormatSignature> GetFormatSignature(std::string_view format);
