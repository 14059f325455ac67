// A window's webview: its settings, the shared web process, the navigation
// policy (the program's pages only; web links go to the user's browser) and
// scripts the program runs in a page.
#include "core/common/trace.h"
#include "platform/linux/js_json.h"
#include "platform/linux/linux_desktop.h"

namespace ostrel {
namespace {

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

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // the pages draw their own menus
}

gboolean on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  g_printerr("webview: web process ended (%d), reloading %s\n", int(reason), webkit_web_view_get_uri(view));
  webkit_web_view_reload(view);
  return FALSE;
}

}  // namespace

// The pages are the program's own, served from memory and never navigated
// back to: WebKit's caches for browsing (pages kept for going back, the
// memory cache of loaded resources, among them the overlays' frames) hold
// only what is never asked again. Above its usual weight the web process
// lets go of its caches and collects its garbage; it is never ended for its
// size. (The web process of the pages at rest: some 75 MB.)
WebKitWebContext* program_web_context() {
  static WebKitWebContext* ctx = [] {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 400);              // MB
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.35);  // caches above 140 MB
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.9);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
    auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return c;
  }();
  return ctx;
}

WebKitWebView* make_webview(LinuxWindows& ws, WindowRec& rec, bool parked) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  attach_bridge(ws, rec.label, ucm, parked);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("OSTREL_DEVTOOLS") != nullptr);
  // The pages are 2D canvases redrawn whole. Composited mode goes through GL,
  // and on a software GL (Xvfb, VMs, remote desktops) it cost the editor's
  // drag 5 frames a second against 40 drawn directly, and the overlay's first
  // paint a quarter more. OSTREL_GPU_COMPOSITING=1 keeps WebKit's own choice.
  if (!g_getenv("OSTREL_GPU_COMPOSITING"))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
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
                                                      "web-context", program_web_context(),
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
        (*done)(jsc_to_json(value));
        g_object_unref(value);
      },
      new Done(std::move(done)));
}

}  // namespace ostrel
