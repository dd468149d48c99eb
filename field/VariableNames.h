#pragma once
// The names of a model type's variables, looked up by name. Every module of a type has the
// variables of the type's compiled-in table in table order, so one index per type serves them
// all: it is built the first time a type is asked for and never changes afterwards, and a
// module keeps only a pointer to it beside its own values.
#include "common/AsciiCase.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TVariableNames {
public:
  // The index of a model type (empty for a type without variables); any thread. The reference
  // stays valid, and the index unchanged, for the rest of the run.
  static const TVariableNames& OfType(int32_t modelType);

  // The position in the type's table of the variable of that name, compared exactly; of two
  // rows of one name the later one.
  std::optional<size_t> Find(std::string_view name) const;
  // The position of the first variable whose name, with its blanks written as "_", is the
  // element name of a project file, without regard to ASCII case.
  std::optional<size_t> FindXmlName(std::string_view elementName) const;

private:
  explicit TVariableNames(int32_t modelType);

  // Sorted by name; the names are the tables' own texts.
  std::vector<std::pair<std::string_view, size_t>> ByName;
  std::map<std::string, size_t, TAsciiCaseLess> ByXmlName;
};
