// Timing marks for finding where a capture's time goes. With OSTREL_TRACE set
// in the environment each mark is one line on stderr:
//   trace <milliseconds since 1970, with fractions> <what>
// The same clock as the pages' performance.timeOrigin + performance.now(),
// so the page's own marks (printed through its console) line up.
#pragma once

#include <string_view>

namespace ostrel {

bool tracing();
void trace_mark(std::string_view what);

}  // namespace ostrel
