#include "core/capture/capture.h"

namespace ostrel {

// The capture cycle lands with the overlay windows; until then a start says so.
Status start_capture(const App&, CaptureTrigger) {
  return std::unexpected("capture: hali qurilmagan");
}

Status start_last_region_capture(const App&) {
  return std::unexpected("capture: hali qurilmagan");
}

}  // namespace ostrel
