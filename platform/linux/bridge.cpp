// The page <-> core bridge: the boot object each page starts with, messages
// from the page (commands for the core, operations on its own window) with
// one reply each, and events from the core. The page's half is
// ui/shell/bridge.ts.
#include <sys/random.h>

#include "core/common/arguments.h"
#include "core/common/trace.h"
#include "core/common/text.h"
#include "core/commands/shell_operations.h"
#include "platform/linux/js_json.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/wayland/wayland_desktop.h"

namespace ostrel {
namespace {

// One answer to a page's promise, on the main thread.
// WebKit serialises a reply value in its own shared JavaScript context, so
// the value is made in that context, the message's; holding the message
// keeps that context (and so WebKit's choice of it) alive for a late reply.
// WebKit also carries objects between processes as hash maps, losing key
// order: every result goes as JSON text, which ui/shell/bridge.ts parses.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCValue* message;
  PendingReply(WebKitScriptMessageReply* r, JSCValue* m)
      : reply(webkit_script_message_reply_ref(r)), message(JSC_VALUE(g_object_ref(m))) {}
  PendingReply(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(message);
  }
  void answer(std::expected<Json, std::string>&& result) {
    if (!result) {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
      return;
    }
    JSCValue* v = json_to_jsc(jsc_value_get_context(message), text_reply(std::move(*result)));
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }

  // ["s", the string] for a string (data URLs: no escaping, no parsing),
  // else ["j", JSON text].
  static Json text_reply(Json result) {
    if (result.is_string()) return Json::array({"s", std::move(result)});
    return Json::array({"j", json_text(result)});
  }
};

struct BridgeCtx {
  LinuxWindows* ws;
  std::string label;
  std::string token;  // given only to the top frame, on its boot object
};

// 128 random bits as hex, one per webview.
std::string bridge_token() {
  uint8_t bytes[16] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += size_t(n);
  }
  std::string out;
  for (uint8_t b : bytes) {
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

Answer done(const Status& s) {
  if (!s) return std::unexpected(s.error());
  return Json(nullptr);
}

void start_drag(LinuxWindows& ws, const std::string& label, const AnswerFn& reply) {
  WindowRec* r = ws.find(label);
  if (!r) return reply(std::unexpected(no_window(label)));
  if (!on_x11() && drag_layer_window(*r)) return reply(Json(nullptr));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  int x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(r->window));
  gtk_window_begin_move_drag(r->window, 1, x, y, gw ? user_time(gw) : GDK_CURRENT_TIME);
  reply(Json(nullptr));
}

// The pointer over a window, in its own logical coordinates; null elsewhere.
Json pointer_over(LinuxWindows& ws, const std::string& label) {
  WindowRec* r = ws.find(label);
  GdkWindow* gw = r ? gtk_widget_get_window(GTK_WIDGET(r->window)) : nullptr;
  if (!gw || !gtk_widget_get_visible(GTK_WIDGET(r->window))) return nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  int x = 0, y = 0;
  gdk_window_get_device_position(gw, gdk_seat_get_pointer(seat), &x, &y, nullptr);
  if (x < 0 || y < 0 || x >= gdk_window_get_width(gw) || y >= gdk_window_get_height(gw)) return nullptr;
  return Json{{"x", x}, {"y", y}};
}

// What this shell does for each operation of the core's table
// (core/commands/shell_operations.h), on the page's own window (label).
std::vector<Control> shell_operations(LinuxWindows& ws, const std::string& label) {
  using Run = std::function<void(const Json&, const AnswerFn&)>;
  using Op = Status (LinuxWindows::*)(const std::string&);
  auto window_op = [&ws, label](Op op) -> Run {
    return [&ws, label, op](const Json&, const AnswerFn& reply) { reply(done((ws.*op)(label))); };
  };
  auto text = [](const Json& args, const char* key) { return args.value(key, std::string()); };
  const std::vector<std::pair<std::string_view, Run>> handlers = {
      {"show", window_op(&LinuxWindows::show)},
      {"hide", window_op(&LinuxWindows::hide)},
      {"close", window_op(&LinuxWindows::close)},
      {"focus", window_op(&LinuxWindows::focus)},
      {"unminimize", window_op(&LinuxWindows::unminimize)},
      {"uncover", [&ws, label](const Json&, const AnswerFn& reply) { reply(ws.uncover(label)); }},
      {"pointer", [&ws, label](const Json&, const AnswerFn& reply) { reply(pointer_over(ws, label)); }},
      {"set_position",
       [&ws, label](const Json& a, const AnswerFn& reply) {
         reply(done(ws.set_position(label, {a.at("x").get<double>(), a.at("y").get<double>()})));
       }},
      {"set_size",
       [&ws, label](const Json& a, const AnswerFn& reply) {
         reply(done(ws.set_size(label, {a.at("width").get<double>(), a.at("height").get<double>()})));
       }},
      {"start_drag", [&ws, label](const Json&, const AnswerFn& reply) { start_drag(ws, label, reply); }},
      {"open", [text](const Json& a, const AnswerFn& reply) { reply(done(GioOpener{}.open(text(a, "target")))); }},
      {"reveal", [text](const Json& a, const AnswerFn& reply) { reply(done(GioOpener{}.reveal(text(a, "path")))); }},
      {"choose_folder",
       [&ws, label, text](const Json& a, const AnswerFn& reply) {
         WindowRec* r = ws.find(label);
         auto chosen = choose_folder(r ? r->window : nullptr, text(a, "title"), text(a, "default_path"));
         reply(chosen ? Json(*chosen) : Json(nullptr));
       }},
      {"restart",
       [&ws](const Json&, const AnswerFn& reply) {
         ws.program.restart();
         reply(Json(nullptr));
       }},
      {"shortcomings", [&ws](const Json&, const AnswerFn& reply) {
         std::lock_guard lock(ws.program.shortcomings_mutex);
         reply(Json(ws.program.shortcomings));
       }},
      {"tray_shown",
       [&ws](const Json&, const AnswerFn& reply) { reply(Json(ws.program.tray_shown && ws.program.tray_shown())); }},
      {"desktop_shortcuts",
       [&ws](const Json& a, const AnswerFn& reply) {
         reply(ws.program.desktop_shortcuts ? ws.program.desktop_shortcuts(a) : Json(nullptr));
       }},
      {"updater_check", [&ws](const Json&, const AnswerFn& reply) { updater_operation(ws.program, "updater_check", reply); }},
      {"updater_install",
       [&ws](const Json&, const AnswerFn& reply) { updater_operation(ws.program, "updater_install", reply); }},
  };
  std::vector<Control> table;
  for (const auto& [name, run] : handlers)
    if (const ArgSpecs* args = shell_operation_args(name)) table.push_back({name, *args, run});
  return table;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* ctx = static_cast<BridgeCtx*>(data);
  LinuxWindows& ws = *ctx->ws;
  WindowRec* rec = ws.find(ctx->label);
  if (!rec || !is_app_uri(webkit_web_view_get_uri(rec->view))) {
    webkit_script_message_reply_return_error_message(reply, "messages are accepted from app pages only");
    return TRUE;
  }
  Json msg = jsc_to_json(value);
  // Every frame of the page can post here; only the top frame, the app's
  // own document, is given the token (data:, blob: and about: frames and
  // any other frame get none), so only its messages are taken.
  if (!msg.is_object() || !msg.contains("token") || msg["token"] != ctx->token) {
    webkit_script_message_reply_return_error_message(reply, "messages are accepted from app pages only");
    return TRUE;
  }
  const Json no_args = Json::object();
  auto args_of = [&]() -> const Json& {
    return msg.contains("args") && msg["args"].is_object() ? msg["args"] : no_args;
  };
  if (msg.is_object() && msg.contains("cmd") && msg["cmd"].is_string()) {
    if (!ws.on_command) {
      webkit_script_message_reply_return_error_message(reply, "the core is not ready");
      return TRUE;
    }
    auto pending = std::make_shared<PendingReply>(reply, value);
    LinuxProgram& program = ws.program;
    ws.on_command(msg["cmd"].get<std::string>(), args_of(),
                  [pending, &program](std::expected<Json, std::string> result) mutable {
                    if (program.on_main_thread()) {
                      pending->answer(std::move(result));
                      pending.reset();
                      return;
                    }
                    program.run_on_main([p = std::move(pending), r = std::move(result)]() mutable {
                      p->answer(std::move(r));
                      p.reset();
                    });
                  });
    return TRUE;
  }
  if (msg.is_object() && msg.contains("shell") && msg["shell"].is_string()) {
    // The window (and this context) may be gone once the operation returns.
    std::string label = ctx->label;
    const std::string op = msg["shell"].get<std::string>();
    auto pending = std::make_shared<PendingReply>(reply, value);
    AnswerFn answer = [pending](Answer r) { pending->answer(std::move(r)); };
    if (!run_control(shell_operations(ws, label), op, args_of(), answer))
      answer(std::unexpected("unknown shell operation `" + clip_text(op) + "`"));
    return TRUE;
  }
  webkit_script_message_reply_return_error_message(
      reply, "a message must be {\"cmd\": name, \"args\": {…}} or {\"shell\": op, \"args\": {…}}");
  return TRUE;
}

// The one script the page gets before its own: its window label and the
// bridge token, on a frozen object. ui/shell/bridge.ts does the rest.
std::string boot_script(const std::string& label, const std::string& token, bool parked) {
  return "window.__OSTREL__ = Object.freeze({label: " + Json(label).dump() + ", token: " + Json(token).dump() +
         (parked ? ", parked: true" : "") + (tracing() ? ", trace: true" : "") + "});";
}

}  // namespace

