#pragma once
// The run of the registered benchmarks that a benchmark's own main ends with: the command
// line read, the benchmarks run, 1 for an argument it does not know.
#include <benchmark/benchmark.h>

inline int RunRegisteredBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
