/*
 * Builds the exception's message by filling the format with its typed arguments.
 */
#include "common/FmtException.h"

FmtException::FmtException(TFormatArgs args, std::string_view format)
    : std::runtime_error(FormatTextV(format, args)) {}
