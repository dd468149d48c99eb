/*
 * Formats printf-style conversions over a list of typed arguments. WalkFormat splits the format
 * into literal runs and conversions parsed by ParseConversion. TFormatter takes the arguments in
 * order: numbers are rendered by snprintf under the C locale, while characters and strings are
 * padded by its own UTF-8 code. An invalid conversion, or one without a fitting argument, is
 * copied out as written instead of failing. GetFormatSignature walks the same parse to list the
 * argument kinds a format takes, and gives nothing when any conversion is invalid.
 */
#include "common/TextFormat.h"

#include "common/Unicode.h"

#include <cstdio>
#include <cstring>
#include <locale.h>
#include <sys/types.h>

namespace {

// Widths and precisions beyond this are refused: a format from a language file must not be
// able to make us build texts of gigabytes.
constexpr int MaxFieldSize = 4096;
// Both lie below any parsed size, which is never negative.
constexpr int NotGiven = -1;
constexpr int FromArgument = -2;

// One conversion of a format as written.
struct TConversion {
  // A view into the format, valid only as long as the format's text is.
  std::string_view Text; // from "%" to its last character, for writing it out unchanged
  bool Valid = false;
  std::string Flags;
  int Width = NotGiven;
  int Precision = NotGiven;
  std::string_view Length;
  char Type = 0; // '%' for "%%"
};

// The check for 0 is needed because strchr would find the terminating NUL of the set.
bool IsOneOf(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

bool IsIntegerType(char c) { return IsOneOf(c, "diouxX"); }
bool IsFloatType(char c) { return IsOneOf(c, "fFeEgGaA"); }

// Only the listed pairs are valid: "%Lf" passes but "%Ld" fails, and types such as 'p' or 'n'
// always fail.
bool LengthFits(std::string_view length, char type) {
  static constexpr std::string_view integerLengths[] = {"", "hh", "h", "l", "ll", "j", "z", "t"};
  static constexpr std::string_view textLengths[] = {"", "h", "l"};
  static constexpr std::string_view floatLengths[] = {"", "l", "L"};
  auto contains = [&](const auto& list) {
    for (std::string_view l : list)
      if (l == length)
        return true;
    return false;
  };
  if (IsIntegerType(type))
    return contains(integerLengths);
  if (type == 'c' || type == 's')
    return contains(textLengths);
  if (IsFloatType(type))
    return contains(floatLengths);
  return false;
}

// Reads digits or "*" at `pos`; false when the number is larger than MaxFieldSize.
bool ParseFieldSize(std::string_view format, size_t& pos, int& value) {
  if (pos < format.size() && format[pos] == '*') {
    ++pos;
    value = FromArgument;
    return true;
  }
  bool tooLarge = false;
  int number = 0;
  // Digits after the limit are still consumed so that pos ends behind the number, but number stops
  // growing so it cannot overflow. For "99999" the fourth digit gives 9999 > 4096.
  while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
    if (!tooLarge) {
      number = number * 10 + (format[pos] - '0');
      tooLarge = number > MaxFieldSize;
    }
    ++pos;
  }
  value = number;
  return !tooLarge;
}

// Parses the conversion that begins with the "%" at `pos` and moves `pos` behind it. An invalid
// conversion ends at the character that made it invalid.
TConversion ParseConversion(std::string_view format, size_t& pos) {
  TConversion conversion;
  size_t start = pos++;
  auto finish = [&](bool valid) {
    conversion.Valid = valid;
    conversion.Text = format.substr(start, pos - start);
    return conversion;
  };
  if (pos < format.size() && format[pos] == '%') {
    ++pos;
    conversion.Type = '%';
    return finish(true);
  }
  while (pos < format.size() && IsOneOf(format[pos], "-+ #0"))
    conversion.Flags += format[pos++];
  // A leading '0' was already taken as a flag, so a width starts with '*' or 1 to 9.
  if (pos < format.size() && (format[pos] == '*' || (format[pos] >= '1' && format[pos] <= '9'))) {
    if (!ParseFieldSize(format, pos, conversion.Width))
      return finish(false);
  }
  if (pos < format.size() && format[pos] == '.') {
    ++pos;
    // A "." without digits gives precision 0, as in printf.
    if (!ParseFieldSize(format, pos, conversion.Precision))
      return finish(false);
  }
  size_t lengthStart = pos;
  // At most two length letters are taken; any pair such as "lh" is accepted here and then rejected
  // by LengthFits.
  while (pos < format.size() && IsOneOf(format[pos], "hljztL") && pos - lengthStart < 2)
    ++pos;
  conversion.Length = format.substr(lengthStart, pos - lengthStart);
  // A format that ends inside a conversion makes it invalid, with Text running to the end.
  if (pos >= format.size())
    return finish(false);
  // Any character is taken as the type. "%q" becomes an invalid conversion with Text "%q".
  conversion.Type = format[pos++];
  return finish(LengthFits(conversion.Length, conversion.Type));
}

// Calls `onLiteral` with each run of plain text and `onConversion` with each conversion.
template <class OnLiteral, class OnConversion>
void WalkFormat(std::string_view format, OnLiteral onLiteral, OnConversion onConversion) {
  size_t pos = 0;
  while (pos < format.size()) {
    size_t percent = format.find('%', pos);
    if (percent == std::string_view::npos)
      percent = format.size();
    if (percent > pos)
      onLiteral(format.substr(pos, percent - pos));
    pos = percent;
    // ParseConversion always moves pos past the "%", so the loop ends.
    if (pos < format.size())
      onConversion(ParseConversion(format, pos));
  }
}

// snprintf with the C locale's "." for this thread only, whatever the process locale is.
template <class T>
std::string PrintNumber(const std::string& spec, T value) {
  // Created once. uselocale switches only the calling thread, and the previous locale is restored
  // below.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  locale_t previous = uselocale(cLocale);
  std::string text;
  // The first call measures the text; the second writes into the resized string with room for the
  // NUL. A length of zero or below gives an empty text.
  int length = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    std::snprintf(text.data(), text.size() + 1, spec.c_str(), value);
  }
  uselocale(previous);
  return text;
}

