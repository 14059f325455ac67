// Ostrel on the Linux desktop. `ostrel --driver` also takes the test driver's
// JSON lines on stdin and answers (and reports events) on stdout.
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app/app.h"
#include "core/capture/overlays.h"
#include "core/common/arguments.h"
#include "core/common/files.h"
#include "core/commands/command_line.h"
#include "core/commands/commands.h"
#include "core/commands/driver.h"
#include "core/desktop/system.h"
#include "core/image/codec.h"
#include "core/update/leftovers.h"
#include "core/update/updater.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/single_instance.h"

using namespace ostrel;

namespace {

// The driver's protocol stream: the original stdout, kept apart from fd 1,
// which helper processes (accessibility bus, web processes) inherit.
FILE* g_protocol = stdout;

void keep_stdout_for_protocol() {
  int fd = dup(STDOUT_FILENO);
  if (fd < 0) return;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  g_protocol = fdopen(fd, "w");
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Replies may come from worker threads.
void write_line(const std::string& line) {
  static std::mutex m;
  std::lock_guard lock(m);
  std::fwrite(line.data(), 1, line.size(), g_protocol);
  std::fputc('\n', g_protocol);
  std::fflush(g_protocol);
}

struct DriverInput {
  App app;
  LinuxProgram* program;
  LinuxWindows* windows;
  GInputStream* in;
  DriverLines lines;
  std::vector<Control> controls;  // beside the commands, checked like them
};

void read_next(DriverInput* d);

// Driver-only controls beside the commands. driver.screenshot {label, path}
// writes what the screen shows of a window as a PNG, for a person or a
// test to look at.
// driver.windows lists the window registry: label, the attributes each
// window was built with, and its state now (covered: see backdrop.cpp).
// driver.hide {label} puts a window away as a tray would (benchmarks on
// desktops without one).
// driver.tray says whether a tray shows the icon, as the main page hears it.
// driver.eval {label, js} runs an async function body in a window's page and
// answers its result.
Json window_registry(LinuxWindows& windows) {
  Json list = Json::array();
  for (const auto& rec : windows.windows) {
    const WindowSpec& a = rec->attrs;
    auto st = windows.state(rec->label);
    Json j = Json::object();
    j["label"] = rec->label;
    j["page"] = a.page;
    j["title"] = a.title;
    j["decorations"] = a.decorations;
    j["resizable"] = a.resizable;
    j["shadow"] = a.shadow;
    j["always_on_top"] = a.always_on_top;
    j["skip_taskbar"] = a.skip_taskbar;
    j["visible"] = st && st->visible;
    j["minimized"] = st && st->minimized;
    j["covered"] = rec->covered;  // shown with the shell's picture of its frame, its page not yet drawn
    j["x"] = st ? st->position.x : 0;
    j["y"] = st ? st->position.y : 0;
    j["width"] = st ? st->size.width : 0;
    j["height"] = st ? st->size.height : 0;
    list.push_back(std::move(j));
  }
  return list;
}

void driver_screenshot(const App& app, LinuxWindows& windows, const std::string& label, const std::string& path,
                       const AnswerFn& reply) {
  WindowRec* rec = windows.find(label);
  GdkWindow* gw = rec ? gtk_widget_get_window(GTK_WIDGET(rec->window)) : nullptr;
  auto monitors = app.desktop().screens.monitors();
  if (!gw || !monitors || monitors->empty() || path.empty()) {
    reply(std::unexpected("driver.screenshot: oyna, monitor yoki yo'l yo'q"));
    return;
  }
  // The client area only: the window manager's frame is not the program's.
  // GDK answers in logical pixels; the screen is grabbed in physical ones.
  const int32_t scale = gdk_window_get_scale_factor(gw);
  int32_t wx = 0, wy = 0;
  gdk_window_get_origin(gw, &wx, &wy);
  wx *= scale, wy *= scale;
  const int32_t ww = gdk_window_get_width(gw) * scale, wh = gdk_window_get_height(gw) * scale;
  const Monitor* on = &monitors->front();
  for (const auto& m : *monitors) {
    const int32_t cx = wx + ww / 2, cy = wy + wh / 2;
    if (cx >= m.x && cy >= m.y && cx < m.x + int32_t(m.width) && cy < m.y + int32_t(m.height)) on = &m;
  }
  auto frame = app.desktop().screens.grab(*on);
  if (!frame) {
    reply(std::unexpected(frame.error()));
    return;
  }
  const uint32_t x = uint32_t(std::clamp(wx - on->x, 0, int32_t(frame->width) - 1));
  const uint32_t y = uint32_t(std::clamp(wy - on->y, 0, int32_t(frame->height) - 1));
  const uint32_t w = std::min(uint32_t(std::max(ww, 1)), frame->width - x);
  const uint32_t h = std::min(uint32_t(std::max(wh, 1)), frame->height - y);
  auto png = encode_png(crop(*frame, x, y, w, h));
  if (!png || !write_file(path, *png)) {
    reply(std::unexpected("driver.screenshot: yozib bo'lmadi"));
    return;
  }
  reply(Json(path));
}

std::vector<Control> driver_controls(const App& app, LinuxWindows& windows) {
  return {
      {"driver.windows", {}, [&windows](const Json&, const AnswerFn& reply) { reply(window_registry(windows)); }},
      {"driver.eval", {{"label", Arg::Text, true}, {"js", Arg::Text}},
       [&windows](const Json& args, const AnswerFn& reply) {
         WindowRec* rec = windows.find(args.value("label", "main"));
         if (!rec || !rec->view) return reply(std::unexpected("driver.eval: oyna yo'q"));
         run_page_script(rec->view, args.at("js").get<std::string>(), reply);
       }},
      {"driver.hide", {{"label", Arg::Text}},
       [&windows](const Json& args, const AnswerFn& reply) {
         auto hidden = windows.hide(args.at("label").get<std::string>());
         reply(hidden ? Answer(Json(nullptr)) : Answer(std::unexpected(hidden.error())));
       }},
      {"driver.tray", {},
       [app](const Json&, const AnswerFn& reply) { reply(Json{{"shown", app.desktop().tray.shown()}}); }},
      {"driver.screenshot", {{"label", Arg::Text, true}, {"path", Arg::Text}},
       [app, &windows](const Json& args, const AnswerFn& reply) {
         driver_screenshot(app, windows, args.value("label", "main"), args.at("path").get<std::string>(), reply);
       }},
  };
}

void on_input(GObject* source, GAsyncResult* res, gpointer data) {
  auto* d = static_cast<DriverInput*>(data);
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, nullptr);
  gsize len = 0;
  const char* chunk = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &len)) : nullptr;
  auto handle = [d](std::string_view line) {
    driver_handle_line(d->app, line, write_line, [d](std::string_view cmd, const Json& args, ReplyFn reply) {
      return run_control(d->controls, cmd, args, reply);
    });
    return true;
  };
  if (len == 0) {  // end of input (or a broken pipe): end cleanly
    if (bytes) g_bytes_unref(bytes);
    driver_finish(d->lines, handle);
    d->program->exit(0);
    return;
  }
  driver_feed(d->lines, std::string_view(chunk, len), write_line, handle);
  g_bytes_unref(bytes);
  read_next(d);
}

