/*
 * Replaces the global operator new and delete so that, while a probe is active on the calling
 * thread, each block's usable size is added to a live count when it is allocated and taken off
 * when it is released. The highest live count reached is kept as the peak.
 */
#include "tests/common/AllocationProbe.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Per thread and constant-initialised, so that the counting itself never allocates.
struct TCounts {
  bool Active = false;
  int64_t Live = 0;
  int64_t Peak = 0;
  int64_t Allocations = 0;
};
thread_local TCounts counts;

} // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block)
    throw std::bad_alloc();
  if (counts.Active) {
    // Counting malloc_usable_size on both sides makes each delete take back exactly what its new
    // added.
    counts.Live += static_cast<int64_t>(malloc_usable_size(block));
    counts.Peak = std::max(counts.Peak, counts.Live);
    ++counts.Allocations;
  }
  return block;
}

void operator delete(void* block) noexcept {
  if (block && counts.Active)
    counts.Live -= static_cast<int64_t>(malloc_usable_size(block));
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace testsupport {

TAllocationProbe::TAllocationProbe() { counts = TCounts{true, 0, 0, 0}; }

TAllocationProbe::~TAllocationProbe() { counts.Active = false; }

int64_t TAllocationProbe::PeakBytes() const { return counts.Peak; }

int64_t TAllocationProbe::Allocations() const { return counts.Allocations; }

} // namespace testsupport
