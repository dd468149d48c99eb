/*
 * Reads a VS_VERSIONINFO resource, which is a tree of blocks. Each block has a 6-byte header, a
 * NUL-terminated UTF-16 key, a value and 4-byte aligned children, and every span of a block is
 * clipped to its parent's end. TNodeReader reads one block at a time out of the byte span.
 * ParseVersionResource reads the root and takes the fixed version numbers from its value when the
 * signature matches. It then looks up VarFileInfo/Translation and the string tables under
 * StringFileInfo by key, ignoring ASCII case. ReadPeVersionResource finds the resource through
 * TPeResources and turns every exception into nullopt.
 */
#include "common/PeVersionResource.h"

#include "common/AsciiCase.h"
#include "common/PeResources.h"
#include "common/Unicode.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint16_t VersionInfoId = 1;
constexpr uint32_t FixedInfoSignature = 0xFEEF04BD;
// The root's value must hold at least this many bytes before the version fields at offsets 8 to 23
// are read.
constexpr size_t FixedInfoSize = 52;
constexpr size_t NodeHeaderSize = 6; // wLength, wValueLength, wType
// The wType of a text block, whose wValueLength counts UTF-16 units rather than bytes.
constexpr uint16_t TextValue = 1;

[[noreturn]] void Damaged(const char* what) { throw PeFileException(std::string("Damaged version resource: ") + what); }

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8.
size_t Align4(size_t offset) { return (offset + 3) & ~size_t(3); }

// One block of the resource: a key, a value and child blocks, all before End.
struct TNode {
  std::string Key;
  size_t ValueBegin = 0;
  size_t ValueEnd = 0;
  size_t ChildrenBegin = 0;
  size_t End = 0;
};

class TNodeReader {
public:
  explicit TNodeReader(std::span<const uint8_t> data) : Data(data) {}

  // Callers keep at + 1 inside Data; Read ensures this by checking every position against a limit
  // that never exceeds the span's size.
  uint16_t Le16(size_t at) const { return uint16_t(Data[at] | Data[at + 1] << 8); }
  uint32_t Le32(size_t at) const { return uint32_t(Le16(at)) | uint32_t(Le16(at + 2)) << 16; }
  std::span<const uint8_t> Bytes(size_t begin, size_t end) const { return Data.subspan(begin, end - begin); }

  // Checks the header against the parent's limit, then the block's own length against the same
  // limit, and only then reads the key and the value inside the block.
  TNode Read(size_t at, size_t limit) const {
    if (at + NodeHeaderSize > limit)
      Damaged("block header beyond its parent");
    TNode node;
    size_t length = Le16(at);
    // Written as limit - at so that at + length cannot overflow; the check above makes sure limit
    // - at does not underflow.
    if (length < NodeHeaderSize || length > limit - at)
      Damaged("block length outside its parent");
    node.End = at + length;
    size_t keyEnd = at + NodeHeaderSize;
    // Scans the key in 2-byte steps up to its zero unit, and only while both bytes of the unit lie
    // inside the block.
    while (keyEnd + 1 < node.End && Le16(keyEnd) != 0)
      keyEnd += 2;
    if (keyEnd + 1 >= node.End)
      Damaged("block key without its end");
    node.Key = Utf16LeToUtf8(Bytes(at + NodeHeaderSize, keyEnd));
    // For a text value of 5 units this gives 10 bytes.
    size_t valueLength = Le16(at + 2) * (Le16(at + 4) == TextValue ? 2u : 1u);
    // With the key's zero unit at 20 and 21, the value begins at Align4(22) = 24. Clipping to End
    // keeps a wrong wValueLength inside the block.
    node.ValueBegin = std::min(Align4(keyEnd + 2), node.End);
    node.ValueEnd = std::min(node.ValueBegin + valueLength, node.End);
    node.ChildrenBegin = std::min(Align4(node.ValueEnd), node.End);
    return node;
  }

  std::vector<TNode> Children(const TNode& parent) const {
    std::vector<TNode> children;
    // Stops once fewer than 6 bytes are left, which is alignment padding. Every block is at least
    // 6 bytes long, so at always advances and the loop ends.
    for (size_t at = parent.ChildrenBegin; at + NodeHeaderSize <= parent.End;) {
      children.push_back(Read(at, parent.End));
      at = Align4(children.back().End);
    }
    return children;
  }

  // All children are read first, so a damaged sibling after the match still throws.
  std::optional<TNode> FindChild(const TNode& parent, std::string_view key) const {
    for (const TNode& child : Children(parent))
      if (EqualsIgnoringAsciiCase(child.Key, key))
        return child;
    return std::nullopt;
  }

private:
  std::span<const uint8_t> Data;
};

} // namespace

TVersionResource ParseVersionResource(std::span<const uint8_t> data) {
  TVersionResource resource;
  TNodeReader reader(data);
  // Empty data throws here, since even the 6-byte header does not fit.
  TNode root = reader.Read(0, data.size());
  if (root.ValueEnd - root.ValueBegin >= FixedInfoSize && reader.Le32(root.ValueBegin) == FixedInfoSignature) {
    resource.HasFixedInfo = true;
    // Offsets 8 to 23 of the fixed block hold the file version and then the product version, each
    // as a high and a low 32-bit word.
    resource.FileVersionMS = reader.Le32(root.ValueBegin + 8);
    resource.FileVersionLS = reader.Le32(root.ValueBegin + 12);
    resource.ProductVersionMS = reader.Le32(root.ValueBegin + 16);
    resource.ProductVersionLS = reader.Le32(root.ValueBegin + 20);
  }
  if (std::optional<TNode> varInfo = reader.FindChild(root, "VarFileInfo")) {
    if (std::optional<TNode> translation = reader.FindChild(*varInfo, "Translation")) {
      // Pairs of language and code page.
      for (size_t at = translation->ValueBegin; at + 4 <= translation->ValueEnd; at += 4)
        resource.Translations.push_back(uint32_t(reader.Le16(at)) << 16 | reader.Le16(at + 2));
    }
  }
  if (std::optional<TNode> stringInfo = reader.FindChild(root, "StringFileInfo")) {
    for (const TNode& table : reader.Children(*stringInfo)) {
      // One table per child of StringFileInfo, named by its key. Each child of a table gives one
      // key and text pair.
      TVersionResource::TStringTable& out = resource.StringTables.emplace_back();
      out.Name = table.Key;
      for (const TNode& value : reader.Children(table))
        out.Values.emplace_back(value.Key, Utf16LeToUtf8(reader.Bytes(value.ValueBegin, value.ValueEnd)));
    }
  }
  return resource;
}

std::optional<TVersionResource> ReadPeVersionResource(const std::string& path) {
  try {
    // The reader exists only for this statement.
    std::optional<std::vector<uint8_t>> data = TPeResources(path).Find(TPeResourceType::Version, VersionInfoId);
    if (!data)
      return std::nullopt;
    return ParseVersionResource(*data);
  } catch (const std::exception&) { // damaged file, or one too large to read
    return std::nullopt;
  }
}
