#include "core/surface/driver.h"

#include "core/common/json.h"

namespace ostrel {
namespace {

// Ids come back exactly as sent: null, a text or a whole number that fits
// 64 bits. Anything else (a fraction, an id past 2^64 that the parser turns
// into a float, an object) could not be echoed faithfully and is refused.
bool is_echoable_id(const Json& id) {
  return id.is_null() || id.is_string() || id.is_number_integer();
}

}  // namespace

void driver_handle_line(const App& app, std::string_view line, const LineWriter& write,
                        const ExtraCommands& extra) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  auto reject = [&](Json id, const std::string& why) {
    Json out = Json::object();
    out["id"] = std::move(id);
    out["err"] = why;
    write(out.dump(-1, ' ', false, Json::error_handler_t::replace));
  };
  auto parsed = parse_json(line);
  if (!parsed) return reject(nullptr, "so'rov o'qilmadi: " + parsed.error());
  Json request = std::move(*parsed);
  if (!request.is_object()) return reject(nullptr, "so'rov JSON obyekt emas");
  Json id = request.value("id", Json(nullptr));
  if (!is_echoable_id(id)) return reject(nullptr, "so'rov 'id'si null, matn yoki 64 bitli butun son bo'lishi kerak");
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return reject(id, "so'rovda 'cmd' matni yo'q");
  const std::string name = cmd->get<std::string>();
  auto a = request.find("args");
  const Json args = a == request.end() ? Json::object() : std::move(*a);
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
  answer_guarded(reply, [&](const ReplyFn& once) {
    if (!extra || !extra(name, args, once)) dispatch(app, name, args, once);
  });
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
