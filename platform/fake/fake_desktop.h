// An in-memory desktop: every facility of the seam, inspectable and able to
// fail on demand. Used by the unit tests and by ostrel-headless.
//
// Controls (ostrel-headless, as driver commands):
//   fake.windows                      -> [{label, page, visible, minimized, focused, x, y, width, height, spec…}]
//   fake.close_request {label}        the user closes a window (close hooks run)
//   fake.events                       -> [{event, payload, to}] sent so far
//   fake.clipboard                    -> {png_b64, bmp_b64, text} (null when absent)
//   fake.hotkeys                      -> accelerators registered now
//   fake.hold_hotkey {accelerator}    another program holds that combination
//   fake.press_hotkey {accelerator, state: "Pressed"|"Released"}
//   fake.token                        -> the stored token or null
//   fake.autostart                    -> true/false
//   fake.tray                         -> {created, tooltip, menu: [{id, text}]}
//   fake.tray_menu {id}               choose a tray menu item
//   fake.set_monitors {monitors: [{name, x, y, width, height, scale, primary}]}
//                                     each gets a generated test-pattern frame; a monitor
//                                     too large to grab (oversized_monitor) is refused
//   fake.set_top_windows {windows: [{pid, minimized, x, y, width, height, z, title, app}]}
//   fake.settle                       wait for the capture worker and its main-thread work
//   fake.fail {facility, text}        make a facility fail with text (text null: heal);
//                                     facility: clipboard, credentials, autostart, tray,
//                                     hotkeys, windows, screens, notify
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/accelerator.h"
#include "core/desktop/desktop.h"

namespace ostrel::fake {

struct FakeWindow {
  WindowSpec spec;
  WindowState state;
  CloseRequestHook close_hook;
};

struct SentEvent {
  std::optional<std::string> to;
  std::string event;
  Json payload;
};

struct ClipboardContent {
  std::vector<uint8_t> png, bmp;
  std::optional<std::string> text;
};

struct HeldHotkey {
  Accelerator accelerator;
  HotkeyHandler handler;  // empty for combinations held by another program
};

// What fails, by facility name, and with which text.
using Failures = std::map<std::string, std::string>;

struct FakeState {
  std::mutex mutex;  // guards everything below; the core calls from several threads
  std::vector<FakeWindow> windows;
  std::vector<SentEvent> events;
  std::function<void(const SentEvent&)> on_event;  // ostrel-headless prints them
  ClipboardContent clipboard;
  std::vector<std::pair<std::string, HeldHotkey>> hotkeys;  // ours, by text
  std::vector<Accelerator> held_elsewhere;
  std::optional<std::string> token;
  bool autostart = false;
  bool tray_created = false;
  std::string tray_tooltip;
  std::vector<Tray::Item> tray_menu;
  std::function<void(const std::string&)> tray_on_menu;
  std::function<void()> tray_on_activate;
  bool tray_shown = true;  // whether a tray shows the icon
  std::vector<Monitor> monitors;
  std::map<std::string, RgbaImage> frames;  // by monitor name
  // Results of the next grabs of a monitor, used up before `frames`.
  std::map<std::string, std::deque<std::expected<RgbaImage, std::string>>> grab_script;
  std::vector<TopWindow> top_windows;
  bool grabs_can_be_blank = true;
  bool grabs_in_parallel = false;
  std::vector<std::pair<std::string, std::string>> notifications;  // summary, body
  Failures failures;
  // Tasks handed to the main thread; drained by run_pending().
  std::vector<std::function<void()>> main_queue;
  std::function<void()> wake;  // called after a task is queued
  std::optional<int> exit_code;
  int restarts = 0;
  std::vector<std::string> opened;
};

// Owns the facilities; desktop() hands them to the core.
struct FakeDesktop {
  explicit FakeDesktop(Folders folders);
  ~FakeDesktop();
  Desktop desktop();
  // Runs the main-thread tasks queued so far (and those they queue).
  void run_pending();
  std::optional<std::string> failure(const std::string& facility);

  std::shared_ptr<FakeState> state;
  Folders folders;
  struct Facilities;
  std::unique_ptr<Facilities> facilities;
};

// A deterministic, non-uniform picture for a monitor of that size.
RgbaImage test_pattern(uint32_t width, uint32_t height, uint32_t seed);

// Folders under one root, the way a test points HOME and XDG at a temp dir.
Folders folders_under(const std::filesystem::path& root);

// The "fake.*" controls for ostrel-headless; false when cmd is not one.
bool fake_command(FakeDesktop& fake, std::string_view cmd, const Json& args,
                  const std::function<void(std::expected<Json, std::string>)>& reply);

}  // namespace ostrel::fake
