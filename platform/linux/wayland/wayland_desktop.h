// The Wayland facilities, for wlroots compositors: monitors and grabs
// through zwlr_screencopy_manager_v1, the clipboard through
// zwlr_data_control_manager_v1, hotkeys and the window list through sway's
// IPC, overlays and pins on layer-shell surfaces (gtk-layer-shell). Each
// speaks on a connection of its own, beside GTK's.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/accelerator.h"
#include "platform/linux/linux_desktop.h"

struct wl_display;

namespace ostrel {

struct WaylandScreens : Screens, GrabbedCovers {
  WaylandScreens();
  ~WaylandScreens() override;
  std::expected<std::vector<Monitor>, std::string> monitors() override;
  std::expected<RgbaImage, std::string> grab(const Monitor& m) override;
  // sway's tree; elsewhere no compositor tells clients where windows are.
  std::expected<std::vector<TopWindow>, std::string> top_windows() override;
  void* take_cover(const void* pixels, uint32_t width, uint32_t height) override;
  // Each grab speaks on a connection of its own: the compositor copies the
  // outputs at their own frames, and the conversions run side by side.
  bool grabs_in_parallel() override { return true; }

  // Connects and learns the globals; the names of the protocols that are
  // missing for grabbing (empty when it can grab).
  std::vector<std::string> missing();

  std::mutex mutex;
  struct Connection;
  std::unique_ptr<Connection> wl;
  // Connections between grabs, each with the shared memory of its last grab.
  std::vector<std::unique_ptr<Connection>> grab_connections;

  // The last grabs' covers until their overlays take them; what none took
  // goes a moment after the last grab (a capture that opened no overlay),
  // with the grabs' shared memory.
  struct Cover {
    const void* pixels;
    uint32_t width, height;
    void* memory;
  };
  std::mutex kept_mutex;  // the covers and the connections between grabs
  std::vector<Cover> covers;
  std::chrono::steady_clock::time_point last_cover;
  guint covers_source = 0;
  void keep_cover(const void* pixels, uint32_t width, uint32_t height, void* memory);
  std::unique_ptr<Connection> borrow_connection();  // null: none to spare
  void give_back_connection(std::unique_ptr<Connection> c);
  std::expected<RgbaImage, std::string> grab_on(Connection& c, const Monitor& m);
};

// Offers through data control work without focus and outlive every window;
// they are served from a thread of their own.
struct DataControlClipboard : Clipboard {
  DataControlClipboard();
  ~DataControlClipboard() override;
  // False when the compositor has no data control (or no seat).
  bool start();
  Status set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp_v5) override;
  Status set_text(const std::string& utf8) override;

  struct Offer;
  struct Connection;
  std::unique_ptr<Connection> wl;
  Status offer(std::shared_ptr<const Offer> offer);
};

// Hotkeys as sway bindings that run nothing (`nop ostrel:…`), heard as
// binding events on sway's IPC socket.
struct SwayHotkeys : Hotkeys {
  explicit SwayHotkeys(std::string socket) : socket(std::move(socket)) {}
  ~SwayHotkeys() override;
  Status unregister_all() override;
  Status register_hotkey(const std::string& accelerator, HotkeyHandler handler) override;

  struct Binding {
    std::string chord;   // sway's form, e.g. Control+Print
    std::string id;      // in the command: nop ostrel:<id>:pressed|released
    HotkeyHandler handler;
    bool down = false;
  };
  std::string socket;
  std::vector<Binding> bindings;
  int events_fd = -1;
  unsigned events_source = 0;
  std::string events_buffer;
  int next_id = 0;
  bool listen();
};

// KWin: monitors as on other compositors, grabs through KWin's
// org.kde.KWin.ScreenShot2 D-Bus service, one output at a time, the window
// list from a script run in KWin.
struct KWinScreens : WaylandScreens {
  std::expected<RgbaImage, std::string> grab(const Monitor& m) override;
  bool grabs_in_parallel() override { return false; }  // KWin draws each shot in turn
  std::expected<std::vector<TopWindow>, std::string> top_windows() override;
};
// One output (by its name) at its physical size.
std::expected<RgbaImage, std::string> kwin_screenshot(const std::string& output_name);
// A rectangle of the desktop (logical coordinates), for tests and benchmarks.
std::expected<RgbaImage, std::string> kwin_screenshot_area(int32_t x, int32_t y, uint32_t w, uint32_t h);
// Why KWin refuses this program its screenshots; nothing when it grants them.
std::optional<std::string> kwin_screenshot_refused();
// Whether KWin runs the session (it owns org.kde.KWin on the session bus).
bool kwin_session();

// Hotkeys as KGlobalAccel actions of our own component, heard as its signals.
struct KGlobalAccelHotkeys : Hotkeys {
  KGlobalAccelHotkeys();
  ~KGlobalAccelHotkeys() override;
  Status unregister_all() override;
  Status register_hotkey(const std::string& accelerator, HotkeyHandler handler) override;

  struct Binding {
    std::string action;       // the action's name in our component, from the chord
    std::string accelerator;  // as given
    HotkeyHandler handler;
  };
  GDBusConnection* bus = nullptr;
  unsigned subscription = 0;
  std::vector<Binding> bindings;
  bool listen(std::string& error);
  Status unregister_action(const std::string& action, const std::string& accelerator);
};

