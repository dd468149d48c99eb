#pragma once
// Counts what the calling thread takes from the global operator new while a probe lives on it,
// so that a test can bound the memory a routine needs without timing anything. The test
// program test_common replaces operator new and operator delete for this
// (tests/common/AllocationProbe.cpp); other threads and other times are not counted.
#include <cstddef>
#include <cstdint>

namespace testsupport {

class TAllocationProbe {
public:
  TAllocationProbe();
  ~TAllocationProbe();
  TAllocationProbe(const TAllocationProbe&) = delete;
  TAllocationProbe& operator=(const TAllocationProbe&) = delete;

  // The most bytes held at once by allocations made since the probe was created.
  int64_t PeakBytes() const;
  // How many allocations were made since then.
  int64_t Allocations() const;
};

} // namespace testsupport
