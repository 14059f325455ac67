// sway's IPC (the i3 protocol on $SWAYSOCK): requests, the chords of its
// bindings, and the windows of its tree.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gdk/gdk.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/accelerator.h"
#include "platform/linux/wayland/wayland_desktop.h"

namespace ostrel {

namespace {

// Speaks sway's IPC protocol and turns what it says into the program's own terms. A request
// connects, sends one framed message, reads one framed reply, closes the socket and parses the
// JSON; the event subscription uses the same framing on a socket it keeps. Chords go both ways:
// accelerators are written in sway's form, and chords from the configuration are brought to one
// spelling so that the two can be compared as strings. The window tree is flattened into a list
// ordered from bottom to top.
constexpr char kMagic[] = "i3-ipc";

// A stream socket may accept only part of the data, so the loop goes on from where the last write
// stopped; a signal is no failure.
bool write_all(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w, n -= size_t(w);
  }
  return true;
}

// False also when the peer closes before n bytes have come. With n of 0 it succeeds without
// reading, which is how an empty payload passes.
bool read_all(int fd, void* data, size_t n) {
  auto* p = static_cast<uint8_t*>(data);
  while (n) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r, n -= size_t(r);
  }
  return true;
}

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char may hold for
  // non-ASCII bytes.
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// A chord as written in a configuration, in one spelling: the modifiers in
// a fixed order, the key's name in lower case.
std::string sway_normal_chord(const std::string& chord) {
  static const std::map<std::string, std::string> kMods = {
      {"shift", "Shift"}, {"control", "Control"}, {"ctrl", "Control"}, {"mod1", "Mod1"}, {"alt", "Mod1"},
      {"mod4", "Mod4"},   {"super", "Mod4"},      {"mod2", "Mod2"},    {"mod3", "Mod3"}, {"mod5", "Mod5"}};
  std::vector<std::string> mods;
  std::string key, piece;
  std::istringstream in(chord);
  // Whatever is no modifier is taken as the key, the last such piece winning: "shift+ctrl+Print"
  // gives the modifiers Shift and Control and the key "print", and so "Control+Shift+print".
  while (std::getline(in, piece, '+')) {
    auto m = kMods.find(lower(piece));
    if (m != kMods.end()) mods.push_back(m->second);
    else key = lower(piece);
  }
  std::sort(mods.begin(), mods.end());
  // unique drops only neighbours, so it relies on the sort above; "ctrl+Control+a" ends with a
  // single Control.
  mods.erase(std::unique(mods.begin(), mods.end()), mods.end());
  std::string out;
  for (const auto& m : mods) out += m + "+";
  return out + key;
}