void attach_bridge(LinuxWindows& ws, const std::string& label, WebKitUserContentManager* ucm, bool parked) {
  const std::string token = bridge_token();
  const std::string boot = boot_script(label, token, parked);
  WebKitUserScript* script =
      webkit_user_script_new(boot.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "core", nullptr);
  g_signal_connect_data(ucm, "script-message-with-reply-received::core", G_CALLBACK(on_message),
                        new BridgeCtx{&ws, label, token},
                        [](gpointer p, GClosure*) { delete static_cast<BridgeCtx*>(p); }, GConnectFlags(0));
}

// The page keeps its webview's token; its label and whether it waits are new,
// and it hears of the change as an event ("ostrel://park" or "ostrel://unpark").
static void tell_page(WebKitWebView* view, const std::string& label, bool parked) {
  std::string js = "window.__OSTREL__ = Object.freeze({label: " + Json(label).dump() +
                   ", token: window.__OSTREL__.token" + (parked ? ", parked: true" : "") +
                   (tracing() ? ", trace: true" : "") + "}); window.__ostrelEvent && window.__ostrelEvent(" +
                   (parked ? "\"ostrel://park\"" : "\"ostrel://unpark\"") + ", null);";
  webkit_web_view_evaluate_javascript(view, js.c_str(), gssize(js.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void unpark_page(WebKitWebView* view, const std::string& label) { tell_page(view, label, false); }
void park_page(WebKitWebView* view, const std::string& label) { tell_page(view, label, true); }

void eval_event(WebKitWebView* view, const std::string& event, const Json& payload) {
  std::string js = "window.__ostrelEvent && window.__ostrelEvent(" + Json(event).dump() + ", " +
                   payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(view, js.c_str(), gssize(js.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace ostrel
