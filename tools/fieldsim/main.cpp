// fieldsim: a simulated installation on a pseudo-terminal, for running the program or a
// benchmark without hardware. It prints the port path to give the program, then serves
// until killed.
//
//   fieldsim [--installation FILE [--catalogue FILE] [--alarm ALARM]...] [--unit N] [--registers COUNT]
//            [--pace BAUD]
//
// --installation serves the communication interface and modules that FILE describes
// (InstallationFile.h; tools/fieldsim/sample-installation.txt is one). The plain unit of
// --unit (default 1) with --registers registers and coils (default 128) answers wherever
// the installation has no device. --catalogue (the model catalogue text,
// resources/ModuleModels.txt) brings the installation alive (LiveValues.h): the modules of
// known models answer their model's registers with moving measures, and breakers and
// contactors follow their commands. Each --alarm adds an alarm to the interface's alarm table
// after the file's own, written as the file's "alarm" statement writes it after its name
// ("2025-04-25 09:31:00 set=1 kind=5 code=3").
#include "field/ModuleModels.h"
#include "platform/Clock.h"
#include "tools/fieldsim/InstallationFile.h"
#include "tools/fieldsim/LiveValues.h"
#include "tools/fieldsim/PtyFront.h"
#include "tools/fieldsim/SimInterface.h"

#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
void Usage() {
  std::fprintf(stderr,
               "usage: fieldsim [--installation FILE [--catalogue FILE] [--alarm ALARM]...] [--unit N] "
               "[--registers COUNT] [--pace BAUD]\n");
  std::exit(2);
}

unsigned Number(const char* text, unsigned max) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 0);
  if (!*text || *end || value > max)
    Usage();
  return static_cast<unsigned>(value);
}
} // namespace

int main(int argc, char** argv) {
  // The serving threads inherit this mask: SIGINT and SIGTERM stay pending until the main
  // thread takes them below. Were a serving thread to take one, the main thread would never
  // learn of it and the simulator would not stop (seen after a SIGTERM sent while stopped).
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  unsigned unit = 1, registers = 128, pace = 0;
  std::string installationFile, catalogueFile;
  std::vector<std::string> alarms;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc)
      Usage();
    if (arg == "--installation")
      installationFile = argv[++i];
    else if (arg == "--catalogue")
      catalogueFile = argv[++i];
    else if (arg == "--alarm")
      alarms.push_back(argv[++i]);
    else if (arg == "--unit")
      unit = Number(argv[++i], 247);
    else if (arg == "--registers")
      registers = Number(argv[++i], 65535);
    else if (arg == "--pace")
      pace = Number(argv[++i], 4000000);
    else
      Usage();
  }

  fieldsim::TSimulator simulator;
  fieldsim::TUnitMap& map = simulator.Unit(static_cast<uint8_t>(unit));
  for (unsigned r = 0; r < registers; ++r) {
    map.HoldingRegisters[static_cast<uint16_t>(r)] = static_cast<uint16_t>(r);
    map.InputRegisters[static_cast<uint16_t>(r)] = static_cast<uint16_t>(r);
    map.Coils[static_cast<uint16_t>(r)] = r % 2;
    map.DiscreteInputs[static_cast<uint16_t>(r)] = r % 3 == 0;
  }

  if (!alarms.empty() && installationFile.empty())
    Usage();
  std::unique_ptr<fieldsim::TSimInterface> interface;
  if (!installationFile.empty()) {
    std::ifstream in(installationFile);
    if (!in) {
      std::fprintf(stderr, "fieldsim: cannot read %s\n", installationFile.c_str());
      return 1;
    }
    fieldsim::TSimInstallation installation;
    try {
      installation = fieldsim::ReadInstallation(in);
    } catch (const std::runtime_error& error) {
      std::fprintf(stderr, "fieldsim: %s: %s\n", installationFile.c_str(), error.what());
      return 1;
    }
    for (const std::string& alarm : alarms) {
      try {
        if (!installation.Interface.AddAlarm(fieldsim::ReadAlarm(alarm))) {
          std::fprintf(stderr, "fieldsim: --alarm %s: the alarm table is full\n", alarm.c_str());
          return 1;
        }
      } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "fieldsim: --alarm %s: %s\n", alarm.c_str(), error.what());
        return 1;
      }
    }
    if (installation.Interface.ClockFromComputer) {
      const platform::TLocalTime now = platform::LocalTime();
      installation.Interface.SetClock(now.Year, static_cast<uint8_t>(now.Month), static_cast<uint8_t>(now.Day),
                                      static_cast<uint8_t>(now.Hour), static_cast<uint8_t>(now.Minute),
                                      static_cast<uint8_t>(now.Second));
    }
    interface = std::make_unique<fieldsim::TSimInterface>(simulator, std::move(installation));
  }

  TModuleModels models;
  std::unique_ptr<fieldsim::TLiveInstallation> live;
  if (interface && !catalogueFile.empty()) {
    std::ifstream in(catalogueFile);
    if (!in) {
      std::fprintf(stderr, "fieldsim: cannot read %s\n", catalogueFile.c_str());
      return 1;
    }
    models.LoadFromText(std::string(std::istreambuf_iterator<char>(in), {}));
    live = std::make_unique<fieldsim::TLiveInstallation>(simulator, *interface, [&models](uint32_t objectCode) {
      const TModuleModel* model = models.FindByObjectCode(static_cast<int32_t>(objectCode));
      return model ? model->Type : 0;
    });
  }

  fieldsim::TPtyFront front(simulator);
  front.SetBaudPacing(pace);
  std::printf("%s\n", front.SlavePath().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  return 0;
}
