/*
 * Turns a byte stream into JSON requests and their results into JSON reply lines. driver_feed cuts
 * the stream at newlines and hands each finished line to the caller's handler, keeping an
 * unfinished one in DriverLines between calls; driver_finish passes on what is left at the end.
 * driver_handle_line parses one line, offers the command to the extra controls and then to
 * dispatch, and echoes the request's id in the reply.
 */
#include "core/commands/driver.h"

#include <utility>

#include "core/common/json.h"

namespace ostrel {
namespace {

// Ids come back exactly as sent: null, a text or a whole number that fits
// 64 bits. Anything else (a fraction, an id past 2^64 that the parser turns
// into a float, an object) could not be echoed faithfully and is refused.
bool is_echoable_id(const Json& id) {
  // is_number_integer also holds for unsigned values, so ids from 2^63 to 2^64-1 pass.
  return id.is_null() || id.is_string() || id.is_number_integer();
}

std::string error_line(Json id, const std::string& why) {
  Json out = Json::object();
  out["id"] = std::move(id);
  out["err"] = why;
  // Indent -1 keeps the reply on one line. The replace handler swaps invalid UTF-8 for U+FFFD,
  // where the default one would throw.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void driver_handle_line(const App& app, std::string_view line, const LineWriter& write,
                        const ExtraCommands& extra) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  auto reject = [&](Json id, const std::string& why) { write(error_line(std::move(id), why)); };
  auto parsed = parse_json(line);
  if (!parsed) return reject(nullptr, "so'rov o'qilmadi: " + parsed.error());
  Json request = std::move(*parsed);
  if (!request.is_object()) return reject(nullptr, "so'rov JSON obyekt emas");
  Json id = request.value("id", Json(nullptr));
  // The refusal carries a null id because the one sent cannot be echoed.
  if (!is_echoable_id(id)) return reject(nullptr, "so'rov 'id'si null, matn yoki 64 bitli butun son bo'lishi kerak");
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return reject(id, "so'rovda 'cmd' matni yo'q");
  const std::string name = cmd->get<std::string>();
  auto a = request.find("args");
  const Json args = a == request.end() ? Json::object() : std::move(*a);
  // Captures id and write by value, since an async command may answer after this function has
  // returned.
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

bool driver_feed(DriverLines& in, std::string_view bytes, const LineWriter& write, const LineHandler& on_line) {
  while (!bytes.empty()) {
    const size_t nl = bytes.find('\n');
    const std::string_view part = bytes.substr(0, nl);
    // Checked before appending, so partial never exceeds the limit: with max_bytes 10, 8 bytes
    // held and 3 arriving, the line is dropped at once.
    if (!in.dropping && in.partial.size() + part.size() > in.max_bytes) {
      in.dropping = true;
      // Swapping with a temporary releases the buffer; clear() would keep its capacity.
      std::string().swap(in.partial);
      write(error_line(nullptr, "so'rov " + std::to_string(in.max_bytes) + " baytdan uzun"));
    }
    if (nl == std::string_view::npos) {
      if (!in.dropping) in.partial.append(part);
      return true;
    }
    bytes.remove_prefix(nl + 1);
    // This newline ends an over-long line: the flag is reset and the tail skipped, as its error is
    // already written.
    if (std::exchange(in.dropping, false)) continue;
    bool go_on;
    // A line that lies whole in this chunk is passed as a view, without a copy.
    if (in.partial.empty()) {
      go_on = on_line(part);
    } else {
      in.partial.append(part);
      go_on = on_line(in.partial);
      in.partial.clear();
    }
    if (!go_on) return false;
  }
  return true;
}

void driver_finish(DriverLines& in, const LineHandler& on_line) {
  if (!in.dropping && !in.partial.empty()) on_line(in.partial);
  in = DriverLines{in.max_bytes};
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
