/*
 * Runs one blocking HTTP exchange through libcurl and offers small helpers for judging URLs and
 * wording status codes. An exchange checks the request's size, builds the header list and options,
 * performs the transfer while a callback fills the answer's body, then sorts the outcome. Trouble
 * before the transfer is a Client error and a transfer that yields no status is a Send error. Once
 * a status is known the caller gets an answer even if the body broke off, with the reason in
 * body_error. The curl handle, header list and multipart body belong to a single call; only
 * libcurl's global initialisation is shared.
 */
#include "core/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/common/text.h"

namespace ostrel {
namespace {

constexpr size_t kMaxRequestHead = size_t(64) << 10;

// What on_data needs for one transfer. The body is borrowed from the answer in http_exchange, so
// both must outlive curl_easy_perform.
struct Sink {
  std::string* body;
  size_t limit;
  bool too_long = false;
};

// libcurl calls this once per block received. A block that would pass the limit is dropped whole,
// and the body keeps what came before: with a limit of 10 and 8 bytes held, 2 more are taken, but
// 3 more end the transfer at 8.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->too_long = true;
    return 0;  // libcurl stops the transfer with a write error
  }
  sink->body->append(data, n);
  return n;
}

// The general text for the code, followed by the error buffer's detail when there is one; trailing
// line breaks are cut so the text can sit inside a longer message.
std::string curl_text(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) {
    std::string_view d(detail);
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.remove_suffix(1);
    if (!d.empty()) text += ": " + std::string(d);
  }
  return text;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Mime = std::unique_ptr<curl_mime, decltype(&curl_mime_free)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

