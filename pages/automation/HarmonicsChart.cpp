#include "pages/automation/HarmonicsChart.h"

#include "platform/KnownFolders.h"

#include <dlfcn.h>

#include <string>

namespace {

// Loaded once and kept for the rest of the run: the charts it made may live until the end.
TMakeHarmonicsChartFunction ChartMaker() {
  static const TMakeHarmonicsChartFunction maker = [] {
    // Beside the program only (the build puts a copy beside each of its own programs that
    // shows the list view), so that no other folder decides what code the program runs.
    void* module = dlopen((platform::ProgramDir() + "/" OVRA_CHARTS_MODULE_NAME).c_str(), RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<TMakeHarmonicsChartFunction>(dlsym(module, OVRA_HARMONICS_CHART_ENTRY_POINT))
                  : nullptr;
  }();
  return maker;
}

} // namespace

std::unique_ptr<IHarmonicsChart> MakeHarmonicsChart(const THarmonicsChartSpec& spec) {
  const TMakeHarmonicsChartFunction maker = ChartMaker();
  return std::unique_ptr<IHarmonicsChart>(maker ? maker(spec) : nullptr);
}
