// The test driver protocol: JSON lines in, JSON lines out.
//   request  {"id": 7, "cmd": "save_to_history", "args": {"pngB64": "…"}}
//   reply    {"id": 7, "ok": <result>}  or  {"id": 7, "err": "<text>"}
//   event    {"event": "ostrel://…", "payload": …, "to": null | "<label>"}
// Requests go through the same dispatcher, on the same thread, as a page's.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/commands/commands.h"

namespace ostrel {

using LineWriter = std::function<void(const std::string& line)>;

// Handles one input line; the reply line reaches write (possibly later, from
// another thread for the async commands). Lines that are not a request object
// get {"id": null, "err": "…"}. `extra` may take commands the core does not
// know (the fake desktop's "fake.*" controls); it returns false to decline.
using ExtraCommands = std::function<bool(std::string_view cmd, const Json& args, ReplyFn reply)>;
void driver_handle_line(const App& app, std::string_view line, const LineWriter& write,
                        const ExtraCommands& extra = nullptr);

// The longest request line taken: a 4K frame's PNG in Base64 (at most about
// 45 MB) with room to spare.
inline constexpr size_t kMaxDriverLineBytes = size_t(64) << 20;

// Cuts the input stream into lines. A line that grows past max_bytes is
// answered {"id": null, "err": "…"} as soon as it does and dropped up to its
// newline, so a line that never ends holds no more than the limit.
struct DriverLines {
  size_t max_bytes = kMaxDriverLineBytes;
  std::string partial;     // the line read so far
  bool dropping = false;   // the line went past max_bytes
};

// Hands each line ended in `bytes` to on_line, which returns false to stop
// (the rest is left unread); returns false when it stopped.
using LineHandler = std::function<bool(std::string_view line)>;
bool driver_feed(DriverLines& in, std::string_view bytes, const LineWriter& write, const LineHandler& on_line);
// End of input: a last line without its newline counts as well.
void driver_finish(DriverLines& in, const LineHandler& on_line);

std::string driver_event_line(const std::optional<std::string>& to, const std::string& event,
                              const Json& payload);

}  // namespace ostrel
