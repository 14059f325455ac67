// Hotkeys on sway: a binding per hotkey that runs nothing (`nop
// ostrel:<id>:pressed`) and its --release twin, heard as binding events on a
// subscribed IPC connection. sway answers success when a chord is bound
// already, so the configuration's own bindings are read first.
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/common/trace.h"
#include "platform/accelerator.h"
#include "platform/linux/wayland/wayland_desktop.h"

namespace ostrel {

namespace {

// Registers hotkeys with sway and calls their handlers as the keys go down and up. Commands and
// the configuration query each use a short-lived connection, while events arrive on one long-lived
// subscribed socket watched by the GLib main loop. A registration looks for clashes, makes sure
// that socket is listening, then binds the chord to a command carrying a fresh id. Events bring
// the command text back, and the id in it finds the entry in the bindings list.
constexpr uint32_t kRunCommand = 0, kSubscribe = 2, kGetConfig = 9;
// The top bit of the type marks an event, so this cannot be taken for the reply to a request.
constexpr uint32_t kBindingEvent = 0x80000005;
constexpr char kPrefix[] = "nop ostrel:";

Status run_commands(const std::string& socket, const std::string& commands) {
  auto r = sway_request(socket, kRunCommand, commands);
  if (!r) return std::unexpected(r.error());
  if (r->is_array())
    for (const auto& each : *r)
      if (!each.value("success", false)) return std::unexpected("sway: " + each.value("error", std::string("?")));
  return {};
}

void on_binding(SwayHotkeys& hk, const std::string& payload) {
  auto j = parse_json(payload);
  if (!j || !j->is_object() || !j->contains("binding")) return;
  const std::string command = (*j)["binding"].value("command", "");
  if (!command.starts_with(kPrefix)) return;
  // sizeof counts the terminating NUL, hence the 1: "nop ostrel:3:pressed" loses its 11-character
  // prefix and leaves "3:pressed", split below into id 3 and its state.
  const std::string rest = command.substr(sizeof kPrefix - 1);
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return;
  const std::string id = rest.substr(0, colon);
  const bool press = rest.substr(colon + 1) == "pressed";
  for (auto& b : hk.bindings) {
    if (b.id != id) continue;
    if (press) trace_mark("hotkey event");
    if (press == b.down) return;  // a held key repeats its press
    b.down = press;
    // The handler may re-register (and so replace bindings): call a copy.
    HotkeyHandler handler = b.handler;
    handler(press ? KeyState::Pressed : KeyState::Released);
    return;
  }
}

gboolean on_events(gint fd, GIOCondition cond, gpointer data) {
  auto* hk = static_cast<SwayHotkeys*>(data);
  char chunk[4096];
  for (;;) {
    ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      hk->events_buffer.append(chunk, size_t(n));
      continue;
    }
    // The socket is drained for now, or a signal cut in. Either way what has arrived gets parsed,
    // and the source fires again when there is more to read.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
    // sway is gone: nothing more will come.
    std::fprintf(stderr, "ostrel: sway IPC ulanishi uzildi, hotkeylar ishlamaydi\n");
    close(hk->events_fd);
    hk->events_fd = -1;
    // G_SOURCE_REMOVE destroys the source, so its id is cleared to keep the destructor from
    // removing it again; the fd of -1 lets the next listen() connect afresh.
    hk->events_source = 0;
    return G_SOURCE_REMOVE;
  }
  (void)cond;
  auto& buf = hk->events_buffer;
  // A read may end in mid-message. The header takes 14 bytes (6 of magic, 4 of length, 4 of type),
  // and an incomplete message stays buffered until later reads complete it.
  while (buf.size() >= 14) {
    uint32_t len = 0, type = 0;
    std::memcpy(&len, buf.data() + 6, 4);
    std::memcpy(&type, buf.data() + 10, 4);
    if (buf.size() < 14 + size_t(len)) break;
    std::string payload = buf.substr(14, len);
    buf.erase(0, 14 + size_t(len));
    if (type == kBindingEvent) on_binding(*hk, payload);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool SwayHotkeys::listen() {
  if (events_fd >= 0) return true;
  int fd = sway_connect(socket);
  if (fd < 0) return false;
  uint32_t type = 0;
  std::string reply;
  // The reply is awaited with blocking reads before the source exists, so on_events sees only what
  // follows it.
  if (!sway_send(fd, kSubscribe, R"(["binding"])") || !sway_receive(fd, type, reply) ||
      reply.find("true") == std::string::npos) {
    close(fd);
    return false;
  }
  events_fd = fd;
  events_source = g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_events, this);
  return true;
}

SwayHotkeys::~SwayHotkeys() {
  (void)unregister_all();
  if (events_source) g_source_remove(events_source);
  if (events_fd >= 0) close(events_fd);
}

// The list is emptied before sway is asked, so even a failed request leaves no entries, and events
// for the old ids match nothing.
Status SwayHotkeys::unregister_all() {
  std::string commands;
  for (const auto& b : bindings)
    commands += "unbindsym " + b.chord + "; unbindsym --release " + b.chord + "; ";
  bindings.clear();
  if (commands.empty()) return {};
  return run_commands(socket, commands);
}

Status SwayHotkeys::register_hotkey(const std::string& accelerator, HotkeyHandler handler) {
  auto chord = sway_chord(accelerator);
  if (!chord) return std::unexpected(chord.error());
  const std::string same = sway_normal_chord(*chord);
  for (const auto& b : bindings)
    if (sway_normal_chord(b.chord) == same) return std::unexpected("HotKey already registered: " + accelerator);
  // A chord the user's configuration binds stays the user's.
  if (auto config = sway_request(socket, kGetConfig, ""); config && config->is_object()) {
    for (const auto& [bound, line] : config_bindings(config->value("config", "")))
      if (bound == same)
        return std::unexpected("sway sozlamasida bu kombinatsiya band («" + line +
                               "») — o'sha qatorni o'chiring yoki boshqa kombinatsiya tanlang");
  }
  // Listening comes before binding, so that no chord is taken when its events could not be heard.
  if (!listen()) return std::unexpected("sway IPC'dan hodisalarni olib bo'lmadi (" + socket + ")");
  // A fresh id for each attempt keeps an event still queued for a removed binding from reaching a
  // newer one's handler.
  const std::string id = std::to_string(++next_id);
  auto bound = run_commands(socket, "bindsym --no-warn " + *chord + " " + kPrefix + id + ":pressed; bindsym --no-warn --release " +
                                        *chord + " " + kPrefix + id + ":released");
  if (!bound) return std::unexpected(bound.error());
  bindings.push_back({*chord, id, std::move(handler), false});
  return {};
}

Status CompositorBoundHotkeys::register_hotkey(const std::string& accelerator, HotkeyHandler) {
  if (auto acc = parse_accelerator(accelerator); !acc) return std::unexpected(acc.error());
  return std::unexpected(std::string(
      "bu kompozitor klavishalarni dasturlarga bermaydi — kompozitor sozlamasida shu kombinatsiyani "
      "«ostrel --capture region» (yangi region) yoki «ostrel --last-region» (oxirgi region) buyrug'iga bog'lang"));
}

}  // namespace ostrel
