#pragma once
// Serves version resources from memory in place of the resource reader, installed for the
// lifetime of the object.
#include "common/VersionInfo.h"

#include <map>

class TFakeVersionInfoProvider : public IVersionInfoProvider {
public:
  TFakeVersionInfoProvider() { SetVersionInfoProvider(this); }
  ~TFakeVersionInfoProvider() override { SetVersionInfoProvider(nullptr); }

  std::optional<TVersionResource> ReadVersionResource(const std::string& path) override {
    auto found = Files.find(path);
    if (found == Files.end())
      return std::nullopt;
    return found->second;
  }

  // A resource with one translation (U.S. English, Unicode) holding the given strings.
  static TVersionResource Resource(uint32_t productMS, uint32_t productLS,
                                   std::vector<std::pair<std::string, std::string>> strings) {
    TVersionResource resource;
    resource.HasFixedInfo = true;
    resource.ProductVersionMS = productMS;
    resource.ProductVersionLS = productLS;
    resource.Translations = {0x040904B0};
    resource.StringTables = {{"040904B0", std::move(strings)}};
    return resource;
  }

  std::map<std::string, TVersionResource> Files;
};
