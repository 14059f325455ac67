/*
 * Runs commands from lines of JSON text: a request holds id, cmd and optional args, and its answer
 * is one line with the same id and either ok or err. Events become lines of their own, with a null
 * "to" for a broadcast.
 */
#include "core/app/driver.h"

namespace ostrel {

void driver_handle_line(const App& app, std::string_view line, const LineWriter& write,
                        const ExtraCommands& extra) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  Json request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  auto reject = [&](Json id, const std::string& why) {
    Json out = Json::object();
    out["id"] = std::move(id);
    out["err"] = why;
    // Without an indent the dump stays on one line; invalid UTF-8 is replaced, where the default
    // handler would throw.
    write(out.dump(-1, ' ', false, Json::error_handler_t::replace));
  };
  if (request.is_discarded() || !request.is_object()) return reject(nullptr, "so'rov JSON obyekt emas");
  Json id = request.value("id", Json(nullptr));
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return reject(id, "so'rovda 'cmd' matni yo'q");
  const std::string name = cmd->get<std::string>();
  const Json args = request.value("args", Json::object());
  // id and write are captured by value because a reply may come after this function has returned.
  ReplyFn reply = [id, write](Reply r) {
    Json out = Json::object();
    out["id"] = id;
    if (r) {
      out["ok"] = std::move(*r);
    } else {
      out["err"] = r.error();
    }
    write(out.dump(-1, ' ', false, Json::error_handler_t::replace));
  };
  // extra goes first and returns true when it has taken the command; it must then see to the reply
  // itself.
  if (extra && extra(name, args, reply)) return;
  dispatch(app, name, args, std::move(reply));
}

std::string driver_event_line(const std::optional<std::string>& to, const std::string& event,
                              const Json& payload) {
  Json out = Json::object();
  out["event"] = event;
  out["payload"] = payload;
  out["to"] = to ? Json(*to) : Json(nullptr);
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace ostrel
