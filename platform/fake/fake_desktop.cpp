/*
 * Implements the desktop facilities in memory: each records its effects in one shared FakeState
 * instead of acting on the real system. The FakeDesktop constructor hands that state to each
 * facility, and the methods guard it with its single mutex. Many operations first ask failing for
 * a scripted error, so a test can make a facility refuse before anything changes. Main-thread
 * tasks only queue up until run_pending executes them, while spawned tasks go to real pools. The
 * wake and event callbacks are copied under the lock and called after its release, so they can use
 * the state again.
 */
#include "platform/fake/fake_desktop.h"

#include <algorithm>
#include <thread>

#include "core/common/base64.h"

namespace ostrel::fake {
namespace {

using Lock = std::lock_guard<std::mutex>;

// Does not lock: the caller must already hold the mutex, which is not recursive. The text is
// returned as a copy, so it stays valid after the unlock.
std::optional<std::string> failing(FakeState& s, const std::string& facility) {
  auto it = s.failures.find(facility);
  if (it == s.failures.end()) return std::nullopt;
  return it->second;
}

// Compares canonical codes, so "Esc" and "Escape" count as the same key.
bool same_combination(const Accelerator& a, const Accelerator& b) {
  return a.modifiers == b.modifiers && a.code == b.code;
}

struct FakeProgram final : Program {
  std::shared_ptr<FakeState> s;
  // Taken when the object is constructed, so the thread that creates the FakeDesktop counts as the
  // main thread.
  std::thread::id main_thread = std::this_thread::get_id();
  void run_on_main(std::function<void()> task) override {
    std::function<void()> wake;
    {
      Lock l(s->mutex);
      s->main_queue.push_back(std::move(task));
      wake = s->wake;
    }
    // Called without the lock, so wake may post another task or call run_pending directly; both
    // take the mutex.
    if (wake) wake();
  }
  // The program's own pools: tests see the same limits.
  TaskPools pools;
  void spawn_task(Work kind, std::function<void()> task) override { pools.post(kind, std::move(task)); }
  bool on_main_thread() override { return std::this_thread::get_id() == main_thread; }
  // Only records the code and returns, so the calling code keeps running, as it does after
  // restart.
  void exit(int code) override { Lock l(s->mutex); s->exit_code = code; }
  void restart() override { Lock l(s->mutex); ++s->restarts; }
  Status notify(const std::string& summary, const std::string& body) override {
    Lock l(s->mutex);
    if (auto f = failing(*s, "notify")) return std::unexpected(*f);
    s->notifications.emplace_back(summary, body);
    return {};
  }
};

struct FakeWindows final : Windows {
  std::shared_ptr<FakeState> s;

  // Call with the mutex held and drop the pointer before releasing it, because create and close
  // alter the list it points into.
  FakeWindow* find(const std::string& label) {
    for (auto& w : s->windows) {
      if (w.spec.label == label) return &w;
    }
    return nullptr;
  }
  // Runs op on the window under the lock, or reports it missing / failing.
  template <typename F> Status with_window(const std::string& label, F op) {
    Lock l(s->mutex);
    if (auto f = failing(*s, "windows")) return std::unexpected(*f);
    FakeWindow* w = find(label);
    if (!w) return std::unexpected("oyna topilmadi: " + label);
    op(*w);
    return {};
  }

