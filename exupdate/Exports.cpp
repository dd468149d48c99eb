// The three exported functions of OvraCfgU. Only they are visible (the build compiles with
// hidden visibility and links with exupdate/OvraCfgU.map); the work is in exupdate/ExUpdate.h.
// No exception leaves them: one that escapes the steps ends the call with the function's
// failure result (3 for ExUpdate_Init, 2 for the other two).
//
// The XML parser (pugixml) needs no set-up, so loading and unloading the library do no work.
#include "exupdate/ExUpdate.h"

#include <type_traits>

#define OVRA_EXUPDATE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <class Record, class Work>
int32_t Guarded(const Record* params, int32_t failure, Work work) noexcept {
  if (!params)
    return failure;
  try {
    return work(*params);
  } catch (...) {
    return failure;
  }
}

} // namespace

OVRA_EXUPDATE_EXPORT int32_t ExUpdate_Init(const TExUpdateInitParams* params) {
  return Guarded(params, 3, exupdate::Init);
}

OVRA_EXUPDATE_EXPORT int32_t ExUpdate_IsSoftwareUpdated(const TExUpdateSwParams* params) {
  return Guarded(params, 2, exupdate::IsSoftwareUpdated);
}

OVRA_EXUPDATE_EXPORT int32_t ExUpdate_UpdateFwzFiles(const TExUpdateFwzParams* params) {
  return Guarded(params, 2, exupdate::UpdateFwzFiles);
}

// The signatures the program looks up must be these.
static_assert(std::is_same_v<decltype(&ExUpdate_Init), TExUpdateInitFunction>);
static_assert(std::is_same_v<decltype(&ExUpdate_IsSoftwareUpdated), TExUpdateIsSoftwareUpdatedFunction>);
static_assert(std::is_same_v<decltype(&ExUpdate_UpdateFwzFiles), TExUpdateUpdateFwzFilesFunction>);
