// The real desktop: GTK 3 + WebKitGTK 4.1 on X11. Each facility is a small
// record implementing one interface of core/desktop/desktop.h; LinuxDesktop holds
// them all and is built once by main/ostrel.cpp after gtk_init.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/desktop/desktop.h"
#include "platform/linux/runtime_dir.h"
#include "platform/xdg_folders.h"

struct _XDisplay;

namespace ostrel {

// ---------------------------------------------------------------- the loop

struct LinuxShell : Shell {
  LinuxShell();
  ~LinuxShell() override;
  void run_on_main(std::function<void()> task) override;
  void spawn_task(std::function<void()> task) override;
  bool on_main_thread() override;
  void exit(int code) override;
  void restart() override;
  Status notify(const std::string& summary, const std::string& body) override;

  // Runs the GTK loop until exit(); returns the exit code.
  int run();
  // Called just before the process image is replaced (releases the
  // single-instance lock and the like).
  std::function<void()> before_restart;

  // The installed program as started; restart and the updater use this
  // path, which names the new program after an update.
  std::string program_path;
  std::thread::id main_thread;
  int exit_code = 0;
  std::mutex queue_mutex;
  std::deque<std::function<void()>> queue;
  bool idle_scheduled = false;
  GThreadPool* pool = nullptr;
};

// ---------------------------------------------------------------- windows

struct LinuxScreens;

// What a page sent through the bridge that is not a window operation of its
// own: a command for the core.
using CommandSink = std::function<void(const std::string& cmd, const Json& args,
                                       std::function<void(std::expected<Json, std::string>)>)>;

struct WindowRec {
  std::string label;
  WindowSpec attrs;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  CloseRequestHook close_hook;
  bool destroying = false;
  // A size asked for and not yet applied by the window manager.
  std::optional<Size> pending_size;
  // Windows made with a backdrop (backdrop.cpp): a cover over the page, the
  // frozen frame dimmed, shown until the page is ready.
  GtkWidget* cover = nullptr;
  bool covered = false;
  cairo_surface_t* frame = nullptr;  // the frame on the X server, or null
  unsigned long pixmap = 0;          // its X pixmap when it is our own
  bool unpark_pending = false;       // told its label once the cover is drawn
  struct LinuxWindows* windows = nullptr;  // its registry, for the cover's callbacks
  int frame_width = 0, frame_height = 0;
  // What the pointer did on the cover (button 1), for the page to carry on:
  // a drag begun before the page could hear it is not lost.
  struct CoverGesture {
    bool pressed = false, released = false;
    double press_x = 0, press_y = 0, x = 0, y = 0;
  } gesture;
  ~WindowRec();
};

// The error of an operation on a label no window has.
std::string no_window(const std::string& label);

struct LinuxWindows : Windows {
  explicit LinuxWindows(LinuxShell& shell) : shell(shell) {}
  Status create(const WindowSpec& attrs) override;
  bool exists(const std::string& label) override;
  std::vector<std::string> labels() override;
  std::optional<WindowState> state(const std::string& label) override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status close(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status minimize(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status set_position(const std::string& label, Point p) override;
  Status set_size(const std::string& label, Size s) override;
  Status center(const std::string& label) override;
  std::expected<FocusOutcome, std::string> focus_window(const std::string& label) override;
  void on_close_requested(const std::string& label, CloseRequestHook hook) override;
  Status show_backdrop(const std::string& label, std::shared_ptr<const std::vector<uint8_t>> rgba,
                       uint32_t width, uint32_t height) override;
  // The page has drawn over its backdrop: take the cover away.
  // Null, or when the cover goes, what the pointer did on it: {press: {x, y},
  // at: {x, y}, released}.
  std::expected<Json, std::string> uncover(const std::string& label);
  void drop_backdrop(WindowRec& rec);
  Status emit(const std::optional<std::string>& to, const std::string& event,
              const Json& payload) override;

  WindowRec* find(const std::string& label);
  WindowRec* find(GtkWindow* w);
  // A window with its page loading, not yet in the registry.
  std::unique_ptr<WindowRec> build(const WindowSpec& attrs, bool parked = false);

  // Warm pages (warm_windows.cpp): hidden windows built as warm_spec, their page
  // loaded and parked, one per label of the last set opened (warm_labels),
  // taken by the next create of that label. Empty warm_spec.page: none are kept.
  WindowSpec warm_spec;
  std::vector<std::string> warm_labels;
  std::vector<std::unique_ptr<WindowRec>> spares;
  guint refill_source = 0;
  std::unique_ptr<WindowRec> take_spare(const WindowSpec& attrs);
  // A closing warm window goes back among the spares, its page reset, instead
  // of being destroyed; false when it is not one to keep.
  bool park(const std::string& label);
  void schedule_spares(guint delay_ms);
  void make_spares();

  LinuxShell& shell;
  LinuxScreens* screens = nullptr;                  // the grabs' pixmaps, for backdrops
  std::vector<std::unique_ptr<WindowRec>> windows;  // creation order
  CommandSink on_command;                           // set once the core exists
  // Every event also goes here (the driver's stdout); any thread.
  std::function<void(const std::optional<std::string>&, const std::string&, const Json&)> event_tap;
  std::function<void(int)> restart_request;         // the page's "restart"
  GdkPixbuf* icon = nullptr;
};

// The webview side of a window: the app:// scheme (app_scheme.cpp), the
// bridge (bridge.cpp) and the webview with its navigation policy (webview.cpp).
void install_app_scheme();
// Bytes the program serves at app://ostrel/__… beside the embedded pages
// (the overlay's frame from memory); nullopt: not found.
struct SchemeBytes {
  std::string mime;
  std::shared_ptr<const void> keep;  // owns data
  const uint8_t* data = nullptr;
  size_t size = 0;
};
void set_scheme_source(std::function<std::optional<SchemeBytes>(const std::string& path)> source);
// A parked page waits for its window to be taken (see LinuxWindows::spares).
WebKitWebView* make_webview(LinuxWindows& ws, WindowRec& rec, bool parked = false);
void unpark_page(WebKitWebView* view, const std::string& label);
void park_page(WebKitWebView* view, const std::string& label);
// A backdrop window's content: its webview under the cover (backdrop.cpp);
// and the widget that takes a fixed window's size.
GtkWidget* backdrop_content(LinuxWindows& ws, WindowRec& rec);
GtkWidget* sized_widget(const WindowRec& rec);
// A taken warm page is told its label once its cover has been drawn.
void unpark_after_paint(LinuxWindows& ws, WindowRec& rec);
std::string page_uri(const std::string& page);
bool is_app_uri(const char* uri);
// The page's boot object and the "core" message handler, on a new webview's
// content manager.
void attach_bridge(LinuxWindows& ws, const std::string& label, WebKitUserContentManager* ucm, bool parked);
void eval_event(WebKitWebView* view, const std::string& event, const Json& payload);
// Runs an async function body in the page; done gets its JSON result.
void run_page_script(WebKitWebView* view, const std::string& body,
                     std::function<void(std::expected<Json, std::string>)> done);

// The self-updater's shell operations for the settings page (updater.cpp):
// "updater_check" answers {version} or null, "updater_install" downloads,
// checks and installs the update. They run on the task runner and answer on
// the main thread. False when op is not one of them.
bool updater_operation(LinuxShell& shell, const std::string& op,
                       std::function<void(std::expected<Json, std::string>)> reply);

// ---------------------------------------------------------------- screens

struct LinuxScreens : Screens {
  LinuxScreens();
  ~LinuxScreens() override;
  std::expected<std::vector<Monitor>, std::string> monitors() override;
  std::expected<RgbaImage, std::string> grab(const Monitor& m) override;
  std::expected<std::vector<TopWindow>, std::string> top_windows() override;
  // XShm and XGetImage read the server's framebuffer: what is shown, never
  // a frame still on its way.
  bool grabs_can_be_blank() override { return false; }

  // A connection of our own: grabs run on the capture worker, never on
  // GTK's connection.
  std::expected<_XDisplay*, std::string> connection();
  std::mutex mutex;
  _XDisplay* dpy = nullptr;
  struct ShmSegment;
  std::unique_ptr<ShmSegment> shm;

  // The last frames grabbed, also as pixmaps on the X server, keyed by the
  // frame's pixel buffer: an overlay shows its frame from there
  // (backdrop.cpp). take_pixmap hands one over (the taker frees it), or 0.
  struct KeptFrame {
    const void* pixels;
    uint32_t width, height;
    unsigned long pixmap;
  };
  std::vector<KeptFrame> kept;
  std::vector<KeptFrame> pool;  // pixmaps to use again (pixels unset)
  unsigned long take_pixmap(const void* pixels, uint32_t width, uint32_t height);
  // A taken pixmap no longer drawn from, for the next grabs.
  void give_back(unsigned long pixmap, uint32_t width, uint32_t height);
  void keep_on_server(_XDisplay* dp, const Monitor& m, const void* pixels);
  void forget_kept(const void* pixels);
  void pool_or_free(const KeptFrame& k);
};

// ---------------------------------------------------------------- clipboard

struct LinuxClipboard : Clipboard {
  explicit LinuxClipboard(LinuxShell& shell) : shell(shell) {}
  Status set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp_v5) override;
  Status set_text(const std::string& utf8) override;
  // Hands the contents to a clipboard manager, if one runs.
  void store_at_exit();
  LinuxShell& shell;
};

// ---------------------------------------------------------------- hotkeys

struct LinuxHotkeys : Hotkeys {
  LinuxHotkeys();
  ~LinuxHotkeys() override;
  Status unregister_all() override;
  Status register_hotkey(const std::string& accelerator, HotkeyHandler handler) override;