// The value of an integer argument as the C type that the length modifier names, so that
// "%hu" of 70000 prints what printf would.
long long AsSigned(uint64_t bits, std::string_view length) {
  // "%hd" of 70000 gives 70000 - 65536 = 4464.
  if (length == "hh")
    return static_cast<signed char>(bits);
  if (length == "h")
    return static_cast<short>(bits);
  if (length.empty())
    return static_cast<int>(bits);
  if (length == "l")
    return static_cast<long>(bits);
  if (length == "z")
    return static_cast<ssize_t>(bits);
  if (length == "t")
    return static_cast<ptrdiff_t>(bits);
  return static_cast<long long>(bits); // ll, j
}

unsigned long long AsUnsigned(uint64_t bits, std::string_view length) {
  if (length == "hh")
    return static_cast<unsigned char>(bits);
  if (length == "h")
    return static_cast<unsigned short>(bits);
  if (length.empty())
    return static_cast<unsigned int>(bits);
  if (length == "l")
    return static_cast<unsigned long>(bits);
  if (length == "z")
    return static_cast<size_t>(bits);
  if (length == "t")
    return static_cast<std::make_unsigned_t<ptrdiff_t>>(bits);
  return static_cast<unsigned long long>(bits); // ll, j
}

// A signed value keeps its two's complement bits, so -1 under "%u" becomes 4294967295 through
// AsUnsigned.
std::optional<uint64_t> IntegerBits(const TFormatArg& arg) {
  if (auto value = std::get_if<int64_t>(&arg.Get()))
    return static_cast<uint64_t>(*value);
  if (auto value = std::get_if<uint64_t>(&arg.Get()))
    return *value;
  return std::nullopt;
}

