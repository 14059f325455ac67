// The command table: 43 commands by exact name, argument decoding, one
// reply per request.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app.h"
#include "core/commands/main_window.h"

namespace ostrel {

using Reply = std::expected<Json, std::string>;
using ReplyFn = std::function<void(Reply)>;

// Runs the command on the calling (main) thread and calls reply exactly once,
// now or later (the async commands reply from the task runner). A name that
// is not in the table, a missing key or a wrongly typed argument is rejected
// with a text naming the command (and the argument) before any handler runs.
// relaunch_app never replies: the process restarts.
void dispatch(const App& app, std::string_view command, const Json& args, ReplyFn reply);

// Calls handle with a reply that answers at most once. Whatever handle
// throws becomes the error reply "kutilmagan xato: …" unless it had answered
// already: a library's exception never ends the program or loses a reply.
void answer_guarded(const ReplyFn& reply, const std::function<void(const ReplyFn&)>& handle);

// Names of every command, in table order.
const std::vector<std::string_view>& command_names();

// The table as data, for the pages' typed command map to be checked against:
// {"name": {"key": "text" | "bool" | "u32" | "number" | "object"}, …}, an
// optional key's kind ending in "?".
Json command_table_json();

// The setup step, run once on the main thread when the loop is ready and the
// "main" window exists. Returns the fatal error text when the tray fails.
Status run_setup(const App& app);

}  // namespace ostrel
