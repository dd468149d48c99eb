#pragma once
// Project files: the project container as an XML document and the files that hold it.
//
// The document element "devices" holds one "item" per module set, which repeats the interface
// address and the addressing scheme and holds an "ovra_modules" element with one "item" per
// module: its model's project-file number, its exported settings and its tags, each under its
// own name with blanks written as "_". Links, ids and names of modules are not stored. A set's
// name is written only when the project holds it: a stand-in ("Group N" for a name the field
// keeps but was not read) is an empty "name" element, which loads as the stand-in again.
// Element names are read without regard to ASCII letter case, and numbers are written and read
// with "." as the decimal point whatever the locale.
//
// The model's side is TModuleSets::SaveToXml/LoadFromXml, TModuleSet::SaveToXml/LoadFromXml
// and TModule::SaveToXml/LoadFromXml; this header adds the naming and number rules they share
// and the two file operations of the main window.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TVariable;

namespace projectfile {
// A project file is outside input: these bound what reading one may cost. The largest project
// the pages build (32 sets of 6 meters) takes about 150 KB; what the field's configuration
// table can list (about 800 devices) stays far below both limits.
constexpr size_t MaxFileBytes = size_t{8} << 20;
// Levels of nodes below the document; the format itself needs 6.
constexpr unsigned MaxNesting = 32;
// A module of the largest types takes tens of kilobytes of memory for some 30 bytes of file,
// so their count is bounded apart from the file's size.
constexpr size_t MaxModules = 4096;
} // namespace projectfile

// The element name of a setting or a tag: every blank (U+0020) replaced by "_".
std::string ToXmlName(std::string_view text);
// A setting's value as the file holds it: as shown without a unit, with "." as the decimal
// point; empty when the value is not valid.
std::string FormatXmlNumber(const TVariable& variable);
// Reads a value written by FormatXmlNumber into the variable, as scanf reads its format
// (leading blanks skipped, text after the number ignored); false, changing nothing, when the
// text does not begin with a number. The valid flag is left to the caller.
bool ParseXmlNumber(std::string_view text, TVariable& variable);

// Writes the project (ModuleSets()) to the file as XML 1.0 in UTF-8, indented, replacing the
// file all at once: a failed write leaves the old file as it was and the project's modified
// flag as it was before. Throws FmtException.
void SaveProjectFile(const std::string& path);
// Reads the file into the project (ModuleSets()), which it replaces only when the whole file
// was read; on any error (FmtException: the file cannot be read, is larger than
// projectfile::MaxFileBytes, is not well-formed XML, nests deeper than
// projectfile::MaxNesting, or its content is refused) the project is left as it was.
void LoadProjectFile(const std::string& path);