// The caller owns the returned descriptor and must close it; SOCK_CLOEXEC keeps it out of programs
// started later.
int sway_connect(const std::string& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sway_send(int fd, uint32_t type, const std::string& payload) {
  std::string msg(kMagic, 6);
  // Length and type go in host byte order and the length leaves out the header: the 11 characters
  // of ["binding"] make a message of 25 bytes.
  uint32_t head[2] = {uint32_t(payload.size()), type};
  msg.append(reinterpret_cast<const char*>(head), sizeof head);
  msg += payload;
  return write_all(fd, msg.data(), msg.size());
}

// One message off the socket: its type and payload.
bool sway_receive(int fd, uint32_t& type, std::string& payload) {
  char head[14];
  // A wrong magic means the stream is not at the start of a message, so nothing after it could be
  // framed.
  if (!read_all(fd, head, sizeof head) || std::memcmp(head, kMagic, 6) != 0) return false;
  uint32_t len = 0;
  std::memcpy(&len, head + 6, 4);
  std::memcpy(&type, head + 10, 4);
  payload.resize(len);
  return read_all(fd, payload.data(), len);
}

// With a connection per request, a reply cannot get mixed up with the events of the subscribed
// socket.
std::expected<Json, std::string> sway_request(const std::string& socket, uint32_t type, const std::string& payload) {
  int fd = sway_connect(socket);
  if (fd < 0) return std::unexpected("sway IPC'ga ulanib bo'lmadi (" + socket + "): " + std::strerror(errno));
  std::string reply;
  uint32_t got = 0;
  bool ok = sway_send(fd, type, payload) && sway_receive(fd, got, reply);
  ::close(fd);
  if (!ok) return std::unexpected(std::string("sway IPC javob bermadi"));
  auto j = parse_json(reply);
  if (!j) return std::unexpected("sway IPC javobi: " + j.error());
  return *j;
}

std::expected<KeyChord, std::string> key_chord(const std::string& accelerator) {
  auto acc = parse_accelerator(accelerator);
  if (!acc) return std::unexpected(acc.error());
  unsigned long sym = keysym_for_code(acc->code);
  const char* name = sym ? gdk_keyval_name(guint(sym)) : nullptr;
  if (!name) return std::unexpected("unsupported key `" + acc->code + "` for a global hotkey");
  return KeyChord{acc->modifiers, name};
}

std::expected<std::string, std::string> sway_chord(const std::string& accelerator) {
  auto key = key_chord(accelerator);
  if (!key) return std::unexpected(key.error());
  return key->text({"Mod4+", "Mod1+", "Control+", "Shift+"});
}

std::string KeyChord::text(const std::array<const char*, 4>& names) const {
  std::string out;
  // names[i] belongs to the bit in kChordModifiers[i], so both must keep the same order. Control
  // and Shift with Print give "Control+Shift+Print" in sway's names.
  for (size_t i = 0; i < names.size(); ++i)
    if (modifiers & kChordModifiers[i]) out += names[i];
  return out + keysym;
}

std::vector<std::pair<std::string, std::string>> config_bindings(const std::string& config) {
  std::map<std::string, std::string> vars;
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(config);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "set") {
      std::string name, value;
      // Only the first word of the value is kept, and it holds for the lines below until set
      // again, as the file is read once from top to bottom.
      words >> name >> value;
      if (name.starts_with("$")) vars[name] = value;
      continue;
    }
    if (first != "bindsym") continue;
    std::string word;
    while (words >> word && word.starts_with("--")) {}
    // $mod and the like, longest names first so $mod does not eat $mod2.
    std::vector<std::pair<std::string, std::string>> by_length(vars.begin(), vars.end());
    std::sort(by_length.begin(), by_length.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    // After "set $mod Mod4", the word "$mod+Shift+s" becomes "Mod4+Shift+s" before it is
    // normalised.
    for (const auto& [name, value] : by_length)
      for (size_t at; (at = word.find(name)) != std::string::npos;) word.replace(at, name.size(), value);
    std::string command;
    std::getline(words, command);
    // Our own, left by a run that could not remove them, are not the user's.
    if (command.find("nop ostrel:") != std::string::npos) continue;
    size_t start = line.find_first_not_of(" \t");
    out.emplace_back(sway_normal_chord(word), start == std::string::npos ? line : line.substr(start));
  }
  return out;
}

std::vector<TopWindow> sway_windows(const Json& tree) {
  std::vector<TopWindow> out;
  uint32_t z = 0;
  // Tiled windows first, floating ones over them; the focused one on top.
  std::vector<TopWindow> focused;
  // The lambda gets itself as an argument because it cannot name itself while its type is still
  // being deduced. visible_ws carries the workspace's visibility down to the windows inside.
  auto walk = [&](auto& self, const Json& node, bool visible_ws) -> void {
    const std::string type = node.value("type", "");
    bool ws_visible = visible_ws;
    if (type == "workspace") ws_visible = node.value("visible", true);
    // Containers without a pid only arrange others: they give no window, but their children are
    // still walked below.
    if ((type == "con" || type == "floating_con") && node.contains("pid") && node["pid"].is_number()) {
      TopWindow t;
      t.pid = node["pid"].get<uint32_t>();
      const Json& r = node.value("rect", Json::object());
      t.x = r.value("x", 0);
      t.y = r.value("y", 0);
      // Clamped before the cast, as a negative size would turn into a huge unsigned one.
      t.width = uint32_t(std::max(0, r.value("width", 0)));
      t.height = uint32_t(std::max(0, r.value("height", 0)));
      t.minimized = !ws_visible || !node.value("visible", true);
      // The name can be null in the tree, and asking for it as a string would then throw, so its
      // type is checked first.
      t.title = node.value("name", Json("")).is_string() ? node.value("name", "") : "";
      if (node.contains("app_id") && node["app_id"].is_string()) t.app = node["app_id"].get<std::string>();
      else if (node.contains("window_properties")) t.app = node["window_properties"].value("class", "");
      (node.value("focused", false) ? focused : out).push_back(std::move(t));
    }
    for (const char* key : {"nodes", "floating_nodes"})
      if (node.contains(key) && node[key].is_array())
        for (const auto& child : node[key]) self(self, child, ws_visible);
  };
  walk(walk, tree, true);
  for (auto& f : focused) out.push_back(std::move(f));
  // z counts up from the bottom: a focused tiled A, a tiled B and a floating C come out as B 0, C
  // 1, A 2.
  for (auto& t : out) t.z = z++;
  return out;
}

}  // namespace ostrel
