// The "fake.*" driver commands of ostrel-headless (listed in fake_desktop.h).
#include <algorithm>

#include "core/common/base64.h"
#include "core/common/text.h"
#include "platform/fake/fake_desktop.h"

namespace ostrel::fake {
namespace {

using Lock = std::lock_guard<std::mutex>;
using Result = std::expected<Json, std::string>;

Json window_json(const FakeWindow& w) {
  Json j = Json::object();
  const auto& st = w.state;
  const auto& sp = w.spec;
  j["label"] = sp.label;
  j["page"] = sp.page;
  j["title"] = sp.title;
  j["visible"] = st.visible;
  j["minimized"] = st.minimized;
  j["focused"] = st.focused;
  j["x"] = st.position.x;
  j["y"] = st.position.y;
  j["width"] = st.size.width;
  j["height"] = st.size.height;
  j["centered"] = sp.centered;
  j["resizable"] = sp.resizable;
  j["decorations"] = sp.decorations;
  j["shadow"] = sp.shadow;
  j["always_on_top"] = sp.always_on_top;
  j["skip_taskbar"] = sp.skip_taskbar;
  j["min_width"] = sp.min_size ? Json(sp.min_size->width) : Json(nullptr);
  j["min_height"] = sp.min_size ? Json(sp.min_size->height) : Json(nullptr);
  return j;
}

Json bytes_or_null(const std::vector<uint8_t>& b) { return b.empty() ? Json(nullptr) : Json(base64_encode(b)); }

// A generated frame of this size must fit in memory.
constexpr uint32_t kMaxFakeMonitorSide = 16384;

void run_control(FakeDesktop& fake, std::string_view cmd, const Json& args,
                 const std::function<void(Result)>& reply) {
  auto& s = *fake.state;
  auto text_arg = [&](const char* key) { return args.value(key, std::string()); };

  if (cmd == "fake.windows") {
    Lock l(s.mutex);
    Json list = Json::array();
    for (const auto& w : s.windows) list.push_back(window_json(w));
    reply(list);
  } else if (cmd == "fake.close_request") {
    CloseRequestHook hook;
    {
      Lock l(s.mutex);
      for (auto& w : s.windows) {
        if (w.spec.label == text_arg("label")) hook = w.close_hook;
      }
    }
    bool kept = hook && hook();
    if (!kept) fake.desktop().windows.close(text_arg("label"));
    reply(Json(kept));
  } else if (cmd == "fake.events") {
    Lock l(s.mutex);
    Json list = Json::array();
    for (const auto& e : s.events) list.push_back({{"event", e.event}, {"payload", e.payload}, {"to", e.to ? Json(*e.to) : Json(nullptr)}});
    reply(list);
  } else if (cmd == "fake.clipboard") {
    Lock l(s.mutex);
    reply(Json{{"png_b64", bytes_or_null(s.clipboard.png)},
               {"bmp_b64", bytes_or_null(s.clipboard.bmp)},
               {"text", s.clipboard.text ? Json(*s.clipboard.text) : Json(nullptr)}});
  } else if (cmd == "fake.hotkeys") {
    Lock l(s.mutex);
    Json list = Json::array();
    for (const auto& [text, _] : s.hotkeys) list.push_back(text);
    reply(list);
  } else if (cmd == "fake.hold_hotkey") {
    auto acc = parse_accelerator(text_arg("accelerator"));
    if (!acc) return reply(std::unexpected(acc.error()));
    Lock l(s.mutex);
    s.held_elsewhere.push_back(*acc);
    reply(Json(nullptr));
  } else if (cmd == "fake.press_hotkey") {
    auto acc = parse_accelerator(text_arg("accelerator"));
    if (!acc) return reply(std::unexpected(acc.error()));
    HotkeyHandler handler;
    {
      Lock l(s.mutex);
      for (const auto& [_, h] : s.hotkeys) {
        if (h.accelerator.modifiers == acc->modifiers && h.accelerator.code == acc->code) handler = h.handler;
      }
    }
    if (handler) handler(text_arg("state") == "Released" ? KeyState::Released : KeyState::Pressed);
    reply(Json(bool(handler)));
  } else if (cmd == "fake.token") {
    Lock l(s.mutex);
    reply(s.token ? Json(*s.token) : Json(nullptr));
  } else if (cmd == "fake.autostart") {
    Lock l(s.mutex);
    reply(Json(s.autostart));
  } else if (cmd == "fake.tray") {
    Lock l(s.mutex);
    Json menu = Json::array();
    for (const auto& i : s.tray_menu) menu.push_back({{"id", i.id}, {"text", i.text}});
    reply(Json{{"created", s.tray_created}, {"tooltip", s.tray_tooltip}, {"menu", menu}});
  } else if (cmd == "fake.tray_menu") {
    std::function<void(const std::string&)> on_menu;
    {
      Lock l(s.mutex);
      on_menu = s.tray_on_menu;
    }
    if (on_menu) on_menu(text_arg("id"));
    reply(Json(bool(on_menu)));
  } else if (cmd == "fake.set_monitors") {
    std::vector<Monitor> monitors;
    std::map<std::string, RgbaImage> frames;
    for (const auto& m : args.value("monitors", Json::array())) {
      for (const char* side : {"width", "height"}) {
        if (m.contains(side) && !(m[side].is_number_unsigned() && m[side].get<uint64_t>() > 0 &&
                                  m[side].get<uint64_t>() <= kMaxFakeMonitorSide)) {
          return reply(std::unexpected(std::string("fake.set_monitors: '") + side + "' 1…" +
                                       std::to_string(kMaxFakeMonitorSide) + " bo'lishi kerak"));
        }
      }
      Monitor mon{m.value("name", "fake-" + std::to_string(monitors.size())), m.value("x", 0), m.value("y", 0),
                  m.value("width", 1920u), m.value("height", 1080u), m.value("scale", 1.0), m.value("primary", false)};
      frames[mon.name] = test_pattern(mon.width, mon.height, uint32_t(monitors.size()));
      monitors.push_back(std::move(mon));
    }
    Lock l(s.mutex);
    s.monitors = std::move(monitors);
    s.frames = std::move(frames);
    reply(Json(nullptr));
  } else if (cmd == "fake.set_top_windows") {
    std::vector<TopWindow> windows;
    for (const auto& w : args.value("windows", Json::array())) {
      windows.push_back({w.value("pid", 0u), w.value("minimized", false), w.value("x", 0), w.value("y", 0),
                         w.value("width", 0u), w.value("height", 0u), w.value("z", 0u), w.value("title", ""),
                         w.value("app", "")});
    }
    Lock l(s.mutex);
    s.top_windows = std::move(windows);
    reply(Json(nullptr));
  } else if (cmd == "fake.fail") {
    Lock l(s.mutex);
    const std::string facility = text_arg("facility");
    auto t = args.find("text");
    if (t == args.end() || t->is_null()) s.failures.erase(facility);
    else s.failures[facility] = t->is_string() ? t->get<std::string>() : t->dump();
    reply(Json(nullptr));
  } else {
    reply(std::unexpected("noma'lum fake buyrug'i: " + clip_text(cmd)));
  }
}

}  // namespace

bool fake_command(FakeDesktop& fake, std::string_view cmd, const Json& args,
                  const std::function<void(Result)>& reply) {
  if (!cmd.starts_with("fake.")) return false;
  // Controls read their arguments with the JSON library's typed getters,
  // which throw on a wrong type: that is the control's error, as a
  // command's would be, and no reply has gone out yet when it throws.
  static const Json kNoArgs = Json::object();
  try {
    run_control(fake, cmd, args.is_object() ? args : kNoArgs, reply);
  } catch (const Json::exception& e) {
    reply(std::unexpected(clip_text(cmd) + ": argument noto'g'ri: " + e.what()));
  }
  return true;
}

}  // namespace ostrel::fake
