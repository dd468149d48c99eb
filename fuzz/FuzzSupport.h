#pragma once
// What the fuzz targets share: a clock whose sleeps cost nothing, a scratch folder of the
// running fuzzer for inputs that the code under test reads from a file, and the sample model
// catalogue the field model looks models up in.
#include "platform/Clock.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Sleeping moves the tick on at once, so that the gaps and time-outs of the link never wait.
class TInstantClock : public platform::IClock {
public:
  uint32_t TickMs() override { return Tick; }
  void SleepMs(uint32_t ms) override { Tick += ms; }
  platform::TLocalTime LocalTime() override { return {2025, 4, 25, 9, 31, 0, 0}; }
  platform::TLocalTime UtcTime() override { return {2025, 4, 25, 7, 31, 0, 0}; }

private:
  uint32_t Tick = 0;
};

// A folder of this process under /dev/shm (else $TMPDIR, else /tmp), made on first use and removed when the
// process ends normally.
const std::string& ScratchDir();
// Writes the bytes to a file of that name in the scratch folder; returns its path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

// Installs the process-wide objects the field model reaches (once): the global records, a
// text handler without translations, the catalogue read from resources/ModuleModels.txt and
// an empty project container.
void InstallProcessObjects();
// The text of resources/ModuleModels.txt, for targets that build catalogues of their own.
const std::string& SampleCatalogueText();

} // namespace fuzzsupport
