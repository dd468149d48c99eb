#pragma once
// The program's exception: a message built from a printf-style format and its arguments.
#include "common/TextFormat.h"

#include <stdexcept>

class FmtException : public std::runtime_error {
public:
  // The format is filled by the typed formatter: without arguments a message is kept as it
  // stands but for "%%", which gives "%". Outside text belongs in an argument ("%s").
  template <class... A>
  explicit FmtException(std::string_view format, const A&... args)
      : FmtException(TFormatArgs(MakeFormatArgs(args...)), format) {}

private:
  FmtException(TFormatArgs args, std::string_view format);
};
