#include "core/outputs/upload.h"

#include <algorithm>

#include "core/common/base64.h"
#include "core/net/http.h"
#include "core/common/json.h"
#include "core/common/text.h"
#include "core/outputs/export.h"

namespace ostrel {
namespace {

constexpr const char* kNoUrl = "Server URL sozlanmagan (Sozlamalar → Cloud-link)";
constexpr const char* kNoToken = "Server token sozlanmagan (Sozlamalar → Cloud-link)";

// Whatever a server or a library echoes, the token never reaches a text.
std::string without_token(std::string text, std::string_view token) {
  if (token.empty()) return text;
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 3))
    text.replace(at, token.size(), "***");
  return text;
}

std::expected<Resp, std::string> parse_resp(const std::string& body) {
  auto j = parse_json_object(body);
  if (!j) return std::unexpected(j.error());
  auto url = text_member(*j, "url");
  if (!url) return std::unexpected(url.error());
  auto slug = text_member(*j, "slug");
  if (!slug) return std::unexpected(slug.error());
  return Resp{std::move(*url), std::move(*slug)};
}

}  // namespace

Json resp_to_json(const Resp& r) {
  Json j = Json::object();
  j["url"] = r.url;
  j["slug"] = r.slug;
  return j;
}

std::string server_base_address(std::string_view server_url) {
  std::string_view base = trim(server_url);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

std::expected<Resp, std::string> upload_image(const App& app, const Settings& settings, std::string_view png_b64) {
  const std::string base = server_base_address(settings.server_url);
  if (base.empty()) return std::unexpected(std::string(kNoUrl));
  const std::string token(trim(settings.server_token));
  if (token.empty()) return std::unexpected(std::string(kNoToken));
  auto fail = [&](std::string text) { return std::unexpected(without_token(std::move(text), token)); };
  // A line break in the token would add headers of its own to the request.
  if (std::any_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return std::unexpected(std::string("Server tokenida boshqaruv belgilari bor (Sozlamalar → Cloud-link)"));

  auto png = base64_decode(png_b64);
  if (!png) return std::unexpected(png.error());

  HttpRequest request;
  request.url = base + "/upload";
  request.headers = {"Authorization: Bearer " + token};
  request.part = HttpPart{"file", "ostrel.png", "image/png", *png};
  auto answer = http_exchange(request);
  if (!answer) {
    const char* context = answer.error().stage == HttpStage::Client ? "http klient: " : "yuklash so'rovi: ";
    return fail(context + answer.error().text);
  }
  if (answer->status < 200 || answer->status > 299)
    return fail("server " + status_text(answer->status) + ": " + (answer->body_error ? "" : answer->body));
  if (answer->body_error) return fail("javob o'qish: " + *answer->body_error);
  auto resp = parse_resp(answer->body);
  if (!resp) return fail("javob o'qish: " + resp.error());

  // The page gets its answer after this (replies go through the main
  // thread too), so the link is on the clipboard when the page shows it.
  app.desktop().shell.run_on_main([app, url = resp->url] { (void)copy_text(app, url); });
  return resp;
}

}  // namespace ostrel
