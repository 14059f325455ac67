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

constexpr const char* kPlainHttp =
    "Server manzili http:// bilan — token shifrlanmagan holda yuboriladi. https:// manzil kiriting "
    "(Sozlamalar → Cloud-link)";
constexpr const char* kTokenInLink =
    "Server bergan havolada token bor — havola ko'rsatilmadi va nusxalanmadi (serverni tekshiring)";
// Far beyond any real token or address, well within what a request's head may be.
constexpr size_t kMaxToken = size_t(16) << 10;
constexpr size_t kMaxUrl = size_t(8) << 10;
// What a message quotes of a server's answer.
constexpr size_t kMaxQuoted = 300;

bool word_byte(char c) {
  const char l = ascii_lower(c);
  return (c >= '0' && c <= '9') || (l >= 'a' && l <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Where the token stands in text from at on, in any letter case; a token
// shorter than 8 bytes only as a word of its own, never inside a word.
size_t find_token(std::string_view text, std::string_view token, size_t at) {
  for (; at + token.size() <= text.size(); ++at) {
    if (!equals_ignore_ascii_case(text.substr(at, token.size()), token)) continue;
    if (token.size() >= 8) return at;
    const size_t end = at + token.size();
    if ((at == 0 || !word_byte(text[at - 1])) && (end == text.size() || !word_byte(text[end]))) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string without_token(std::string_view text, std::string_view token) {
  std::string out = json_unescaped(text);
  if (token.empty()) return out;
  for (size_t at = find_token(out, token, 0); at != std::string::npos; at = find_token(out, token, at + 3))
    out.replace(at, token.size(), "***");
  return out;
}

namespace {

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
  if (base.empty()) return {};
  // No scheme: HTTPS, never a client's guess of plain HTTP.
  const size_t scheme_end = base.find("://");
  const bool has_scheme = scheme_end != std::string_view::npos && scheme_end > 0 &&
                          base.substr(0, scheme_end).find_first_of("/?#@[:") == std::string_view::npos;
  return has_scheme ? std::string(base) : "https://" + std::string(base);
}

std::expected<Resp, std::string> upload_image(const App& app, const Settings& settings, std::string_view png_b64) {
  const std::string base = server_base_address(settings.server_url);
  if (base.empty()) return std::unexpected(std::string(kNoUrl));
  const std::string token(trim(settings.server_token));
  if (token.empty()) return std::unexpected(std::string(kNoToken));
  if (base.size() > kMaxUrl)
    return std::unexpected("Server URL juda uzun: " + std::to_string(kMaxUrl) +
                           " baytdan oshmasligi kerak (Sozlamalar → Cloud-link)");
  if (token.size() > kMaxToken)
    return std::unexpected("Server tokeni juda uzun: " + std::to_string(kMaxToken) +
                           " baytdan oshmasligi kerak (Sozlamalar → Cloud-link)");
  // The token goes in a header: over plain HTTP only to this machine. What
  // the client cannot read as an address is not sent to at all.
  const auto parts = url_parts(base);
  if (!parts) return std::unexpected("Server URL noto'g'ri: «" + clip_text(base) + "» (Sozlamalar → Cloud-link)");
  if (parts->scheme == "http" && !is_loopback_host(parts->host)) return std::unexpected(std::string(kPlainHttp));
  auto fail = [&](std::string text) {
    return std::unexpected(clip_text(without_token(text, token), kMaxQuoted));
  };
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
  // A link with the token in it would show it and hand it on with the link.
  if (find_token(resp->url, token, 0) != std::string::npos || find_token(resp->slug, token, 0) != std::string::npos)
    return std::unexpected(std::string(kTokenInLink));

  // The page gets its answer after this (replies go through the main
  // thread too), so the link is on the clipboard when the page shows it.
  app.desktop().program.run_on_main([app, url = resp->url] { (void)copy_text(app, url); });
  return resp;
}

}  // namespace ostrel
