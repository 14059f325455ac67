// The facilities the core asks of the desktop. Implemented by linux/ (the
// program) and fake/ (unit tests and ostrel-headless). Nothing here may pull
// in a toolkit header: the core sees only these records and interfaces.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/image/image.h"
#include "core/common/json.h"
#include "core/common/status.h"
#include "core/common/task_pool.h"

namespace ostrel {

// ---------------------------------------------------------------- windows

struct Point { double x = 0, y = 0; };
struct Size { double width = 0, height = 0; };

// Everything a window is built with. Positions and sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string page = "/";        // route of the embedded pages
  std::string title = "Ostrel";
  Size size{800, 600};
  std::optional<Size> min_size;
  std::optional<Point> position;  // unset: the shell places it
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool transparent = false;
  // Room for a frozen frame drawn by the shell under the page (show_backdrop).
  bool backdrop = false;
  bool visible = true;
  std::optional<bool> focused;    // unset: the shell's default
};

struct WindowState {
  std::string label;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  Point position;
  Size size;
};

// What one attempt to bring a window forward achieved; the core logs it.
struct FocusOutcome {
  bool fg_was_self = false;       // the foreground window belonged to us before
  bool set_foreground_ok = false;
  std::optional<std::string> webview_error;  // why the webview refused keyboard focus
};

// Called when the user asks to close a window; return true to keep it open.
using CloseRequestHook = std::function<bool()>;

