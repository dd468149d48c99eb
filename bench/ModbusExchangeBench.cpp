// Exchanges of the Modbus client against the simulated unit on a pseudo-terminal: a correct
// reply must end the exchange as soon as its last byte is in, never at the read time-out.
//
// ReadRegisters27: replies at once; reports exchanges per second.
// ReadRegisters27AtWireSpeed: the simulated link runs at 38400 baud; "wire_ratio" is the
// measured time of an exchange over the time its request and reply take on the wire (8N1: 10
// bits a byte), so a ratio near 1 means the client adds no waiting of its own.
#include "field/comm/CommLog.h"
#include "field/comm/ModbusClient.h"
#include "tools/fieldsim/PtyFront.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr uint8_t Unit = 1;
constexpr uint16_t Registers = 27;

void RunReads(benchmark::State& state, unsigned paceBaud) {
  CommLogConfigure("/dev/null/none", false); // a folder that cannot exist: no log, the link alone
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
  for (auto _ : state) {
    if (client.ReadRegisters(Unit, 3, 0, Registers, words) != 0) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  state.counters["exchanges_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
  if (paceBaud) {
    // The request (8 bytes) and the reply: address, function code, byte count, 2 x 27 bytes, CRC.
    double wireSeconds = (8.0 + 5.0 + 2.0 * Registers) * 10.0 / paceBaud;
    state.counters["wire_ratio"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * wireSeconds,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
}

void ReadRegisters27(benchmark::State& state) { RunReads(state, 0); }
void ReadRegisters27AtWireSpeed(benchmark::State& state) { RunReads(state, 38400); }

} // namespace

BENCHMARK(ReadRegisters27)->UseRealTime()->MinTime(1.0);
BENCHMARK(ReadRegisters27AtWireSpeed)->UseRealTime()->MinTime(1.0);
