// The upload token in the Secret Service (libsecret): one item of our schema.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include "platform/linux/linux_desktop.h"

namespace ostrel {

namespace {

// Shared by lookup, store and clear, which also pass the same "app" attribute; if either differed
// between them, a stored token would no longer be found. It is static because callers get a
// pointer to it.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.maralvetisko.ostrel.token",
      SECRET_SCHEMA_NONE,
      {{"app", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
  };
  return &s;
}

// No Secret Service on the session bus (none runs and none can be started,
// common under tiling window managers), or no session bus at all.
bool store_missing(const GError* err) {
  if (err->domain == G_IO_ERROR) return true;
  // Error codes are numbered separately in each domain, so the domain is compared before the code.
  return err->domain == G_DBUS_ERROR &&
         (err->code == G_DBUS_ERROR_SERVICE_UNKNOWN || err->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
          err->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || err->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
          err->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED);
}

// Needs a non-null err and frees it; store_missing has to read it before that.
std::string take_error(GError* err) {
  std::string text = store_missing(err)
                         ? "Maxfiy ma'lumotlar ombori (Secret Service) topilmadi — tokenni saqlab bo'lmadi. "
                           "gnome-keyring yoki KeePassXC kabi omborni ishga tushiring."
                         : std::string("Maxfiy ma'lumotlar omboriga murojaat bo'lmadi: ") +
                               (err->message ? err->message : "");
  g_error_free(err);
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretCredentials::get_token() {
  GError* err = nullptr;
  gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "app", "ostrel", nullptr);
  // A null password means either failure or no stored token, so err is checked first: failure
  // returns an error, absence an empty optional.
  if (err) return std::unexpected(take_error(err));
  if (!pw) return std::optional<std::string>();
  std::string token = pw;
  // Libsecret's own free function wipes the password from memory before releasing it.
  secret_password_free(pw);
  return std::optional<std::string>(std::move(token));
}

Status SecretCredentials::set_token(const std::string& token) {
  GError* err = nullptr;
  // Storing with the same attributes replaces the earlier item, so at most one token is kept in
  // the collection.
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Ostrel upload token", token.c_str(),
                             nullptr, &err, "app", "ostrel", nullptr);
  if (err) return std::unexpected(take_error(err));
  return {};
}

Status SecretCredentials::delete_token() {
  GError* err = nullptr;
  secret_password_clear_sync(schema(), nullptr, &err, "app", "ostrel", nullptr);
  // Only err decides the result: clearing when no token is stored sets no error and so succeeds.
  if (err) return std::unexpected(take_error(err));
  return {};
}

}  // namespace ostrel
