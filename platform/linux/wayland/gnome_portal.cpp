// The Screenshot portal and its permission, over GDBus. A call is made from
// the capture worker: it waits for the Request's answer on a main context of
// its own, so GTK's loop goes on meanwhile.
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "core/common/text.h"
#include "core/common/trace.h"
#include "platform/linux/wayland/gnome.h"

namespace ostrel {
namespace {

// Talks to the desktop portal and its permission store through blocking calls on the session bus.
// A screenshot takes two steps: portal_screenshot asks for it and returns the path the portal
// named, then take_portal_file checks that path, reads the file and deletes it.
// screenshot_permission only reads the stored answer, which lets a caller choose how long to wait.
// The queries turn a failed call into Unknown or false, while the two screenshot steps return an
// error text.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kStore = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char* kStorePath = "/org/freedesktop/impl/portal/PermissionStore";

// Takes ownership of the error and frees it; null gives a general text.
std::string take_error(GError* e) {
  std::string text = e ? e->message : "noma'lum xato";
  if (e) g_error_free(e);
  return text;
}

// Hands the caller a reference to unref, or null when there is no session bus.
GDBusConnection* session_bus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

struct Answer {
  bool done = false, timed_out = false;
  // Starts as a failure code, since 0 is the portal's success: an answer that never came cannot
  // pass for one.
  guint32 code = 2;
  std::string uri;
};

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                 gpointer data) {
  auto* a = static_cast<Answer*>(data);
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &a->code, &results);
  const char* uri = nullptr;
  // "&s" borrows the string from results, so it is copied into uri before results is released.
  if (results && g_variant_lookup(results, "uri", "&s", &uri) && uri) a->uri = uri;
  if (results) g_variant_unref(results);
  a->done = true;
}

gboolean on_timeout(gpointer data) {
  static_cast<Answer*>(data)->timed_out = true;
  return G_SOURCE_REMOVE;
}

bool under(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto f = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  auto rel = file.lexically_relative(f);
  // Compares whole path components, not a text prefix: against /home/u, /home/u/x gives "x" and
  // passes, while /home/user2/x gives "../user2/x" and fails. Only the folder is resolved here, so
  // file must already be canonical.
  return !rel.empty() && *rel.begin() != ".." && rel.is_relative();
}

}  // namespace

bool is_gnome_session() {
  if (const char* d = std::getenv("XDG_CURRENT_DESKTOP")) {
    // The variable is a colon-separated list. Colons at both ends let one search match whole
    // names: "ubuntu:GNOME" becomes ":ubuntu:gnome:" and matches, but "gnome-classic" alone does
    // not and falls through to the bus query.
    const std::string names = ":" + to_lower_ascii(d) + ":";
    if (names.find(":gnome:") != std::string::npos) return true;
  }
  GDBusConnection* bus = session_bus();
  if (!bus) return false;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner",
                                            g_variant_new("(s)", "org.gnome.Shell"), G_VARIANT_TYPE("(b)"),
                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  // Stays FALSE when the call fails or times out, so an unanswered query counts as not GNOME.
  gboolean owned = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
  }
  return owned;
}

Permission screenshot_permission() {
  GDBusConnection* bus = session_bus();
  if (!bus) return Permission::Unknown;
  GVariant* r = g_dbus_connection_call_sync(bus, kStore, kStorePath, kStore, "Lookup",
                                            g_variant_new("(ss)", "screenshot", "screenshot"), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!r) return Permission::Unknown;  // no table yet: never asked
  Permission out = Permission::Unknown;
  // The reply's first child maps application ids to lists of strings.
  GVariant* apps = g_variant_get_child_value(r, 0);
  // Host programs have the empty application id.
  GVariant* answer = g_variant_lookup_value(apps, "", G_VARIANT_TYPE("as"));
  if (answer) {
    const char* first = nullptr;
    if (g_variant_n_children(answer) > 0) g_variant_get_child(answer, 0, "&s", &first);
    // Only the first string counts. A missing entry, an empty list or any word besides "yes" and
    // "no" leaves Unknown, so the caller expects a question to the user.
    if (first) out = std::string(first) == "yes" ? Permission::Yes : std::string(first) == "no" ? Permission::No
                                                                                               : Permission::Unknown;
    g_variant_unref(answer);
  }
  g_variant_unref(apps);
  g_variant_unref(r);
  return out;
}

std::string screenshot_refusal_text() {
  return "GNOME Ostrel'ga ekran suratini olishga ruxsat bermadi. Ruxsatni keyin berish uchun terminalda: "
         "gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore --object-path "
         "/org/freedesktop/impl/portal/PermissionStore --method "
         "org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot '' \"['yes']\" "
         "(GNOME Sozlamalari → Ilovalar faqat Flatpak ilovalarini ko'rsatadi).";
}

