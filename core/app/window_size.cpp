/*
 * Works out the largest logical screen extent and forces requested window sizes into a given
 * range.
 */
#include "core/app/window_size.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

Size monitors_limit(const App& app) {
  auto monitors = app.desktop().screens.monitors();
  if (!monitors || monitors->empty()) return {kFallbackScreenSide, kFallbackScreenSide};
  Size out;
  for (const auto& m : *monitors) {
    const double scale = std::isfinite(m.scale) && m.scale > 0 ? m.scale : 1.0;
    // Width and height are maximised separately: 3840x2160 at scale 2 beside 1080x1920 at scale 1
    // gives 1920x1920, a size neither monitor has.
    out.width = std::max(out.width, m.width / scale);
    out.height = std::max(out.height, m.height / scale);
  }
  if (out.width < 1 || out.height < 1) return {kFallbackScreenSide, kFallbackScreenSide};
  return out;
}

Size clamp_size(Size wanted, Size min, Size max) {
  auto side = [](double v, double lo, double hi) {
    if (!std::isfinite(v)) v = lo;
    return std::min(std::max(v, lo), hi);
  };
  return {side(wanted.width, min.width, max.width), side(wanted.height, min.height, max.height)};
}

}  // namespace ostrel
