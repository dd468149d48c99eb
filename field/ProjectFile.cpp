// Project files on disk: the document of the project written in one piece, and a file read
// within the bounds that any outside input gets.
#include "field/ProjectFile.h"

#include "common/FmtException.h"
#include "field/ModuleSets.h"
#include "platform/AtomicFile.h"
#include "platform/SystemError.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace {

class TStringWriter : public pugi::xml_writer {
public:
  void write(const void* data, size_t size) override { Bytes.append(static_cast<const char*>(data), size); }
  std::string Bytes;
};

// The whole file, refused when it is larger than a project file can be; only a regular file
// is opened, so that a device or a pipe cannot stall the reader.
std::string ReadProjectBytes(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) throw FmtException("The file %s does not exist.", path);
  if (!fs::is_regular_file(status)) throw FmtException("%s is not a file.", path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FmtException("Cannot open %s: %s", path, platform::SystemErrorText(errno));

  auto tooLarge = [&] {
    return FmtException("%s is larger than a project file can be (%u MiB).", path, projectfile::MaxFileBytes >> 20);
  };
  uintmax_t size = fs::file_size(path, error);
  if (!error && size > projectfile::MaxFileBytes) throw tooLarge();
  // Memory for the size the file has; it may have grown since, so read on in blocks until its
  // end, but at most one byte past the limit.
  std::string bytes;
  bytes.reserve(error ? 0 : static_cast<size_t>(size) + 1);
  char block[1 << 16];
  while (in && bytes.size() <= projectfile::MaxFileBytes) {
    in.read(block, static_cast<std::streamsize>(std::min(sizeof block, projectfile::MaxFileBytes + 1 - bytes.size())));
    bytes.append(block, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw FmtException("Cannot read %s: %s", path, platform::SystemErrorText(errno));
  if (bytes.size() > projectfile::MaxFileBytes) throw tooLarge();
  return bytes;
}

// The line of a parse error, counted from 1.
size_t LineAt(const std::string& bytes, ptrdiff_t offset) {
  size_t end = std::min(bytes.size(), static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)));
  return 1 + static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(end), '\n'));
}

// The parser itself does not recurse, but nothing that reads a project nests this deep.
void CheckNesting(pugi::xml_document& document) {
  struct TDepthWalker : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node&) override { return depth() < static_cast<int>(projectfile::MaxNesting); }
  } walker;
  if (!document.traverse(walker))
    throw FmtException("The XML elements are nested more than %u levels deep.", projectfile::MaxNesting);
}

} // namespace

void SaveProjectFile(const std::string& path) {
  TModuleSets& project = ModuleSets();
  const bool wasModified = project.Modified;
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  project.SaveToXml(document);

  TStringWriter writer;
  document.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
  std::string error;
  if (!platform::WriteFileAtomically(path, writer.Bytes, error)) {
    // Nothing was saved, so the project must still ask to be saved when the program closes.
    project.Modified = wasModified;
    throw FmtException("%s", error);
  }
}

void LoadProjectFile(const std::string& path) {
  std::string bytes = ReadProjectBytes(path);
  pugi::xml_document document;
  // A tag may hold blanks only; blanks between elements are formatting.
  pugi::xml_parse_result result =
      document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!result) throw FmtException("XML error in line %u: %s", LineAt(bytes, result.offset), result.description());
  CheckNesting(document);
  ModuleSets().LoadFromXml(document);
}