// Integer arguments are accepted for float conversions and converted to double.
std::optional<double> FloatValue(const TFormatArg& arg) {
  if (auto value = std::get_if<double>(&arg.Get()))
    return *value;
  if (auto value = std::get_if<int64_t>(&arg.Get()))
    return static_cast<double>(*value);
  if (auto value = std::get_if<uint64_t>(&arg.Get()))
    return static_cast<double>(*value);
  return std::nullopt;
}

class TFormatter {
public:
  explicit TFormatter(TFormatArgs args) : Args(args) {}

  void Literal(std::string_view text) { Out += text; }

  void Conversion(TConversion conversion) {
    // "%%" takes no argument, and neither does an invalid conversion, since Render is not reached
    // for either.
    if (conversion.Type == '%' && conversion.Valid) {
      Out += '%';
      return;
    }
    if (!conversion.Valid || !Render(conversion))
      Out += conversion.Text;
  }

  std::string Result() { return std::move(Out); }

private:
  // The next argument, or null when none is left; it is used up either way, so that one
  // unfitting argument does not shift the ones behind it.
  const TFormatArg* Take() {
    const TFormatArg* arg = Next < Args.size() ? &Args[Next] : nullptr;
    ++Next;
    return arg;
  }

  // Replaces a "*" by the value of its argument; false when there is no fitting one.
  bool TakeFieldSize(int& value, TConversion& conversion, bool isWidth) {
    if (value != FromArgument)
      return true;
    const TFormatArg* arg = Take();
    long long number;
    if (auto signedValue = arg ? std::get_if<int64_t>(&arg->Get()) : nullptr)
      number = *signedValue;
    else if (auto unsignedValue = arg ? std::get_if<uint64_t>(&arg->Get()) : nullptr)
      number = *unsignedValue > uint64_t(MaxFieldSize) ? MaxFieldSize + 1 : static_cast<long long>(*unsignedValue);
    else
      return false;
    if (number < -MaxFieldSize || number > MaxFieldSize)
      return false;
    if (number >= 0) {
      value = static_cast<int>(number);
    } else if (isWidth) {
      // As in printf: a negative width asks for left adjustment.
      conversion.Flags += '-';
      value = static_cast<int>(-number);
    } else {
      // A negative precision counts as not given, as in printf.
      value = NotGiven;
    }
    return true;
  }

  bool Render(TConversion& conversion) {
    // Both sizes are taken before the check, so both '*' arguments and the value are used up even
    // when the first one fails. The order width, precision, value follows printf.
    bool sizesFit = TakeFieldSize(conversion.Width, conversion, true);
    sizesFit = TakeFieldSize(conversion.Precision, conversion, false) && sizesFit;
    const TFormatArg* arg = Take();
    if (!sizesFit || !arg)
      return false;
    if (IsIntegerType(conversion.Type))
      return RenderInteger(conversion, *arg);
    if (IsFloatType(conversion.Type))
      return RenderFloat(conversion, *arg);
    if (conversion.Type == 'c')
      return RenderCharacter(conversion, *arg);
    // Only 's' is left here, since LengthFits admits no other type.
    return RenderString(conversion, *arg);
  }

  // The conversion for snprintf, with our checked sizes and the given length modifier.
  static std::string NumberSpec(const TConversion& conversion, std::string_view length) {
    std::string spec = "%" + conversion.Flags;
    if (conversion.Width != NotGiven)
      spec += std::to_string(conversion.Width);
    if (conversion.Precision != NotGiven)
      spec += "." + std::to_string(conversion.Precision);
    spec += length;
    spec += conversion.Type;
    return spec;
  }

