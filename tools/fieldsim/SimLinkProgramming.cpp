// The link programming failures that tests plan on the simulated interface.
#include "tools/fieldsim/SimInterface.h"

namespace fieldsim {

bool TSimInterface::RefusesLinkRequest(const TBytes& inner) {
  // 103, 52: link or unlink two modules while push-and-link programming runs.
  constexpr uint8_t Configuration = 103, LinkModules = 52;
  unsigned& refused = Model.Interface.RefusedLinkRequests;
  if (refused == 0 || inner.size() < 2 || inner[0] != Configuration || inner[1] != LinkModules)
    return false;
  --refused;
  return true;
}

} // namespace fieldsim