std::expected<std::string, std::string> portal_screenshot(std::chrono::milliseconds wait) {
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!bus) return std::unexpected("sessiya D-Bus'iga ulanib bo'lmadi: " + take_error(e));
  // Atomic, so calls from several threads get different tokens and therefore different request
  // paths.
  static std::atomic<unsigned> serial{0};
  const std::string token = "ostrel" + std::to_string(getpid()) + "_" + std::to_string(++serial);
  std::string sender = g_dbus_connection_get_unique_name(bus);
  // The portal builds the request path from the caller's bus name without the colon and with dots
  // as underscores: ":1.42" and token "ostrel900_1" give ".../request/1_42/ostrel900_1". Any
  // mismatch and the Response signal would not reach the subscription.
  sender.erase(0, 1);  // ':'
  for (char& c : sender)
    if (c == '.') c = '_';
  const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;

  GMainContext* ctx = g_main_context_new();
  // GDBus delivers a signal to the context that was the thread's default when subscribing, so the
  // push must come first; otherwise on_response would not run in the loop below.
  g_main_context_push_thread_default(ctx);
  Answer answer;
  // Subscribed before the call: the answer may come before the call returns.
  guint sub = g_dbus_connection_signal_subscribe(bus, kPortal, "org.freedesktop.portal.Request", "Response",
                                                 path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                 on_response, &answer, nullptr);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  trace_mark("portal screenshot asked " + path);
  // The call consumes the floating parameters, options included. Its reply only acknowledges the
  // request; the result comes in the Response signal.
  GVariant* r = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, "org.freedesktop.portal.Screenshot",
                                            "Screenshot", g_variant_new("(sa{sv})", "", &options), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, int(wait.count()), nullptr, &e);
  std::string failure;
  if (!r) {
    failure = "Screenshot portali javob bermadi: " + take_error(e);
  } else {
    g_variant_unref(r);
    // The iteration below blocks until a source is ready, so without this timer on the same
    // context a lost Response would hang the thread.
    GSource* timer = g_timeout_source_new(guint(wait.count()));
    g_source_set_callback(timer, on_timeout, &answer, nullptr);
    g_source_attach(timer, ctx);
    while (!answer.done && !answer.timed_out) g_main_context_iteration(ctx, TRUE);
    // Needed when the answer came first, as the timer is then still attached with a pointer to the
    // local answer. Destroying one that has already fired does nothing.
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  trace_mark("portal screenshot answered " + std::to_string(answer.code) + " " + answer.uri);
  // The subscription also points at the local answer, so it ends before this function returns on
  // any of the paths below.
  g_dbus_connection_signal_unsubscribe(bus, sub);
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
  g_object_unref(bus);
  if (!failure.empty()) return std::unexpected(failure);
  // Tested before the code, which is still 2 after a timeout and would be reported as a refusal.
  if (answer.timed_out) return std::unexpected(std::string("Screenshot portali javob kutilgan vaqtda kelmadi"));
  if (answer.code != 0) return std::unexpected(screenshot_refusal_text());
  char* file = g_filename_from_uri(answer.uri.c_str(), nullptr, nullptr);
  if (!file) return std::unexpected("Screenshot portali fayl manzilini bermadi: " + clip_text(answer.uri));
  std::string out = file;
  g_free(file);
  return out;
}

bool portal_has(const char* interface) {
  GDBusConnection* bus = session_bus();
  if (!bus) return false;
  GVariant* r = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", interface, "version"), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (r) g_variant_unref(r);
  // Any reply counts and the version itself is not read. The pointer was released above and is
  // only compared with null here.
  return r != nullptr;
}

std::expected<std::vector<uint8_t>, std::string> take_portal_file(const std::string& path,
                                                                  const std::vector<std::filesystem::path>& folders) {
  const std::filesystem::path p(path);
  struct stat st{};
  // Not followed: a link could name any file.
  if (!p.is_absolute() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())
    return std::unexpected("portal bergan fayl foydalanuvchining oddiy fayli emas: " + clip_text(path));
  std::error_code ec;
  // lstat does not follow a link in the last component only, so the parent is resolved here, lest
  // a linked directory lead outside the folders. The "x" stands in for the file name, as only the
  // location matters. An empty folders list refuses every file.
  const auto dir = std::filesystem::canonical(p.parent_path(), ec);
  if (ec || !std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return under(dir / "x", f); }))
    return std::unexpected("portal bergan fayl foydalanuvchi papkalaridan tashqarida: " + clip_text(path));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened has its fail bit set without end of file, so it is told apart
  // from an empty one.
  const bool read = in.good() || in.eof();
  // Removed even when reading failed, so no screenshot is left behind for that reason. With ec
  // passed, a failed removal does not throw and the bytes are still returned.
  std::filesystem::remove(p, ec);
  if (!read) return std::unexpected("portal bergan faylni o'qib bo'lmadi: " + clip_text(path));
  return bytes;
}

}  // namespace ostrel
