// The upload token in the Secret Service (libsecret): one item of our schema.
#include <libsecret/secret.h>

#include "platform/linux/linux_desktop.h"

namespace ostrel {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.maralvetisko.ostrel.token",
      SECRET_SCHEMA_NONE,
      {{"app", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
  };
  return &s;
}

std::string take_error(GError* err) {
  std::string text = err && err->message ? err->message : "unknown Secret Service error";
  if (err) g_error_free(err);
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretCredentials::get_token() {
  GError* err = nullptr;
  gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "app", "ostrel", nullptr);
  if (err) return std::unexpected(take_error(err));
  if (!pw) return std::optional<std::string>();
  std::string token = pw;
  secret_password_free(pw);
  return std::optional<std::string>(std::move(token));
}

Status SecretCredentials::set_token(const std::string& token) {
  GError* err = nullptr;
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Ostrel upload token", token.c_str(),
                             nullptr, &err, "app", "ostrel", nullptr);
  if (err) return std::unexpected(take_error(err));
  return {};
}

Status SecretCredentials::delete_token() {
  GError* err = nullptr;
  secret_password_clear_sync(schema(), nullptr, &err, "app", "ostrel", nullptr);
  if (err) return std::unexpected(take_error(err));
  return {};
}

}  // namespace ostrel