  bool RenderInteger(const TConversion& conversion, const TFormatArg& arg) {
    std::optional<uint64_t> bits = IntegerBits(arg);
    if (!bits)
      return false;
    // Always "ll", because AsSigned and AsUnsigned return long long types; the given length takes
    // effect through their casts. "%5hx" becomes "%5llx".
    std::string spec = NumberSpec(conversion, "ll");
    if (conversion.Type == 'd' || conversion.Type == 'i')
      Out += PrintNumber(spec, AsSigned(*bits, conversion.Length));
    else
      Out += PrintNumber(spec, AsUnsigned(*bits, conversion.Length));
    return true;
  }

  bool RenderFloat(const TConversion& conversion, const TFormatArg& arg) {
    std::optional<double> value = FloatValue(arg);
    if (!value)
      return false;
    // The length is dropped so that the double passed matches the spec, even for "L".
    Out += PrintNumber(NumberSpec(conversion, ""), *value);
    return true;
  }

  bool RenderCharacter(const TConversion& conversion, const TFormatArg& arg) {
    std::optional<uint64_t> bits = IntegerBits(arg);
    if (!bits)
      return false;
    std::string text;
    // Code points above 0x10FFFF become U+FFFD. The precision plays no part for "%c".
    AppendUtf8(text, *bits > 0x10FFFF ? char32_t(0xFFFD) : static_cast<char32_t>(*bits));
    Pad(conversion, text);
    return true;
  }

  bool RenderString(const TConversion& conversion, const TFormatArg& arg) {
    std::string converted;
    std::string_view text;
    if (auto utf8 = std::get_if<std::string_view>(&arg.Get())) {
      text = *utf8;
    } else if (auto utf16 = std::get_if<std::u16string_view>(&arg.Get())) {
      converted = Utf16ToUtf8(*utf16);
      text = converted;
    } else {
      // Any other kind of argument, a number for instance, leaves the conversion written as it
      // stands.
      return false;
    }
    if (conversion.Precision != NotGiven)
      text = Utf8Prefix(text, static_cast<size_t>(conversion.Precision));
    Pad(conversion, text);
    return true;
  }

  // Writes a text padded with blanks to the width, counted in characters.
  void Pad(const TConversion& conversion, std::string_view text) {
    size_t length = Utf8Length(text);
    // A width that is not given (-1) or is 0 adds no padding. Width 5 with "äb", 2 characters,
    // adds 3 blanks. Flags other than '-' are ignored here.
    size_t padding = conversion.Width > 0 && static_cast<size_t>(conversion.Width) > length
                         ? static_cast<size_t>(conversion.Width) - length
                         : 0;
    bool left = conversion.Flags.find('-') != std::string::npos;
    if (!left)
      Out.append(padding, ' ');
    Out += text;
    if (left)
      Out.append(padding, ' ');
  }

  TFormatArgs Args;
  size_t Next = 0;
  std::string Out;
};

} // namespace

std::string FormatTextV(std::string_view format, TFormatArgs args) {
  // Arguments beyond those the format uses are ignored.
  TFormatter formatter(args);
  WalkFormat(
      format, [&](std::string_view text) { formatter.Literal(text); },
      [&](const TConversion& conversion) { formatter.Conversion(conversion); });
  return formatter.Result();
}

// Gives one entry per argument in order: "*" for each star, then the length and type, with 'i'
// folded into 'd'. "%-*.*ld" gives "*", "*", "ld", and "%%" adds nothing. Once a conversion is
// invalid, the rest are skipped.
std::optional<TFormatSignature> GetFormatSignature(std::string_view format) {
  TFormatSignature signature;
  bool valid = true;
  WalkFormat(
      format, [](std::string_view) {},
      [&](const TConversion& conversion) {
        if (!conversion.Valid || !valid) {
          valid = false;
          return;
        }
        if (conversion.Type == '%')
          return;
        if (conversion.Width == FromArgument)
          signature.emplace_back("*");
        if (conversion.Precision == FromArgument)
          signature.emplace_back("*");
        signature.push_back(std::string(conversion.Length) + (conversion.Type == 'i' ? 'd' : conversion.Type));
      });
  if (!valid)
    return std::nullopt;
  return signature;
}