void read_next(DriverInput* d) {
  g_input_stream_read_bytes_async(d->in, 65536, G_PRIORITY_DEFAULT, nullptr, on_input, d);
}

void start_driver(const App& app, LinuxProgram& program, LinuxWindows& windows) {
  read_next(new DriverInput{app, &program, &windows, g_unix_input_stream_new(0, FALSE), {},
                            driver_controls(app, windows)});
}

void set_default_icons() {
  GList* list = nullptr;
  for (int size : {16, 32, 48, 64, 128, 256})
    if (GdkPixbuf* p = app_icon(size)) list = g_list_append(list, p);
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  bool driver = false;
  for (auto& a : args) driver |= a == "--driver";
  auto request = parse_command_line({args.begin() + 1, args.end()});
  if (!request) {
    std::fprintf(stderr, "ostrel: %s\n", request.error().c_str());
    return 2;
  }
  if (request->kind == LaunchRequest::Kind::Help) {
    std::fputs(command_line_help().c_str(), stdout);
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  return_large_blocks_when_freed();

  (void)updater_config();  // fixed at start-up, before any page exists
  InstanceGuard guard;
  if (!claim_instance(guard, args)) return 0;  // handed over to the running one
  if (driver) keep_stdout_for_protocol();

  choose_display_backend();
  g_set_prgname("ostrel");
  g_set_application_name(kProductName);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "ostrel: cannot open the display\n");
    return 1;
  }
  install_app_scheme();
  set_default_icons();

  auto desktop = std::make_unique<LinuxDesktop>();
  // What an interrupted update left beside the program (this is the one
  // instance running, so no install of its own is under way).
  if (!desktop->program.program_path.empty())
    (void)remove_update_leftovers(std::filesystem::path(desktop->program.program_path).parent_path());
  // Overlays open on warm pages: a capture shows without starting one.
  // Built at a first monitor's usual size; a capture moves and sizes them.
  OverlayEntry usual;
  usual.width = 1920;
  usual.height = 1080;
  desktop->windows.warm_spec = overlay_window_spec("", usual);
  desktop->windows.warm_labels = {"overlay-0"};
  desktop->windows.icon = app_icon(256);
  App app = make_app(desktop->desktop());
  desktop->windows.on_command = [app](const std::string& cmd, const Json& a, ReplyFn reply) {
    dispatch(app, cmd, a, std::move(reply));
  };
  set_scheme_source([app](const std::string& path) -> std::optional<SchemeBytes> {
    auto r = overlay_page_resource(app, path);
    if (!r) return std::nullopt;
    return SchemeBytes{r->mime, r->keep, r->data, r->size};
  });
  desktop->program.before_restart = [&guard, driver] {
    release_instance(guard);
    if (driver) dup2(fileno(g_protocol), STDOUT_FILENO);  // the new image talks on it too
  };
  if (driver) {
    desktop->windows.event_tap = [](const std::optional<std::string>& to, const std::string& event,
                                    const Json& payload) { write_line(driver_event_line(to, event, payload)); };
  }
  listen_for_launches(guard, [app](const SecondLaunch& launch) {
    // The sender checked its arguments; anything else only brings the window forward.
    auto asked = launch.args.empty() ? std::expected<LaunchRequest, std::string>(LaunchRequest{})
                                     : parse_command_line({launch.args.begin() + 1, launch.args.end()});
    run_launch_request(app, asked.value_or(LaunchRequest{}));
  });

  // Once the loop runs: the main window, then the setup step.
  LinuxProgram& program = desktop->program;
  program.run_on_main([app, &program, driver, &desktop, asked = *request] {
    if (auto r = desktop->windows.create(main_window_spec()); !r)
      std::fprintf(stderr, "ostrel: main window: %s\n", r.error().c_str());
    if (auto r = run_setup(app); !r) {
      std::fprintf(stderr, "ostrel: %s\n", r.error().c_str());
      program.exit(1);
      return;
    }
    if (driver) start_driver(app, program, desktop->windows);
    if (asked.kind != LaunchRequest::Kind::Show) run_launch_request(app, asked);
  });

  // Ctrl+C in a terminal and a polite kill end the program as its quit item does.
  for (int sig : {SIGINT, SIGTERM})
    g_unix_signal_add(sig, [](gpointer data) {
      static_cast<LinuxProgram*>(data)->exit(0);
      return G_SOURCE_REMOVE;
    }, &program);

  int code = program.run();
  if (desktop->at_exit) desktop->at_exit();
  release_instance(guard);
  // Skip global destructors of the toolkit's objects: the process ends here.
  std::fflush(g_protocol);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