  Status create(const WindowSpec& spec) override {
    Lock l(s->mutex);
    if (auto f = failing(*s, "windows")) return std::unexpected(*f);
    if (find(spec.label)) return std::unexpected("a window with the label `" + spec.label + "` already exists");
    FakeWindow w{spec, {}, nullptr};
    w.state.label = spec.label;
    w.state.visible = spec.visible;
    // A window created hidden never starts focused. A visible one does, unless the spec explicitly
    // says false.
    w.state.focused = spec.visible && spec.focused.value_or(true);
    w.state.size = spec.size;
    // Each side is raised to its minimum separately: 300x200 with a minimum of 400x150 becomes
    // 400x200.
    if (spec.min_size) {
      w.state.size.width = std::max(w.state.size.width, spec.min_size->width);
      w.state.size.height = std::max(w.state.size.height, spec.min_size->height);
    }
    if (spec.position) w.state.position = *spec.position;
    s->windows.push_back(std::move(w));
    return {};
  }
  bool exists(const std::string& label) override { Lock l(s->mutex); return find(label) != nullptr; }
  std::vector<std::string> labels() override {
    Lock l(s->mutex);
    std::vector<std::string> out;
    for (auto& w : s->windows) out.push_back(w.spec.label);
    return out;
  }
  std::optional<WindowState> state(const std::string& label) override {
    Lock l(s->mutex);
    if (auto* w = find(label)) return w->state;
    return std::nullopt;
  }
  Status show(const std::string& label) override {
    return with_window(label, [](FakeWindow& w) { w.state.visible = true; });
  }
  Status hide(const std::string& label) override {
    // Hiding also takes the focus away, and no other window receives it.
    return with_window(label, [](FakeWindow& w) { w.state.visible = false; w.state.focused = false; });
  }
  // Removes the window without asking its close hook; that question belongs to fake.close_request.
  // The lookup is done here and not through with_window, because erasing needs an iterator.
  Status close(const std::string& label) override {
    Lock l(s->mutex);
    if (auto f = failing(*s, "windows")) return std::unexpected(*f);
    auto it = std::find_if(s->windows.begin(), s->windows.end(),
                           [&](const FakeWindow& w) { return w.spec.label == label; });
    if (it == s->windows.end()) return std::unexpected("oyna topilmadi: " + label);
    s->windows.erase(it);
    return {};
  }
  Status unminimize(const std::string& label) override {
    return with_window(label, [](FakeWindow& w) { w.state.minimized = false; });
  }
  Status minimize(const std::string& label) override {
    // Minimizing also marks the window visible, even if it was hidden before.
    return with_window(label, [](FakeWindow& w) { w.state.minimized = w.state.visible = true; });
  }
  Status focus(const std::string& label) override {
    return with_window(label, [this](FakeWindow& w) {
      // The focus is cleared everywhere first, w included, and then set on w. The reverse order
      // would leave no window focused.
      for (auto& other : s->windows) other.state.focused = false;
      w.state.focused = true;
    });
  }
  Status set_position(const std::string& label, Point p) override {
    return with_window(label, [p](FakeWindow& w) { w.state.position = p; });
  }
  Status set_size(const std::string& label, Size size) override {
    return with_window(label, [size](FakeWindow& w) {
      // The minimum from the spec still applies after creation; without one, the size is stored as
      // given.
      w.state.size = size;
      if (w.spec.min_size) {
        w.state.size.width = std::max(size.width, w.spec.min_size->width);
        w.state.size.height = std::max(size.height, w.spec.min_size->height);
      }
    });
  }
  Status center(const std::string& label) override {
    return with_window(label, [this](FakeWindow& w) {
      // Stands in when no monitor is primary. Otherwise pixels are divided by the scale: a
      // 3840x2160 primary at scale 2 counts as 1920x1080, and an 800x600 window lands at (560,
      // 240). A window larger than the screen gets negative coordinates.
      Size screen{1920, 1080};
      for (auto& m : s->monitors) {
        if (m.primary) screen = {double(m.width) / m.scale, double(m.height) / m.scale};
      }
      w.state.position = {(screen.width - w.state.size.width) / 2, (screen.height - w.state.size.height) / 2};
    });
  }
  std::expected<FocusOutcome, std::string> focus_window(const std::string& label) override {
    Lock l(s->mutex);
    // Uses its own failure key, so a test can break this call while the other window operations
    // still work.
    if (auto f = failing(*s, "focus")) return std::unexpected(*f);
    FakeWindow* w = find(label);
    if (!w) return std::unexpected("oyna topilmadi: " + label);
    FocusOutcome out;
    // Must be read before the loop below clears the focus flags.
    out.fg_was_self = w->state.focused;
    out.set_foreground_ok = true;
    for (auto& other : s->windows) other.state.focused = false;
    w->state.focused = true;
    return out;
  }
  void on_close_requested(const std::string& label, CloseRequestHook hook) override {
    Lock l(s->mutex);
    // A newer hook replaces the older one. With no such window, nothing is stored.
    if (auto* w = find(label)) w->close_hook = std::move(hook);
  }
  Status emit(const std::optional<std::string>& to, const std::string& event, const Json& payload) override {
    std::function<void(const SentEvent&)> sink;
    SentEvent e{to, event, payload};
    {
      Lock l(s->mutex);
      // An event addressed to a missing window is an error and is not recorded. Without a target,
      // no window needs to exist.
      if (to && !find(*to)) return std::unexpected("oyna topilmadi: " + *to);
      s->events.push_back(e);
      sink = s->on_event;
    }
    // Runs after the unlock, so the sink may call back into the fake. The event is already in the
    // list by then.
    if (sink) sink(e);
    return {};
  }
};

struct FakeScreens final : Screens {
  std::shared_ptr<FakeState> s;
  std::expected<std::vector<Monitor>, std::string> monitors() override {
    Lock l(s->mutex);
    if (auto f = failing(*s, "screens")) return std::unexpected(*f);
    return s->monitors;
  }
  // Sources are tried in order: a scripted failure, the next entry of the monitor's grab script,
  // then its stored frame. Each script entry serves one grab, so after a script of two entries the
  // third grab returns the frame.
  std::expected<RgbaImage, std::string> grab(const Monitor& m) override {
    Lock l(s->mutex);
    if (auto f = failing(*s, "grab:" + m.name)) return std::unexpected(*f);
    // Indexing adds an empty script for a monitor that had none, which then counts as no script.
    if (auto& script = s->grab_script[m.name]; !script.empty()) {
      auto next = std::move(script.front());
      script.pop_front();
      return next;
    }
    auto it = s->frames.find(m.name);
    if (it == s->frames.end()) return std::unexpected("no frame for monitor " + m.name);
    return it->second;
  }
  std::expected<std::vector<TopWindow>, std::string> top_windows() override {
    Lock l(s->mutex);
    if (auto f = failing(*s, "top_windows")) return std::unexpected(*f);
    return s->top_windows;
  }
  bool grabs_can_be_blank() override {
    Lock l(s->mutex);
    return s->grabs_can_be_blank;
  }
  bool grabs_in_parallel() override {
    Lock l(s->mutex);
    return s->grabs_in_parallel;
  }
};

struct FakeClipboard final : Clipboard {
  std::shared_ptr<FakeState> s;
  Status set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp) override {
    Lock l(s->mutex);
    if (auto f = failing(*s, "clipboard")) return std::unexpected(*f);
    // New content replaces all the old: an image clears the text, and set_text clears both image
    // forms.
    s->clipboard = {std::move(png), std::move(bmp), std::nullopt};
    return {};
  }
  Status set_text(const std::string& text) override {
    Lock l(s->mutex);
    if (auto f = failing(*s, "clipboard")) return std::unexpected(*f);
    s->clipboard = {{}, {}, text};
    return {};
  }
};

struct FakeHotkeys final : Hotkeys {
  std::shared_ptr<FakeState> s;
  // Forgets only the program's own hotkeys; combinations marked as held elsewhere stay blocked.
  Status unregister_all() override {
    Lock l(s->mutex);
    s->hotkeys.clear();
    return {};
  }
  Status register_hotkey(const std::string& text, HotkeyHandler handler) override {
    // Parsing needs no state and comes before the lock, so bad text is reported even while a
    // hotkey failure is scripted.
    auto acc = parse_accelerator(text);
    if (!acc) return std::unexpected(acc.error());
    Lock l(s->mutex);
    if (auto f = failing(*s, "hotkeys")) return std::unexpected(*f);
    for (const auto& other : s->held_elsewhere) {
      if (same_combination(other, *acc)) return std::unexpected("HotKey already registered: " + text);
    }
    for (const auto& [_, ours] : s->hotkeys) {
      if (same_combination(ours.accelerator, *acc)) return std::unexpected("HotKey already registered: " + text);
    }
    // Keeps the original text beside the parsed form: fake.hotkeys lists the former, and
    // fake.press_hotkey matches the latter.
    s->hotkeys.push_back({text, {*acc, std::move(handler)}});
    return {};
  }
};

struct FakeCredentials final : CredentialStore {
  std::shared_ptr<FakeState> s;
  std::expected<std::optional<std::string>, std::string> get_token() override {
    Lock l(s->mutex);
    if (auto f = failing(*s, "credentials")) return std::unexpected(*f);
    // Having no token is a success with an empty optional; the error side is for scripted
    // failures. Deleting an absent token succeeds too.
    return s->token;
  }
  Status set_token(const std::string& token) override {
    Lock l(s->mutex);
    if (auto f = failing(*s, "credentials")) return std::unexpected(*f);
    s->token = token;
    return {};
  }
  Status delete_token() override {
    Lock l(s->mutex);
    if (auto f = failing(*s, "credentials")) return std::unexpected(*f);
    s->token.reset();
    return {};
  }
};

struct FakeAutostart final : Autostart {
  std::shared_ptr<FakeState> s;
  Status set(bool on) {
    Lock l(s->mutex);
    if (auto f = failing(*s, "autostart")) return std::unexpected(*f);
    s->autostart = on;
    return {};
  }
  Status enable() override { return set(true); }
  Status disable() override { return set(false); }
  // Ignores a scripted "autostart" failure, which affects only enable and disable.
  std::expected<bool, std::string> is_enabled() override { Lock l(s->mutex); return s->autostart; }
};

struct FakeOpener final : Opener {
  std::shared_ptr<FakeState> s;
  Status open(const std::string& target) override { Lock l(s->mutex); s->opened.push_back(target); return {}; }
  // Shares one list with open so that their relative order is kept; the prefix tells the two
  // apart.
  Status reveal(const std::string& path) override { Lock l(s->mutex); s->opened.push_back("reveal:" + path); return {}; }
};

struct FakeTray final : Tray {
  std::shared_ptr<FakeState> s;
  Status create(const std::string& tooltip, const std::vector<Item>& menu,
                std::function<void(const std::string&)> on_menu, std::function<void()> on_activate) override {
    Lock l(s->mutex);
    // Comes first, so a failed create stores no callbacks and leaves tray_created as it was. A
    // later successful call replaces the tooltip, menu and callbacks.
    if (auto f = failing(*s, "tray")) return std::unexpected(*f);
    s->tray_created = true;
    s->tray_tooltip = tooltip;
    s->tray_menu = menu;
    s->tray_on_menu = std::move(on_menu);
    s->tray_on_activate = std::move(on_activate);
    return {};
  }
  bool shown() override {
    Lock l(s->mutex);
    // Read from its own flag, which create does not set.
    return s->tray_shown;
  }
};

}  // namespace

