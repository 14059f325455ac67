// Desktop notifications through the session's notification service.
#include <libnotify/notify.h>

#include "platform/linux/linux_desktop.h"

namespace ostrel {

Status LinuxProgram::notify(const std::string& summary, const std::string& body) {
  // Off the main thread, the call is queued with copies of both strings, so success here means
  // queued, not shown.
  if (!on_main_thread()) {
    run_on_main([this, summary, body] { (void)notify(summary, body); });
    return {};
  }
  if (!notify_is_initted() && !notify_init("Ostrel")) return std::unexpected(std::string("libnotify ishga tushmadi"));
  NotifyNotification* n = notify_notification_new(summary.c_str(), body.c_str(), "com.maralvetisko.ostrel");
  GError* err = nullptr;
  const bool shown = notify_notification_show(n, &err);
  g_object_unref(n);
  if (shown) return {};
  // The message is copied before g_error_free releases it; if no error was set, the failed
  // function's name stands in.
  std::string text = err ? err->message : "notify_notification_show";
  if (err) g_error_free(err);
  return std::unexpected(text);
}

}  // namespace ostrel