// Where the compositor owns the keys and offers no way to bind them: every
// registration fails with how to bind the command line in its configuration.
struct CompositorBoundHotkeys : Hotkeys {
  Status unregister_all() override { return {}; }
  Status register_hotkey(const std::string& accelerator, HotkeyHandler handler) override;
};

// Hotkeys through the XDG GlobalShortcuts portal (portal_hotkeys.cpp): both
// bound in one session; the desktop answers later, and picks the keys. Once
// it refused, `fallback` has the keys.
struct PortalHotkeys : Hotkeys {
  PortalHotkeys(std::unique_ptr<Hotkeys> fallback, std::string advice);
  ~PortalHotkeys() override;
  Status unregister_all() override;
  Status register_hotkey(const std::string& accelerator, HotkeyHandler handler) override;
  Status register_hotkey_for(HotkeyRole role, const std::string& accelerator, HotkeyHandler handler) override;
  std::optional<std::string> binding_note(HotkeyRole role) override;
  // Binds what the pass registered, unless bound so already.
  void sync();
  void take_triggers(GVariant* list);  // a(sa{sv}) of the portal's answer
  void refuse(guint32 code, const std::string& error);
  void answer();
  // Ends the session (exit, or before binding anew).
  void close();
  bool refused() const { return state == State::Refused; }

  enum class State { None, Binding, Bound, Refused };
  struct Wanted {
    std::string id;       // new-region, last-region
    std::string trigger;  // the shortcuts format: CTRL+Print
    HotkeyHandler handler;
  };
  std::unique_ptr<Hotkeys> fallback;
  std::string advice;  // said after a refusal: what is left to the user
  std::function<void(const std::string&)> tell;  // a shortcoming
  std::function<void()> answered;                // the registration pass, again
  GDBusConnection* bus = nullptr;
  unsigned signals = 0;
  guint sync_source = 0;
  State state = State::None;
  std::string session;
  std::vector<Wanted> wanted;                     // this pass
  std::map<std::string, std::string> asked;       // id → trigger, of the session
  std::map<std::string, std::string> triggers;    // id → the desktop's trigger_description
};
// What a desktop's list of shortcuts calls each hotkey.
inline const char* hotkey_title(HotkeyRole role) {
  return role == HotkeyRole::NewRegion ? "Ostrel — yangi region" : "Ostrel — oxirgi region";
}

// The shortcuts format of an accelerator: LOGO+ALT+CTRL+SHIFT+ and the keysym.
std::expected<std::string, std::string> portal_trigger(const std::string& accelerator);
// The desktop's hotkeys through the portal, the fallback's after a refusal;
// exit closes the session.
PortalHotkeys& install_portal_hotkeys(LinuxDesktop& d, std::unique_ptr<Hotkeys> fallback, std::string advice);

// sway's IPC: a connection (-1 on failure), one message each way.
int sway_connect(const std::string& socket);
bool sway_send(int fd, uint32_t type, const std::string& payload);
bool sway_receive(int fd, uint32_t& type, std::string& payload);
// One request on a fresh connection, its JSON reply.
std::expected<Json, std::string> sway_request(const std::string& socket, uint32_t type, const std::string& payload);
// An accelerator's modifiers (platform/accelerator.h) and its key's keysym
// name (Print); an error for the parser's or a key without a keysym.
struct KeyChord {
  unsigned modifiers = 0;
  std::string keysym;
  // Written with these names of Super, Alt, Control and Shift (in that order) before the keysym.
  std::string text(const std::array<const char*, 4>& names) const;
};
inline constexpr unsigned kChordModifiers[4] = {kModSuper, kModAlt, kModControl, kModShift};
std::expected<KeyChord, std::string> key_chord(const std::string& accelerator);
// sway's chord for an accelerator (Control+Print); an error for the parser's.
std::expected<std::string, std::string> sway_chord(const std::string& accelerator);
// A chord in one spelling (modifiers sorted, key in lower case), to compare.
std::string sway_normal_chord(const std::string& chord);
// The chords the configuration binds, each as sway_normal_chord gives it,
// with the line that binds it.
std::vector<std::pair<std::string, std::string>> config_bindings(const std::string& config);
// sway's windows with their rectangles, from get_tree.
std::vector<TopWindow> sway_windows(const Json& tree);

// Layer-shell surfaces for the windows Wayland lets no client place:
// overlays on the overlay layer covering their output with the keyboard
// theirs, pins on the top layer at a margin from the output's corner.
// Before the window is realised.
void make_layer_window(WindowRec& rec);
// The output under p (desktop coordinates) for a layer window; a pin also
// keeps its place there.
void place_layer_window(WindowRec& rec, Point p);
// A pin dragged by its body: no compositor moves a layer surface for its
// client, so it follows the pointer by its margins until the button is let go.
// False for a window that is no layer surface.
bool drag_layer_window(WindowRec& rec);
// Once a pin's window exists: the seat's pointer is followed from then on
// (its presses, motion and releases in the compositor's order), for the
// drag a pin's page may begin.
void remember_presses(WindowRec& rec);
// Where no layer shell exists (GNOME, weston): an overlay is a fullscreen
// toplevel on the monitor under p.
void fullscreen_on_monitor(WindowRec& rec, Point p);
std::expected<FocusOutcome, std::string> wayland_focus_window(WindowRec& rec);

}  // namespace ostrel