  struct Grab {
    int keycode = 0;
    unsigned mods = 0;            // X modifier mask without Lock/NumLock
    HotkeyHandler handler;
    bool down = false;            // swallows auto-repeat presses
  };
  std::vector<Grab> grabs;
  bool filter_installed = false;
};

// The X keysym for a DOM KeyboardEvent.code name, 0 when there is none.
unsigned long keysym_for_code(const std::string& code);

// ---------------------------------------------------------------- small facilities

struct SecretCredentials : CredentialStore {
  std::expected<std::optional<std::string>, std::string> get_token() override;
  Status set_token(const std::string& token) override;
  Status delete_token() override;
};

struct DesktopAutostart : Autostart {
  Status enable() override;
  Status disable() override;
  std::expected<bool, std::string> is_enabled() override;
};

struct GioOpener : Opener {
  Status open(const std::string& url_or_path) override;
  Status reveal(const std::string& path) override;
};

// GtkFileChooserNative; nullopt when the user cancelled.
std::optional<std::string> choose_folder(GtkWindow* parent, const std::string& title,
                                         const std::string& default_path);

struct IndicatorTray : Tray {
  Status create(const std::string& tooltip, const std::vector<Item>& menu,
                std::function<void(const std::string& id)> on_menu,
                std::function<void()> on_activate) override;
  // A StatusNotifier host, or an XEmbed tray (where libayatana's fallback icon
  // goes). Asked when needed; a watcher coming or going is also told.
  bool shown() override;
  void on_shown_changed(std::function<void(bool)> changed) override;
  std::function<void(const std::string&)> on_menu;
  std::function<void()> on_activate;
  void* indicator = nullptr;
  std::function<void(bool)> shown_changed;
  bool last_shown = false;
  guint watch_id = 0;
};

// The application icon as a pixbuf (from the embedded resources) and as a
// PNG file on disk for hosts that want a path.
GdkPixbuf* app_icon(int size);
std::string app_icon_file();

// ---------------------------------------------------------------- all of it

struct LinuxDesktop {
  LinuxShell shell;
  LinuxWindows windows{shell};
  LinuxScreens screens;
  LinuxClipboard clipboard{shell};
  LinuxHotkeys hotkeys;
  SecretCredentials credentials;
  DesktopAutostart autostart;
  GioOpener opener;
  IndicatorTray tray;

  LinuxDesktop() { windows.screens = &screens; }
  Desktop desktop() {
    return Desktop{shell,       windows,  screens, clipboard, hotkeys,
                   credentials, autostart, opener,  tray,      xdg_folders()};
  }
};

}  // namespace ostrel
