// A language file: the language list and the translations of the language chosen from it,
// the texts unescaped and a translated printf format checked against the English one.
#include "common/UiFormat.h"
#include "fuzz/FuzzSupport.h"
#include "shellcore/UiTextHandler.h"

#include <filesystem>

namespace {

const std::string& LanguageDir() {
  static const std::string dir = [] {
    std::filesystem::path path = std::filesystem::path(fuzzsupport::ScratchDir()) / "languages";
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The language list is read from "common.xml", which is a translation file as well.
  const std::string& folder = LanguageDir();
  fuzzsupport::WriteScratchFile("languages/common.xml", data, size);
  TUiTextHandler texts(fuzzsupport::ScratchDir());
  texts.LoadLanguages(folder);
  for (const char* language : {"en-EN", "de", "1031"}) {
    texts.SetLanguage(language, false);
    texts.GetText("Language", "LANGUAGE_NAME", "English");
    std::string format = texts.GetText("Messages", "Format", "%s: %d of %u (%.2f) 0x%04X %c%%");
    FormatUiText("%s: %d of %u (%.2f) 0x%04X %c%%", format, "text", -1, 2u, 3.5, 0xABCDu, 'x');
  }
  return 0;
}
