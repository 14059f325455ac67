// The remembered region of the latest capture and its re-capture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app/app.h"

namespace ostrel {

struct LastRegion {
  std::string label;
  uint32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t phys_width = 0, phys_height = 0;
};

std::expected<LastRegion, std::string> last_region_from_json(const Json& j);
Json last_region_to_json(const LastRegion& r);

Status save_last_region(const App& app, const LastRegion& r);
std::optional<LastRegion> load_last_region(const App& app);

// "overlay-<n>" names monitor n (one leading "+" allowed); anything else is 0.
uint64_t monitor_number_of(const std::string& label);

}  // namespace ostrel