struct Windows {
  virtual ~Windows() = default;
  virtual Status create(const WindowSpec& spec) = 0;
  virtual bool exists(const std::string& label) = 0;
  virtual std::vector<std::string> labels() = 0;  // creation order
  virtual std::optional<WindowState> state(const std::string& label) = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status close(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  // Also a hidden window: it comes back minimised.
  virtual Status minimize(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;  // the shell's own request
  virtual Status set_position(const std::string& label, Point p) = 0;
  virtual Status set_size(const std::string& label, Size s) = 0;
  virtual Status center(const std::string& label) = 0;
  // The platform's strongest foreground-and-keyboard-focus request, or the
  // text of why the window's native handle could not be had.
  virtual std::expected<FocusOutcome, std::string> focus_window(const std::string& label) = 0;
  virtual void on_close_requested(const std::string& label, CloseRequestHook hook) = 0;
  // Shows a window made with `backdrop` at once: the frame (8-bit RGBA rows,
  // width x height) drawn by the shell under the page, and dimmed over it
  // until the page says it has drawn ("uncover"). An error where the shell
  // cannot; the page then shows the frame itself.
  virtual Status show_backdrop(const std::string& label, std::shared_ptr<const std::vector<uint8_t>> rgba,
                               uint32_t width, uint32_t height) {
    (void)label, (void)rgba, (void)width, (void)height;
    return std::unexpected(std::string("this shell draws no backdrop"));
  }
  // Events to pages: to = nullopt broadcasts. Delivery failures are the
  // caller's to ignore.
  virtual Status emit(const std::optional<std::string>& to, const std::string& event,
                      const Json& payload) = 0;
};

// ---------------------------------------------------------------- the program

// The running program: its main loop, its work pools, its end and restart,
// and the notifications it sends. ("The shell" is the webview host the pages
// talk to: its windows, shell operations and shell events.)
struct Program {
  virtual ~Program() = default;
  virtual void run_on_main(std::function<void()> task) = 0;
  // Runs the task off the main thread, on the pool for its kind of work.
  virtual void spawn_task(Work kind, std::function<void()> task) = 0;
  virtual bool on_main_thread() = 0;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
  // A desktop notification from the program; the error text when the
  // session's notification service cannot be reached.
  virtual Status notify(const std::string& summary, const std::string& body) = 0;
};

// ---------------------------------------------------------------- screens

struct Monitor {
  std::string name;
  int32_t x = 0, y = 0;           // physical pixels, desktop coordinates
  uint32_t width = 0, height = 0; // physical pixels
  double scale = 1.0;             // physical / logical
  bool primary = false;
};

// A top-level window of any program; queries that fail leave the defaults.
struct TopWindow {
  uint32_t pid = 0;
  bool minimized = false;
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  uint32_t z = 0;                 // stacking position, bottom is 0
  std::string title;
  std::string app;
};

struct Screens {
  virtual ~Screens() = default;
  virtual std::expected<std::vector<Monitor>, std::string> monitors() = 0;
  virtual std::expected<RgbaImage, std::string> grab(const Monitor& m) = 0;
  virtual std::expected<std::vector<TopWindow>, std::string> top_windows() = 0;
  // Whether a grab can come back blank without the screen being blank (a
  // capture path that may hand over a frame not yet presented). Such frames
  // are retried; a facility that reads what is shown answers false.
  virtual bool grabs_can_be_blank() { return true; }
  // Whether grabs of different monitors may run at once (each from a thread
  // of its own) and gain by it.
  virtual bool grabs_in_parallel() { return false; }
};

// ---------------------------------------------------------------- clipboard

struct Clipboard {
  virtual ~Clipboard() = default;
  // Both encodings of one image, offered together (PNG first, then BMP v5).
  virtual Status set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp_v5) = 0;
  virtual Status set_text(const std::string& utf8) = 0;
};

// ---------------------------------------------------------------- hotkeys

enum class KeyState { Pressed, Released };
using HotkeyHandler = std::function<void(KeyState)>;
// Which of the two hotkeys is being registered.
enum class HotkeyRole { NewRegion, LastRegion };

struct Hotkeys {
  virtual ~Hotkeys() = default;
  virtual Status unregister_all() = 0;
  // Failure texts contain "already registered", "couldn't recognize" or
  // "unsupported" where those apply.
  virtual Status register_hotkey(const std::string& accelerator, HotkeyHandler handler) = 0;
  // The same, told which hotkey it is: where the desktop binds keys to
  // commands itself (GNOME), the command follows from it.
  virtual Status register_hotkey_for(HotkeyRole, const std::string& accelerator, HotkeyHandler handler) {
    return register_hotkey(accelerator, std::move(handler));
  }
  // Where the desktop picks the key itself (the GlobalShortcuts portal): how
  // the registered hotkey is bound, for its status.
  virtual std::optional<std::string> binding_note(HotkeyRole) { return std::nullopt; }
};

// ---------------------------------------------------------------- small facilities

struct CredentialStore {
  virtual ~CredentialStore() = default;
  virtual std::expected<std::optional<std::string>, std::string> get_token() = 0;
  virtual Status set_token(const std::string& token) = 0;
  virtual Status delete_token() = 0;
};

struct Autostart {
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual std::expected<bool, std::string> is_enabled() = 0;
};

struct Opener {
  virtual ~Opener() = default;
  virtual Status open(const std::string& url_or_path) = 0;
  virtual Status reveal(const std::string& path) = 0;
};

struct Tray {
  virtual ~Tray() = default;
  struct Item { std::string id, text; };
  virtual Status create(const std::string& tooltip, const std::vector<Item>& menu,
                        std::function<void(const std::string& id)> on_menu,
                        std::function<void()> on_activate) = 0;
  // Whether a tray shows the icon now. Without one nothing brings a hidden
  // window back, so the core keeps the main window within reach instead.
  virtual bool shown() = 0;
};

// Per-user folders; nullopt where the desktop cannot say.
struct Folders {
  std::optional<std::filesystem::path> config;     // roaming settings root
  std::optional<std::filesystem::path> local_data;
  std::optional<std::filesystem::path> pictures;
  std::optional<std::filesystem::path> desktop;
  std::optional<std::filesystem::path> home;
  std::filesystem::path temp;
  std::optional<std::filesystem::path> resources;  // the program's resource base folder
};

// The whole desktop, as handed to the core. Facilities are owned by whoever
// built the desktop and outlive the core.
struct Desktop {
  Program& program;
  Windows& windows;
  Screens& screens;
  Clipboard& clipboard;
  Hotkeys& hotkeys;
  CredentialStore& credentials;
  Autostart& autostart;
  Opener& opener;
  Tray& tray;
  Folders folders;
};

}  // namespace ostrel
