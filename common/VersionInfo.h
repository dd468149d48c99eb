#pragma once
// Values of a file's version resource. The running program's own values come from the build;
// other files' come from the reader of their resource format, which is installed here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What GetVersionInfoValue reads of a version resource.
struct TVersionResource {
  struct TStringTable {
    std::string Name; // language and code page as "%04X%04X", e.g. "040904B0"
    std::vector<std::pair<std::string, std::string>> Values; // value name, text
  };

  // The fixed information block: versions as two 32-bit words each, a.b in the high word
  // and c.d in the low one.
  bool HasFixedInfo = false;
  uint32_t FileVersionMS = 0, FileVersionLS = 0;
  uint32_t ProductVersionMS = 0, ProductVersionLS = 0;
  // The entries of "\VarFileInfo\Translation" in order, each language << 16 | code page.
  std::vector<uint32_t> Translations;
  // The tables of "\StringFileInfo".
  std::vector<TStringTable> StringTables;
};

// Reads version resources of files in a format of its own (the resource reader of Windows
// PE files). It is called from any thread.
class IVersionInfoProvider {
public:
  virtual ~IVersionInfoProvider() = default;
  // The file's version resource; nothing when the file has none or cannot be read.
  virtual std::optional<TVersionResource> ReadVersionResource(const std::string& path) = 0;
};

// Installs the provider for files other than the running program (null removes it). The
// caller keeps ownership and installs it before other threads ask for versions.
void SetVersionInfoProvider(IVersionInfoProvider* provider);

// The running program's own version resource: the product and file version are the build's
// project version (with its fourth part as pre-release number) and "ProductRevision" is the
// build's revision number.
TVersionResource OwnVersionResource();

// The version resource of the running program (from the build) or of another file (from the
// installed provider); nothing when there is none.
std::optional<TVersionResource> ReadVersionResource(const std::string& path);

// Formats of the fixed values.
enum TVersionFormat {
  vfText = 0,   // "2.01.00", with " Pre-release 3" when d is not 0
  vfDotted = 1, // "2.01.00.03"
  vfDigits = 2, // "02010003"
};

// a.b.c.d in one of the formats above ("" for another format).
std::string FormatVersion(unsigned a, unsigned b, unsigned c, unsigned d, int format);

// "FixedFileVersion" or "FixedProductVersion" (any case) in the given format, or any string
// value of the resource's first translation; "" when the value cannot be read.
std::string GetVersionInfoValue(const std::string& path, std::string_view name, int format);