struct FakeDesktop::Facilities {
  FakeProgram program;
  FakeWindows windows;
  FakeScreens screens;
  FakeClipboard clipboard;
  FakeHotkeys hotkeys;
  FakeCredentials credentials;
  FakeAutostart autostart;
  FakeOpener opener;
  FakeTray tray;
};

// Starts with one primary 1920x1080 monitor. Its frame is stored under the same name, since grab
// looks frames up by monitor name.
FakeDesktop::FakeDesktop(Folders f) : state(std::make_shared<FakeState>()), folders(std::move(f)) {
  facilities = std::make_unique<Facilities>();
  // Each facility's pointer is null until this assignment, and their methods use it unchecked, so
  // it must come before the first use of a facility.
  facilities->program.s = facilities->windows.s = facilities->screens.s = facilities->clipboard.s =
      facilities->hotkeys.s = facilities->credentials.s = facilities->autostart.s = facilities->opener.s =
          facilities->tray.s = state;
  state->monitors = {Monitor{"fake-0", 0, 0, 1920, 1080, 1.0, true}};
  state->frames["fake-0"] = test_pattern(1920, 1080, 0);
}

// Defined after Facilities so that the type is complete where its owner destroys it.
FakeDesktop::~FakeDesktop() = default;

Desktop FakeDesktop::desktop() {
  auto& f = *facilities;
  return Desktop{f.program, f.windows, f.screens, f.clipboard, f.hotkeys, f.credentials, f.autostart,
                 f.opener, f.tray, folders};
}

