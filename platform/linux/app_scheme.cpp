// The app:// scheme: the embedded pages (one address per route of the
// single-page app) and the bytes the program serves from memory beside them.
#include <cstring>

#include "platform/linux/linux_desktop.h"

namespace ostrel {
namespace {

// Answers page loads on the app scheme from two places. Paths starting with "/__" go first to a
// callback that hands out bytes already in memory; the rest are looked up among the resources
// built into the program, with index.html standing in for whatever is not found there. The
// callback sits in one process-wide slot, filled by set_scheme_source and read at each request, so
// it can be set before or after install_app_scheme. page_uri builds the addresses that come back
// here as requests.
constexpr const char* kUiRoot = "/com/maralvetisko/ostrel/ui";

// Compares endings with the dot included and case kept, so "a.mjs" does not match ".js" and the
// table's order does not matter.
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
  // A miss is answered here with an error and still returns true; returning false would send
  // index.html in place of the bytes.
  if (!found) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return true;
  }
  // The owner moves to the heap so that the bytes live as long as the GBytes. The stream holds its
  // own reference, so the unrefs below do not free data that is still being read.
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
    // Replacing the path also corrects the type: "/settings" has no known ending and would go out
    // as application/octet-stream, while "/index.html" gives text/html.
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

}  // namespace

void set_scheme_source(std::function<std::optional<SchemeBytes>(const std::string& path)> source) {
  scheme_source() = std::move(source);
}

void install_app_scheme() {
  WebKitWebContext* ctx = program_web_context();
  webkit_web_context_register_uri_scheme(ctx, "app", serve, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sm, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "app");
}

// Null, as for a view that has loaded nothing yet, gives false.
bool is_app_uri(const char* uri) { return uri && g_str_has_prefix(uri, "app://"); }

std::string page_uri(const std::string& page) {
  std::string p = page;
  if (p == "index.html") p = "/";
  if (p.empty() || p[0] != '/') p = "/" + p;
  return "app://ostrel" + p;
}

}  // namespace ostrel
