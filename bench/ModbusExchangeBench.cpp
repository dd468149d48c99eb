// Exchanges of the Modbus client against the simulated unit on a pseudo-terminal: a correct
// reply must end the exchange as soon as its last byte is in, never at the read time-out.
// The communication log is on, buffered, in a folder of the run, as the program always has it
// (every request and every frame is a line of it).
//
// ReadRegisters27: replies at once; reports exchanges per second.
// ReadRegisters27AtWireSpeed: the simulated link runs at 38400 baud; "wire_ratio" is the
// measured time of the exchanges over the time their bytes took on the wire (the bytes the
// simulated unit received and sent, 8N1: 10 bits a byte), so a ratio near 1 means the client
// adds no waiting of its own. Goal: wire_ratio at most 1.05 (an exchange ends with its reply's
// last byte, not at a time-out); ReadRegisters27 has no goal of its own, it shows the client's
// cost per exchange when the link takes no time.
#include "BenchInstallation.h"

#include "field/comm/ModbusClient.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr uint8_t Unit = 1;
constexpr uint16_t Registers = 27;

void RunReads(benchmark::State& state, unsigned paceBaud) {
  TBenchCommLog log;
  if (!log.Ready()) {
    state.SkipWithError("cannot make the log's folder");
    return;
  }
  fieldsim::TSimulator simulator;
  for (uint16_t r = 0; r < Registers; ++r)
    simulator.Unit(Unit).HoldingRegisters[r] = r;
  fieldsim::TPtyFront front(simulator);
  front.SetBaudPacing(paceBaud);

  TModbusClient client;
  client.SetPort(front.SlavePath());
  if (!client.Open()) {
    state.SkipWithError("cannot open the simulated port");
    return;
  }
  uint16_t words[Registers];
  const uint64_t bytesBefore = front.WireBytes();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (client.ReadRegisters(Unit, 3, 0, Registers, words) != 0) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["exchanges_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
  if (paceBaud) {
    const double wireSeconds = static_cast<double>(front.WireBytes() - bytesBefore) * 10.0 / paceBaud;
    state.counters["wire_ratio"] = wireSeconds > 0 ? elapsed.count() / wireSeconds : 0;
  }
  client.Close();
}

void ReadRegisters27(benchmark::State& state) { RunReads(state, 0); }
void ReadRegisters27AtWireSpeed(benchmark::State& state) { RunReads(state, 38400); }

} // namespace

BENCHMARK(ReadRegisters27)->UseRealTime()->MinTime(1.0);
BENCHMARK(ReadRegisters27AtWireSpeed)->UseRealTime()->MinTime(1.0);
