// What `ostrel` is asked on its command line. A request goes to the running
// program (over the single-instance socket) or, when none runs, is carried
// out by this one once it has started.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/app/app.h"

namespace ostrel {

struct LaunchRequest {
  enum class Kind { Show, Capture, LastRegion, Help };
  Kind kind = Kind::Show;
  std::string mode;    // Capture: "region", "window", "fullscreen", or empty: as the new-region hotkey
  double delay = 0;    // seconds before the capture starts
};

// The longest --delay taken, in seconds.
inline constexpr double kMaxLaunchDelay = 3600;

// The arguments after the program's name. `--driver` (the test driver) is
// the program's own and passes. The failure is one line for the user.
std::expected<LaunchRequest, std::string> parse_command_line(const std::vector<std::string>& args);

// The text of `ostrel --help`.
const std::string& command_line_help();

// Carries a request out on the main thread: Show brings the main window
// forward; a capture starts after its delay (a failure goes to the
// diagnostic stream).
void run_launch_request(const App& app, const LaunchRequest& request);

}  // namespace ostrel
