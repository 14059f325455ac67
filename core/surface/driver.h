// The test driver protocol: JSON lines in, JSON lines out.
//   request  {"id": 7, "cmd": "save_to_history", "args": {"pngB64": "…"}}
//   reply    {"id": 7, "ok": <result>}  or  {"id": 7, "err": "<text>"}
//   event    {"event": "ostrel://…", "payload": …, "to": null | "<label>"}
// Requests go through the same dispatcher, on the same thread, as a page's.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/surface/commands.h"

namespace ostrel {

using LineWriter = std::function<void(const std::string& line)>;

// Handles one input line; the reply line reaches write (possibly later, from
// another thread for the async commands). Lines that are not a request object
// get {"id": null, "err": "…"}. `extra` may take commands the core does not
// know (the fake desktop's "fake.*" controls); it returns false to decline.
using ExtraCommands = std::function<bool(std::string_view cmd, const Json& args, ReplyFn reply)>;
void driver_handle_line(const App& app, std::string_view line, const LineWriter& write,
                        const ExtraCommands& extra = nullptr);

std::string driver_event_line(const std::optional<std::string>& to, const std::string& event,
                              const Json& payload);

}  // namespace ostrel
