// fieldsim: a simulated unit on a pseudo-terminal, for running the program or a benchmark
// without hardware. It prints the port path to give the program, then serves until killed.
//
//   fieldsim [--unit N] [--registers COUNT] [--pace BAUD]
#include "tools/fieldsim/PtyFront.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

void Usage() {
  std::fprintf(stderr, "usage: fieldsim [--unit N] [--registers COUNT] [--pace BAUD]\n");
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
  unsigned unit = 1, registers = 128, pace = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc)
      Usage();
    if (arg == "--unit")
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

  fieldsim::TPtyFront front(simulator);
  front.SetBaudPacing(pace);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("%s\n", front.SlavePath().c_str());
  std::fflush(stdout);
  while (!stopRequested)
    pause();
  return 0;
}