// Takes the whole queue under the lock and runs it unlocked, so tasks may post more. Those wait
// for the next round, and the call returns only once a round finds the queue empty; a task that
// keeps reposting itself would keep it going.
void FakeDesktop::run_pending() {
  for (;;) {
    std::vector<std::function<void()>> tasks;
    {
      Lock l(state->mutex);
      tasks.swap(state->main_queue);
    }
    if (tasks.empty()) return;
    for (auto& t : tasks) t();
  }
}

// The locking counterpart of failing, for callers that do not hold the mutex.
std::optional<std::string> FakeDesktop::failure(const std::string& facility) {
  Lock l(state->mutex);
  return failing(*state, facility);
}

// The picture depends only on its arguments, so a test can regenerate it for comparison. Widening
// to size_t first keeps the byte count from wrapping at 32 bits: 40000x30000 needs 4.8 billion
// bytes.
RgbaImage test_pattern(uint32_t width, uint32_t height, uint32_t seed) {
  RgbaImage img{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = img.pixels.data() + size_t(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      // Panels, a gradient and a grid of dots: enough variety to look like a screen.
      const bool panel = ((x / 160 + y / 120 + seed) % 3) == 0;
      // Outside the panels red grows from left to right: at x = 960 of 1920 it is 960 * 255 / 1920
      // = 127. Green does the same from top to bottom.
      row[x * 4 + 0] = panel ? 235 : uint8_t(x * 255 / std::max(width, 1u));
      row[x * 4 + 1] = panel ? 238 : uint8_t(y * 255 / std::max(height, 1u));
      // Dark 2x2 dots repeat every 24 columns and 18 rows. Elsewhere blue depends on the seed:
      // 128, 168, 208 and 248 for seeds 0 to 3, then it wraps, so seed 4 gives 288 - 256 = 32.
      row[x * 4 + 2] = (x % 24 < 2 && y % 18 < 2) ? 20 : uint8_t(128 + seed * 40);
      row[x * 4 + 3] = 255;
    }
  }
  return img;
}

// Only composes paths; it creates no directories.
Folders folders_under(const std::filesystem::path& root) {
  Folders f;
  f.config = root / "config";
  f.local_data = root / "data";
  f.pictures = root / "Pictures";
  f.desktop = root / "Desktop";
  f.home = root;
  f.temp = root / "tmp";
  return f;
}

}  // namespace ostrel::fake
