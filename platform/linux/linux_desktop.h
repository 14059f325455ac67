// The real desktop: GTK 3 + WebKitGTK 4.1 on X11 (x11/) or Wayland
// (wayland/). Each facility is a small record implementing one interface of
// core/desktop/desktop.h; LinuxDesktop holds them all and is built once by
// main/ostrel.cpp after gtk_init, with the facilities of GTK's display.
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

namespace ostrel {

// ---------------------------------------------------------------- the program

struct LinuxProgram : Program {
  LinuxProgram();
  ~LinuxProgram() override;
  void run_on_main(std::function<void()> task) override;
  void spawn_task(Work kind, std::function<void()> task) override;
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
  TaskPools pools;
  // What this desktop cannot do, as Uzbek sentences for the main page's
  // status line (shell operation "shortcomings"); any thread may add.
  std::mutex shortcomings_mutex;
  std::vector<std::string> shortcomings;
  // Adds one, once, and writes it to the diagnostic stream.
  void tell_shortcoming(const std::string& text);
  // Whether a tray shows the icon (shell operation "tray_shown"; a change
  // reaches the main page as the shell event "ostrel://tray-status").
  std::function<bool()> tray_shown;
  // The desktop's own shortcuts running the command line (shell operation
  // "desktop_shortcuts"): null where the desktop has none to offer.
  std::function<Json(const Json&)> desktop_shortcuts;
};

// ---------------------------------------------------------------- windows

// Frames the display server holds already (X11: the grab's pixmaps): a
// backdrop draws from one instead of sending the pixels over.
struct ServerFrames {
  virtual ~ServerFrames() = default;
  // A surface of the frame grabbed into `pixels`, and its handle; null when
  // none is held. The taker gives the handle back once nothing draws from it.
  virtual cairo_surface_t* take(GdkWindow* gw, const void* pixels, uint32_t width, uint32_t height,
                                unsigned long& handle) = 0;
  virtual void give_back(unsigned long handle, uint32_t width, uint32_t height) = 0;
};

// Where the shell uploads frames itself (Wayland), the grab dims a copy of
// each frame for its overlay's cover while the rows are still in the cache:
// the main thread then only wraps it. The cover made with the frame grabbed
// into `pixels` (RGB24 rows, width × 4 bytes apart, from allocate_large; the
// taker frees it with release_large), or null.
struct GrabbedCovers {
  virtual ~GrabbedCovers() = default;
  virtual void* take_cover(const void* pixels, uint32_t width, uint32_t height) = 0;
};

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
  cairo_surface_t* frame = nullptr;  // the frame as the display server holds it, or null
  unsigned long pixmap = 0;          // its ServerFrames handle when it is one
  bool unpark_pending = false;       // told its label once the cover is drawn
  struct LinuxWindows* windows = nullptr;  // its registry, for the cover's callbacks
  int frame_width = 0, frame_height = 0;
  bool frame_dimmed = false;         // the dim is in its pixels already
  // What the pointer did on the cover (button 1), for the page to carry on:
  // a drag begun before the page could hear it is not lost.
  struct CoverGesture {
    bool pressed = false, released = false;
    double press_x = 0, press_y = 0, x = 0, y = 0;
  } gesture;
  ~WindowRec();
};

// Moves a window where the display lets the program place it (a layer
// surface on Wayland: onto the output there).
void move_window(WindowRec& rec, Point p);
// The error of an operation on a label no window has.
std::string no_window(const std::string& label);

struct LinuxWindows : Windows {
  explicit LinuxWindows(LinuxProgram& program) : program(program) {}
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
  // Run once a cycle's warm windows are all parked again (X11: cairo's upload pools).
  std::function<void()> between_cycles;
  std::unique_ptr<WindowRec> take_spare(const WindowSpec& attrs);
  // A closing warm window goes back among the spares, its page reset, instead
  // of being destroyed; false when it is not one to keep.
  bool park(const std::string& label);
  void schedule_spares(guint delay_ms);
  void make_spares();

  LinuxProgram& program;
  ServerFrames* server_frames = nullptr;            // the grabs' frames, for backdrops
  GrabbedCovers* grabbed_covers = nullptr;          // or their covers, already dimmed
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
// The one web context of every page (webview.cpp): one web process for all
// windows, with caches and memory limits fit for the program's own pages.
WebKitWebContext* program_web_context();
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
bool updater_operation(LinuxProgram& program, const std::string& op,
                       std::function<void(std::expected<Json, std::string>)> reply);

// ---------------------------------------------------------------- clipboard

// GTK's clipboard: served by this process while it owns the selection. On
// Wayland the compositor takes an offer only from a focused surface.
struct LinuxClipboard : Clipboard {
  explicit LinuxClipboard(LinuxProgram& program) : program(program) {}
  Status set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp_v5) override;
  Status set_text(const std::string& utf8) override;
  // Hands the contents to a clipboard manager, if one runs.
  void store_at_exit();
  LinuxProgram& program;
};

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
  std::string title;
  std::vector<Item> items;
  std::function<void(const std::string&)> on_menu;
  std::function<void()> on_activate;
  void* indicator = nullptr;
  // Told on the main thread when a tray comes or goes, once the icon exists.
  std::function<void(bool)> shown_changed;
  bool last_shown = false;
  guint watch_id = 0;
};

// The application icon as a pixbuf (from the embedded resources) and as a
// PNG file on disk for hosts that want a path.
GdkPixbuf* app_icon(int size);
std::string app_icon_file();

// ---------------------------------------------------------------- the display

// OSTREL_BACKEND=x11|wayland picks GTK's display backend; before gtk_init.
void choose_display_backend();
// Whether GTK's display is an X11 one (else Wayland); asks only GDK.
bool on_x11();
// The keysym (X11's and xkbcommon's) for a DOM KeyboardEvent.code name, 0
// when there is none (key_names.cpp).
unsigned long keysym_for_code(const std::string& code);
// A timestamp for requests that want the user's last action.
uint32_t user_time(GdkWindow* gw);

// ---------------------------------------------------------------- all of it

struct LinuxDesktop {
  LinuxProgram program;
  // Chosen by the display (x11/focus.cpp, wayland/wayland_facilities.cpp);
  // they outlive the windows, which draw from the grabs' frames.
  std::unique_ptr<Screens> screens;
  std::unique_ptr<Clipboard> clipboard;
  std::unique_ptr<Hotkeys> hotkeys;
  LinuxWindows windows{program};
  SecretCredentials credentials;
  DesktopAutostart autostart;
  GioOpener opener;
  IndicatorTray tray;
  // Run once the loop has ended (hands the clipboard on).
  std::function<void()> at_exit;

  LinuxDesktop();
  ~LinuxDesktop();
  Desktop desktop() {
    return Desktop{program,       windows,  *screens, *clipboard, *hotkeys,
                   credentials, autostart, opener,  tray,      xdg_folders()};
  }
};

// Fill in a desktop's display facilities.
void install_x11_facilities(LinuxDesktop& d);
void install_wayland_facilities(LinuxDesktop& d);

}  // namespace ostrel
