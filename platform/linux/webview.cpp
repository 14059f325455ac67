// The page side of a window: the app:// scheme serving the embedded pages,
// the page -> core bridge, core -> page events and the navigation policy.

#include <sys/random.h>

#include <algorithm>
#include <cstring>

#include "core/common/json.h"
#include "core/common/trace.h"
#include "core/common/text.h"

#include "platform/linux/linux_desktop.h"
#include "platform/linux/x11.h"

namespace ostrel {

namespace {

constexpr const char* kUiRoot = "/com/maralvetisko/ostrel/ui";

const char* mime_for(const std::string& path) {
  static const std::pair<const char*, const char*> table[] = {
      {".html", "text/html"},        {".js", "text/javascript"},     {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},  {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},         {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},       {".ico", "image/x-icon"},       {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".ttf", "font/ttf"},           {".wasm", "application/wasm"},
      {".txt", "text/plain"},        {".map", "application/json"},
  };
  for (auto& [ext, mime] : table) {
    size_t n = std::strlen(ext);
    if (path.size() >= n && path.compare(path.size() - n, n, ext) == 0) return mime;
  }
  return "application/octet-stream";
}

std::function<std::optional<SchemeBytes>(const std::string&)>& scheme_source() {
  static std::function<std::optional<SchemeBytes>(const std::string&)> source;
  return source;
}

// app://ostrel/__…: what the program serves from memory, without a copy.
bool serve_program_bytes(WebKitURISchemeRequest* request, const std::string& path) {
  if (!path.starts_with("/__") || !scheme_source()) return false;
  auto found = scheme_source()(path);
  if (!found) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return true;
  }
  auto* keep = new std::shared_ptr<const void>(std::move(found->keep));
  GBytes* bytes = g_bytes_new_with_free_func(found->data, found->size,
                                             [](gpointer p) { delete static_cast<std::shared_ptr<const void>*>(p); },
                                             keep);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, gint64(found->size), found->mime.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
  return true;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (serve_program_bytes(request, path)) return;
  GBytes* bytes = nullptr;
  if (!path.empty() && path.back() != '/')
    bytes = g_resources_lookup_data((kUiRoot + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) {  // routes of the single-page app, and anything unknown
    path = "/index.html";
    bytes = g_resources_lookup_data((std::string(kUiRoot) + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                                    nullptr);
  }
  if (!bytes) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded pages");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, gint64(size), mime_for(path));
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool is_app_uri(const char* uri) { return uri && g_str_has_prefix(uri, "app://"); }

bool is_web_link(const char* uri) {
  return uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://"));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_uri(uri) || g_strcmp0(uri, "about:blank") == 0 || g_str_has_prefix(uri, "data:"))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links out of the program belong to the user's browser.
  if (is_web_link(uri) && webkit_navigation_action_is_user_gesture(action)) (void)GioOpener{}.open(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A JSON value as a JavaScript value, built directly (no JSON text: data
// URLs of many megabytes are common in replies).
JSCValue* to_jsc(JSCContext* ctx, const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return jsc_value_new_null(ctx);
    case Json::value_t::boolean:
      return jsc_value_new_boolean(ctx, j.get<bool>());
    case Json::value_t::string: {
      const std::string& s = j.get_ref<const std::string&>();
      GBytes* b = g_bytes_new_static(s.data(), s.size());
      JSCValue* v = jsc_value_new_string_from_bytes(ctx, b);
      g_bytes_unref(b);
      return v;
    }
    case Json::value_t::array: {
      GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
      for (auto& e : j) g_ptr_array_add(items, to_jsc(ctx, e));
      JSCValue* v = jsc_value_new_array_from_garray(ctx, items);
      g_ptr_array_unref(items);
      return v;
    }
    case Json::value_t::object: {
      JSCValue* v = jsc_value_new_object(ctx, nullptr, nullptr);
      for (auto& [key, value] : j.items()) {
        JSCValue* e = to_jsc(ctx, value);
        jsc_value_object_set_property(v, key.c_str(), e);
        g_object_unref(e);
      }
      return v;
    }
    case Json::value_t::binary:
      return jsc_value_new_null(ctx);
    default:
      return jsc_value_new_number(ctx, j.get<double>());
  }
}

// JSON text for a reply. Data URLs of many megabytes are common; plain ASCII
// strings are copied whole instead of escaped byte by byte.
void append_json(const Json& j, std::string& out) {
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    bool plain = std::all_of(s.begin(), s.end(), [](char c) {
      auto u = static_cast<unsigned char>(c);
      return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    });
    if (!plain) {
      out += j.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
    out += '"';
    out += s;
    out += '"';
  } else if (j.is_array()) {
    out += '[';
    for (size_t i = 0; i < j.size(); ++i) {
      if (i) out += ',';
      append_json(j[i], out);
    }
    out += ']';
  } else if (j.is_object()) {
    out += '{';
    bool first = true;
    for (auto& [key, value] : j.items()) {
      if (!first) out += ',';
      first = false;
      out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
      out += ':';
      append_json(value, out);
    }
    out += '}';
  } else {
    out += j.dump();
  }
}

// One answer to a page's promise, on the main thread.
// WebKit serialises a reply value in its own shared JavaScript context, so
// the value is made in that context, the message's; holding the message
// keeps that context (and so WebKit's choice of it) alive for a late reply.
// WebKit also carries objects between processes as hash maps, losing key
// order: messages from the document-start script ("reply": "json") get the
// result as JSON text, which that script parses.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCValue* message;
  bool as_text;
  PendingReply(WebKitScriptMessageReply* r, JSCValue* m, bool text)
      : reply(webkit_script_message_reply_ref(r)), message(JSC_VALUE(g_object_ref(m))), as_text(text) {}
  PendingReply(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(message);
  }
  void answer(std::expected<Json, std::string> result) {
    if (!result) {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
      return;
    }
    JSCContext* ctx = jsc_value_get_context(message);
    JSCValue* v;
    if (as_text) {
      v = to_jsc(ctx, text_reply(std::move(*result)));
    } else {
      v = to_jsc(ctx, *result);
    }
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }

  // ["s", the string] for a string (data URLs: no escaping, no parsing),
  // else ["j", JSON text].
  static Json text_reply(Json result) {
    if (result.is_string()) return Json::array({"s", std::move(result)});
    std::string text;
    append_json(result, text);
    return Json::array({"j", std::move(text)});
  }
};

struct BridgeCtx {
  LinuxWindows* ws;
  std::string label;
  std::string token;  // known only to the top frame's document-start script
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

std::expected<double, std::string> number_arg(const Json& args, const char* op, const char* key) {
  if (!args.contains(key) || !args[key].is_number())
    return std::unexpected(std::string(op) + ": argument `" + key + "` must be a number");
  return args[key].get<double>();
}

std::string string_arg(const Json& args, const char* key) {
  return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
}

void status_json(const Status& s, std::expected<Json, std::string>& out) {
  if (!s) out = std::unexpected(s.error());
}

// The window operations a page may do on its own window, plus the few shell
// services pages use directly.
std::expected<Json, std::string> shell_op(LinuxWindows& ws, const std::string& label,
                                          const std::string& op, const Json& args) {
  std::expected<Json, std::string> out = Json(nullptr);
  if (op == "show") status_json(ws.show(label), out);
  else if (op == "hide") status_json(ws.hide(label), out);
  else if (op == "close") status_json(ws.close(label), out);
  else if (op == "focus") status_json(ws.focus(label), out);
  else if (op == "unminimize") status_json(ws.unminimize(label), out);
  else if (op == "set_position") {
    auto x = number_arg(args, "set_position", "x"), y = number_arg(args, "set_position", "y");
    if (!x || !y) return std::unexpected(!x ? x.error() : y.error());
    status_json(ws.set_position(label, {*x, *y}), out);
  } else if (op == "set_size") {
    auto w = number_arg(args, "set_size", "width"), h = number_arg(args, "set_size", "height");
    if (!w || !h) return std::unexpected(!w ? w.error() : h.error());
    status_json(ws.set_size(label, {*w, *h}), out);
  } else if (op == "start_drag") {
    WindowRec* r = ws.find(label);
    if (!r) return std::unexpected("window with label `" + label + "` not found");
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(r->window));
    gtk_window_begin_move_drag(r->window, 1, x, y, gw ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME);
  } else if (op == "open") {
    status_json(GioOpener{}.open(string_arg(args, "target")), out);
  } else if (op == "reveal") {
    status_json(GioOpener{}.reveal(string_arg(args, "path")), out);
  } else if (op == "choose_folder") {
    WindowRec* r = ws.find(label);
    auto chosen = choose_folder(r ? r->window : nullptr, string_arg(args, "title"),
                                string_arg(args, "default_path"));
    out = chosen ? Json(*chosen) : Json(nullptr);
  } else if (op == "restart") {
    ws.shell.restart();
  } else {
    out = std::unexpected("unknown shell operation `" + clip_text(op) + "`");
  }
  return out;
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
  char* text = jsc_value_to_json(value, 0);
  Json msg = parse_json(text ? text : "").value_or(Json());
  g_free(text);
  // Every frame of the page can post here; only the top frame, the app's
  // own document, holds the token (data:, blob: and about: frames and any
  // other frame get none), so only its messages are taken.
  if (!msg.is_object() || !msg.contains("token") || msg["token"] != ctx->token) {
    webkit_script_message_reply_return_error_message(reply, "messages are accepted from app pages only");
    return TRUE;
  }
  const Json no_args = Json::object();
  bool as_text = msg.is_object() && msg.contains("reply") && msg["reply"] == "json";
  auto args_of = [&]() -> const Json& {
    return msg.contains("args") && msg["args"].is_object() ? msg["args"] : no_args;
  };
  if (msg.is_object() && msg.contains("cmd") && msg["cmd"].is_string()) {
    if (!ws.on_command) {
      webkit_script_message_reply_return_error_message(reply, "the core is not ready");
      return TRUE;
    }
    auto pending = std::make_shared<PendingReply>(reply, value, as_text);
    LinuxShell& shell = ws.shell;
    ws.on_command(msg["cmd"].get<std::string>(), args_of(),
                  [pending, &shell](std::expected<Json, std::string> result) mutable {
                    if (shell.on_main_thread()) {
                      pending->answer(std::move(result));
                      pending.reset();
                      return;
                    }
                    shell.run_on_main([p = std::move(pending), r = std::move(result)]() mutable {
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
    auto pending = std::make_shared<PendingReply>(reply, value, as_text);
    if (updater_operation(ws.shell, op, [pending](std::expected<Json, std::string> r) { pending->answer(std::move(r)); }))
      return TRUE;
    pending->answer(shell_op(ws, label, op, args_of()));
    return TRUE;
  }
  webkit_script_message_reply_return_error_message(
      reply, "a message must be {\"cmd\": name, \"args\": {…}} or {\"shell\": op, \"args\": {…}}");
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // the pages draw their own menus
}

gboolean on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  g_printerr("webview: web process ended (%d), reloading %s\n", int(reason), webkit_web_view_get_uri(view));
  webkit_web_view_reload(view);
  return FALSE;
}

// Runs before the page: asks for replies as JSON text (see PendingReply) and
// parses them, so pages see objects with the core's key order. It wraps the
// handler's prototype: the handler object is a wrapper the engine may drop
// and make anew, losing own properties.
constexpr const char* kBridgeScript = R"js(
((token) => {
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.core;
  if (!h) return;
  const proto = Object.getPrototypeOf(h);
  const post = proto.postMessage;
  Object.defineProperty(proto, "postMessage", {
    configurable: true,
    writable: true,
    value: function (msg) {
      if (msg === null || typeof msg !== "object") return post.call(this, msg);
      return post.call(this, Object.assign({}, msg, {reply: "json", token})).then((r) => {
        if (!Array.isArray(r) || r.length !== 2) return r;
        return r[0] === "j" ? JSON.parse(r[1]) : r[1];
      });
    },
  });
})
)js";

}  // namespace

void set_scheme_source(std::function<std::optional<SchemeBytes>(const std::string& path)> source) {
  scheme_source() = std::move(source);
}

void install_app_scheme() {
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, "app", serve, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sm, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "app");
}

std::string page_uri(const std::string& page) {
  std::string p = page;
  if (p == "index.html") p = "/";
  if (p.empty() || p[0] != '/') p = "/" + p;
  return "app://ostrel" + p;
}

WebKitWebView* make_webview(LinuxWindows& ws, WindowRec& rec, bool parked) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const std::string token = bridge_token();
  std::string boot = "window.__OSTREL__ = Object.freeze({label: " + Json(rec.label).dump() +
                     (parked ? ", parked: true" : "") +
                     (tracing() ? ", trace: true" : "") + "});" + kBridgeScript + "(" + Json(token).dump() + ");";
  WebKitUserScript* script =
      webkit_user_script_new(boot.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "core", nullptr);
  g_signal_connect_data(ucm, "script-message-with-reply-received::core", G_CALLBACK(on_message),
                        new BridgeCtx{&ws, rec.label, token},
                        [](gpointer p, GClosure*) { delete static_cast<BridgeCtx*>(p); }, GConnectFlags(0));

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("OSTREL_DEVTOOLS") != nullptr);
  // The pages' timing marks go out through their console.
  if (tracing()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  // Later windows join the first window's web process: starting a process
  // per window would cost most of a second each time.
  WebKitWebView* related = nullptr;
  for (auto& other : ws.windows)
    if (other->view && other.get() != &rec) {
      related = other->view;
      break;
    }
  auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm,
                                                      "settings", settings, "related-view", related, nullptr))
                       : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm,
                                                      "web-context", webkit_web_context_get_default(),
                                                      "settings", settings, nullptr));
  g_object_unref(ucm);
  g_object_unref(settings);
  if (rec.attrs.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), nullptr);
  return view;
}

void unpark_page(WebKitWebView* view, const std::string& label) {
  std::string js = "window.__OSTREL__ = Object.freeze({label: " + Json(label).dump() +
                   (tracing() ? ", trace: true" : "") + "}); window.__ostrelUnpark && window.__ostrelUnpark();";
  webkit_web_view_evaluate_javascript(view, js.c_str(), gssize(js.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void run_page_script(WebKitWebView* view, const std::string& body,
                     std::function<void(std::expected<Json, std::string>)> done) {
  using Done = std::function<void(std::expected<Json, std::string>)>;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* err = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), res, &err);
        if (!value) {
          (*done)(std::unexpected(std::string(err ? err->message : "no result")));
          if (err) g_error_free(err);
          return;
        }
        char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        (*done)(text ? parse_json(text).value_or(Json()) : Json(nullptr));
        g_free(text);
        g_object_unref(value);
      },
      new Done(std::move(done)));
}

void eval_event(WebKitWebView* view, const std::string& event, const Json& payload) {
  std::string js = "window.__ostrelEvent && window.__ostrelEvent(" + Json(event).dump() + ", " +
                   payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(view, js.c_str(), gssize(js.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace ostrel
