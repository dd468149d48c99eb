#include "pages/automation/HarmonicsChart.h"

#include "common/LibraryLoader.h"
#include "field/comm/CommLog.h"
#include "platform/KnownFolders.h"

#include <string>

namespace {

// Loaded once and kept for the rest of the run: the charts it made may live until the end.
TMakeHarmonicsChartFunction ChartMaker() {
  // Beside the program only (the build puts a copy beside each of its own programs that shows
  // the list view), so that no other folder decides what code the program runs.
  static const TMakeHarmonicsChartFunction maker =
      LoadHarmonicsChartModule(platform::ProgramDir() + "/" OVRA_CHARTS_MODULE_NAME);
  return maker;
}

} // namespace

TMakeHarmonicsChartFunction LoadHarmonicsChartModule(const std::string& path) {
  try {
    TLibraryLoader module(path, "harmonics charts module");
    TMakeHarmonicsChartFunction maker = nullptr;
    module.Resolve(OVRA_HARMONICS_CHART_ENTRY_POINT, maker);
    module.Keep();
    return maker;
  } catch (const ELibraryLoadError& e) {
    CommLog("HARMONICS CHARTS MODULE NOT LOADED: %s\n", e.Reason().c_str());
    return nullptr;
  }
}

std::unique_ptr<IHarmonicsChart> MakeHarmonicsChart(const THarmonicsChartSpec& spec) {
  const TMakeHarmonicsChartFunction maker = ChartMaker();
  return std::unique_ptr<IHarmonicsChart>(maker ? maker(spec) : nullptr);
}
