#pragma once
// The parts of a zip package (an Office Open XML file) held in memory: read whole from bytes,
// changed part by part, and written back as new bytes. Sizes are bounded, so a damaged or
// hostile file cannot make us allocate without limit.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TPackageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TZipPackage {
public:
  // Largest part and largest sum of parts read (bytes).
  static constexpr size_t MaxPartSize = 64u << 20;
  static constexpr size_t MaxTotalSize = 256u << 20;

  // Throws TPackageError when the bytes are not a zip archive or a part cannot be read.
  static TZipPackage FromBytes(std::string_view bytes);
  // The package as zip bytes, parts deflated in their order.
  std::string ToBytes() const;

  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // Throws TPackageError when there is no such part.
  const std::string& Get(std::string_view name) const;
  // Replaces the part or appends it.
  void Put(std::string_view name, std::string bytes);
  void Remove(std::string_view name);
  std::vector<std::string> Names() const;

private:
  struct TPart {
    std::string Name;
    std::string Bytes;
  };
  std::vector<TPart> Parts;

  const TPart* Find(std::string_view name) const;
};

} // namespace platform