std::expected<HttpAnswer, HttpError> http_exchange(const HttpRequest& request) {
  static std::once_flag global;
  static CURLcode global_code = CURLE_OK;
  // Concurrent first callers wait here until initialisation is done. Its result is kept, so a
  // failure is reported by every later call and not retried.
  std::call_once(global, [] { global_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_code != CURLE_OK) return std::unexpected(HttpError{HttpStage::Client, curl_easy_strerror(global_code)});

  // libcurl builds the request's head in a buffer of 1 MiB and says "Out of
  // memory" past it; far shorter heads are refused here, saying so.
  size_t head = request.url.size();
  // The 2 is for the line break, CR and LF, that ends each header line.
  for (const auto& h : request.headers) head += h.size() + 2;
  if (head > kMaxRequestHead)
    return std::unexpected(HttpError{HttpStage::Client, "so'rov manzili va sarlavhalari " +
                                                            std::to_string(kMaxRequestHead) + " baytdan uzun"});

  Easy curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(HttpError{HttpStage::Client, "libcurl ishga tushmadi"});
  Mime mime(nullptr, curl_mime_free);
  Headers headers(nullptr, curl_slist_free_all);
  for (const auto& h : request.headers) {
    // On failure append returns null and the old list still belongs to headers. On success it
    // returns the list's head, usually the pointer already held, so headers must release it before
    // the reset or the reset would free the live list.
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (!next) return std::unexpected(HttpError{HttpStage::Client, "xotira yetmadi"});
    (void)headers.release();
    headers.reset(next);
  }
  // No "Expect: 100-continue" round trip before a large body.
  if (request.part) {
    // A name with nothing after the colon makes libcurl leave that header out.
    curl_slist* next = curl_slist_append(headers.get(), "Expect:");
    if (!next) return std::unexpected(HttpError{HttpStage::Client, "xotira yetmadi"});
    (void)headers.release();
    headers.reset(next);
  }

  char detail[CURL_ERROR_SIZE] = {};
  HttpAnswer answer;
  Sink sink{&answer.body, request.max_answer};
  CURL* c = curl.get();
  CURLcode set = CURLE_OK;
  // The first failure sticks and turns later calls into no-ops, so one check before the transfer
  // covers them all. curl_easy_setopt is variadic: numbers must arrive as long, hence 1L.
  auto opt = [&](CURLoption o, auto v) {
    if (set == CURLE_OK) set = curl_easy_setopt(c, o, v);
  };
  opt(CURLOPT_URL, request.url.c_str());
  opt(CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  opt(CURLOPT_NOSIGNAL, 1L);
  // Covers the whole transfer, connecting included; libcurl takes 0 as no limit.
  opt(CURLOPT_TIMEOUT_MS, long(request.time_limit.count()));
  opt(CURLOPT_ERRORBUFFER, detail);
  opt(CURLOPT_WRITEFUNCTION, on_data);
  opt(CURLOPT_WRITEDATA, &sink);
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* ca = std::getenv("OSTREL_CA_BUNDLE"); ca && *ca) opt(CURLOPT_CAINFO, ca);
  if (headers) opt(CURLOPT_HTTPHEADER, headers.get());
  // A part makes the request a multipart POST; without one libcurl sends its default GET.
  if (request.part) {
    mime.reset(curl_mime_init(c));
    curl_mimepart* part = mime ? curl_mime_addpart(mime.get()) : nullptr;
    if (!part) return std::unexpected(HttpError{HttpStage::Client, "multipart tanasini qurib bo'lmadi"});
    const auto& p = *request.part;
    CURLcode m = curl_mime_name(part, p.field.c_str());
    if (m == CURLE_OK) m = curl_mime_filename(part, p.file_name.c_str());
    if (m == CURLE_OK) m = curl_mime_type(part, p.content_type.c_str());
    if (m == CURLE_OK) m = curl_mime_data(part, reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
    if (m != CURLE_OK) return std::unexpected(HttpError{HttpStage::Client, curl_easy_strerror(m)});
    // libcurl only borrows the multipart body, so mime must keep it until the transfer ends.
    opt(CURLOPT_MIMEPOST, mime.get());
  }
  if (set != CURLE_OK) return std::unexpected(HttpError{HttpStage::Client, curl_text(set, detail)});

  const CURLcode done = curl_easy_perform(c);
  // Read even after a failed transfer: it is 0 when no response status arrived, which decides
  // below between an error and an answer with body_error.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  if (done == CURLE_OK) return answer;
  // The request's own lines were bounded above; libcurl says "Out of
  // memory" when an answer's header line passes its limit.
  const std::string failure = done == CURLE_OUT_OF_MEMORY
                                  ? "javob sarlavhasi " + std::to_string(CURL_MAX_HTTP_HEADER) + " baytdan uzun"
                                  : curl_text(done, detail);
  if (answer.status == 0) return std::unexpected(HttpError{HttpStage::Send, failure});
  answer.body_error = sink.too_long ? "javob " + std::to_string(request.max_answer) + " baytdan uzun" : failure;
  return answer;
}

// Gives nullopt when libcurl cannot parse the URL or it lacks a scheme or host. With flags 0 no
// scheme is guessed, so "example.com/a" is refused.
std::optional<UrlParts> url_parts(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
    char* text = nullptr;
    // The text is allocated by libcurl, hence the copy and curl_free.
    if (curl_url_get(u.get(), part, &text, 0) != CURLUE_OK) return std::nullopt;
    *out = to_lower_ascii(text);
    curl_free(text);
  }
  return parts;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // Dotted IPv4, four numbers, the first 127.
  int parts = 0;
  for (size_t at = 0; at <= host.size(); ++parts) {
    const size_t dot = std::min(host.find('.', at), host.size());
    const std::string_view n = host.substr(at, dot - at);
    if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (parts == 0 && n != "127") return false;
    at = dot + 1;
  }
  return parts == 4;
}

std::string status_text(long status) {
  static constexpr std::pair<long, std::string_view> kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : kPhrases)
    if (code == status) return std::to_string(status) + " " + std::string(phrase);
  // Codes outside the table keep their number: 299 gives "299 <unknown status code>".
  return std::to_string(status) + " <unknown status code>";
}

}  // namespace ostrel
