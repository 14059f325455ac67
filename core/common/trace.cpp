/*
 * Writes timestamped marks to stderr, each line built whole and sent in one call; with tracing
 * off, the clock is never read.
 */
#include "core/common/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ostrel {

bool tracing() {
  // Looked up once, on first use; later environment changes have no effect.
  static const bool on = std::getenv("OSTREL_TRACE") != nullptr;
  return on;
}

void trace_mark(std::string_view what) {
  if (!tracing()) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double ms = std::chrono::duration<double, std::milli>(now).count();
  std::string line = "trace " + std::to_string(ms) + " ";
  line += what;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace ostrel
