// The "fake.*" driver commands of ostrel-headless (listed in fake_desktop.h).
#include <algorithm>

#include "core/capture/capture.h"
#include "core/common/arguments.h"
#include "core/common/base64.h"
#include "core/common/text.h"
#include "platform/fake/fake_desktop.h"

namespace ostrel::fake {
namespace {

using Lock = std::lock_guard<std::mutex>;
using Result = std::expected<Json, std::string>;

// Mixes the live state (visibility, focus, position, size) with the settings the window was
// created from. It takes no lock, so the caller must hold the state's mutex while w is read.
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

// Empty bytes become null, so a reader can tell an absent image from encoded data.
Json bytes_or_null(const std::vector<uint8_t>& b) { return b.empty() ? Json(nullptr) : Json(base64_encode(b)); }

// A generated frame of this size must fit in memory.
constexpr uint32_t kMaxFakeMonitorSide = 16384;

// Replaces the whole monitor set and generates one frame for each. All work happens on local
// copies, so a refused or throwing entry leaves the previous monitors and frames in place. An
// empty list leaves no monitors.
Answer set_monitors(FakeState& s, const Json& list) {
  std::vector<Monitor> monitors;
  std::map<std::string, RgbaImage> frames;
  for (const auto& m : list) {
    // Only sides that are present are checked; absent ones get the defaults below. The value is
    // compared as 64 bits before it is narrowed, since 4294967297 would otherwise wrap to 1 and
    // look valid. Negative and fractional numbers fail the unsigned test.
    for (const char* side : {"width", "height"}) {
      if (m.contains(side) && !(m[side].is_number_unsigned() && m[side].get<uint64_t>() > 0 &&
                                m[side].get<uint64_t>() <= kMaxFakeMonitorSide)) {
        return std::unexpected(std::string("fake.set_monitors: '") + side + "' 1…" +
                               std::to_string(kMaxFakeMonitorSide) + " bo'lishi kerak");
      }
    }
    Monitor mon{m.value("name", "fake-" + std::to_string(monitors.size())), m.value("x", 0), m.value("y", 0),
                m.value("width", 1920u), m.value("height", 1080u), m.value("scale", 1.0), m.value("primary", false)};
    // No frame is made for a monitor the program would never grab.
    if (auto too = oversized_monitor(mon)) return std::unexpected("fake.set_monitors: " + *too);
    // The count before the push is the monitor's index, used as the seed so that neighbouring
    // monitors get different pictures. This must precede the move of mon. Frames are keyed by
    // name, which is how grab finds them.
    frames[mon.name] = test_pattern(mon.width, mon.height, uint32_t(monitors.size()));
    monitors.push_back(std::move(mon));
  }
  // The mutex is taken only for the swap, so generating large frames does not hold up other users
  // of the state.
  Lock l(s.mutex);
  s.monitors = std::move(monitors);
  s.frames = std::move(frames);
  return Json(nullptr);
}

// Replaces the whole list. A field of the wrong type throws while the local list is being built,
// so the stored one stays unchanged.
Json set_top_windows(FakeState& s, const Json& list) {
  std::vector<TopWindow> windows;
  for (const auto& w : list) {
    windows.push_back({w.value("pid", 0u), w.value("minimized", false), w.value("x", 0), w.value("y", 0),
                       w.value("width", 0u), w.value("height", 0u), w.value("z", 0u), w.value("title", ""),
                       w.value("app", "")});
  }
  Lock l(s.mutex);
  s.top_windows = std::move(windows);
  return nullptr;
}

// A control that only reads the state answers at once under the lock.
Control reading(std::string_view name, FakeDesktop& fake, std::function<Json(FakeState&)> read) {
  // The control keeps a reference to fake and must not outlive it. The reply goes out after the
  // inner scope has released the mutex, so a reply handler may itself use the state.
  return {name, {}, [&fake, read](const Json&, const AnswerFn& reply) {
            Json out;
            {
              Lock l(fake.state->mutex);
              out = read(*fake.state);
            }
            reply(std::move(out));
          }};
}

// Presses or holds use the accelerator grammar of the real desktop.
std::expected<Accelerator, std::string> accelerator_arg(const Json& args) {
  // A missing or non-text argument throws and is answered in fake_command; a grammar error comes
  // back as the unexpected value.
  return parse_accelerator(args.at("accelerator").get<std::string>());
}

// Each control's arguments are checked before it runs; nested records
// (monitors, windows) are read with the JSON library's typed getters.
std::vector<Control> controls(FakeDesktop& fake) {
  // The list is built afresh for each command, and its lambdas refer to this state without owning
  // it.
  FakeState& s = *fake.state;
  return {
      reading("fake.windows", fake,
              [](FakeState& s) {
                Json list = Json::array();
                for (const auto& w : s.windows) list.push_back(window_json(w));
                return list;
              }),
      {"fake.close_request", {{"label", Arg::Text}},
       [&fake, &s](const Json& args, const AnswerFn& reply) {
         const std::string label = args.at("label").get<std::string>();
         // The hook is copied under the lock and called after it is released. A hook that calls a
         // window method would otherwise lock the same non-recursive mutex twice and deadlock.
         CloseRequestHook hook;
         {
           Lock l(s.mutex);
           for (auto& w : s.windows) {
             if (w.spec.label == label) hook = w.close_hook;
           }
         }
         // A hook that returns true keeps the window open. With no hook, or with false, the window
         // is closed and the answer is false.
         bool kept = hook && hook();
         if (!kept) fake.desktop().windows.close(label);
         reply(Json(kept));
       }},
      reading("fake.events", fake,
              [](FakeState& s) {
                Json list = Json::array();
                for (const auto& e : s.events)
                  list.push_back({{"event", e.event}, {"payload", e.payload}, {"to", e.to ? Json(*e.to) : Json(nullptr)}});
                return list;
              }),
      reading("fake.clipboard", fake,
              [](FakeState& s) {
                return Json{{"png_b64", bytes_or_null(s.clipboard.png)},
                            {"bmp_b64", bytes_or_null(s.clipboard.bmp)},
                            {"text", s.clipboard.text ? Json(*s.clipboard.text) : Json(nullptr)}};
              }),
      reading("fake.hotkeys", fake,
              [](FakeState& s) {
                Json list = Json::array();
                // Lists the text as it was registered, not the canonical key code.
                for (const auto& [text, _] : s.hotkeys) list.push_back(text);
                return list;
              }),
      {"fake.hold_hotkey", {{"accelerator", Arg::Text}},
       [&s](const Json& args, const AnswerFn& reply) {
         auto acc = accelerator_arg(args);
         if (!acc) return reply(std::unexpected(acc.error()));
         Lock l(s.mutex);
         // Marks the combination as taken by someone else, so a later register_hotkey for it is
         // refused. Hotkeys already registered are not affected.
         s.held_elsewhere.push_back(*acc);
         reply(Json(nullptr));
       }},
      {"fake.press_hotkey", {{"accelerator", Arg::Text}, {"state", Arg::Text, true}},
       [&s](const Json& args, const AnswerFn& reply) {
         auto acc = accelerator_arg(args);
         if (!acc) return reply(std::unexpected(acc.error()));
         HotkeyHandler handler;
         {
           Lock l(s.mutex);
           // Matches the parsed combination, not the spelling: pressing "control+esc" reaches a
           // hotkey registered as "Ctrl+Escape". Registration refuses duplicates, so at most one
           // entry matches.
           for (const auto& [_, h] : s.hotkeys) {
             if (h.accelerator.modifiers == acc->modifiers && h.accelerator.code == acc->code) handler = h.handler;
           }
         }
         // Only the exact text "Released" means a release; an absent state or other text counts as
         // a press. The handler runs outside the lock, and the answer tells whether there was one.
         if (handler) handler(args.value("state", "") == "Released" ? KeyState::Released : KeyState::Pressed);
         reply(Json(bool(handler)));
       }},
      reading("fake.token", fake, [](FakeState& s) { return s.token ? Json(*s.token) : Json(nullptr); }),
      reading("fake.autostart", fake, [](FakeState& s) { return Json(s.autostart); }),
      reading("fake.tray", fake,
              [](FakeState& s) {
                Json menu = Json::array();
                for (const auto& i : s.tray_menu) menu.push_back({{"id", i.id}, {"text", i.text}});
                return Json{{"created", s.tray_created}, {"tooltip", s.tray_tooltip}, {"menu", menu}};
              }),
      {"fake.tray_menu", {{"id", Arg::Text}},
       [&s](const Json& args, const AnswerFn& reply) {
         std::function<void(const std::string&)> on_menu;
         {
           Lock l(s.mutex);
           on_menu = s.tray_on_menu;
         }
         // The id is passed on without comparing it to the menu, so a test can send ids the menu
         // does not list.
         if (on_menu) on_menu(args.at("id").get<std::string>());
         reply(Json(bool(on_menu)));
       }},
      {"fake.set_monitors", {{"monitors", Arg::Array}},
       [&s](const Json& args, const AnswerFn& reply) { reply(set_monitors(s, args.at("monitors"))); }},
      {"fake.set_top_windows", {{"windows", Arg::Array}},
       [&s](const Json& args, const AnswerFn& reply) { reply(set_top_windows(s, args.at("windows"))); }},
      {"fake.fail", {{"facility", Arg::Text}, {"text", Arg::Any, true}},
       [&s](const Json& args, const AnswerFn& reply) {
         Lock l(s.mutex);
         const std::string facility = args.at("facility").get<std::string>();
         auto t = args.find("text");
         // An absent or null text ends the scripted failure. Other values set it, and a non-string
         // is stored as its JSON text, so 5 becomes "5". The facility must equal the key that the
         // fake looks up, for example "windows" or "grab:fake-0".
         if (t == args.end() || t->is_null()) s.failures.erase(facility);
         else s.failures[facility] = t->is_string() ? t->get<std::string>() : t->dump();
         reply(Json(nullptr));
       }},
  };
}

}  // namespace

// False means only that the prefix is not "fake." and no reply was made, so the caller can look
// elsewhere. True means the command was handled here, even if the answer was an error.
bool fake_command(FakeDesktop& fake, std::string_view cmd, const Json& args,
                  const std::function<void(Result)>& reply) {
  if (!cmd.starts_with("fake.")) return false;
  // A nested record of the wrong shape throws from the JSON library's typed
  // getters before any reply has gone out: that is the control's error.
  try {
    if (!run_control(controls(fake), cmd, args, reply))
      reply(std::unexpected("noma'lum fake buyrug'i: " + clip_text(cmd)));
  } catch (const std::exception& e) {
    reply(std::unexpected(clip_text(cmd) + ": argument noto'g'ri: " + e.what()));
  }
  return true;
}

}  // namespace ostrel::fake
