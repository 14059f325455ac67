// One HTTP(S) exchange over libcurl: a fresh client per call, one time limit
// for the whole exchange, certificate checks on, the answer capped in size.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A multipart/form-data body of exactly this one part.
struct HttpPart {
  std::string field;
  std::string file_name;
  std::string content_type;
  std::span<const uint8_t> bytes;
};

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<HttpPart> part;      // set: POST with this body; unset: GET
  std::chrono::milliseconds time_limit{30000};
  size_t max_answer = size_t(1) << 20;  // longer answers fail to read
  bool https_only = false;              // else http and https
};

struct HttpAnswer {
  long status = 0;
  std::string body;
  // Set when the status arrived but the body could not be read whole
  // (time limit, connection lost, too long); body then holds what came.
  std::optional<std::string> body_error;
};

enum class HttpStage { Client, Send };
struct HttpError {
  HttpStage stage;  // Client: no client could be made; Send: no status came back
  std::string text;
};

// Trust store: the system's, or the PEM file named by OSTREL_CA_BUNDLE.
std::expected<HttpAnswer, HttpError> http_exchange(const HttpRequest& request);

// "401 Unauthorized", or "599 <unknown status code>" for a number with no
// standard reason phrase.
std::string status_text(long status);

// An address's scheme (lower case) and host as the client reads it: a name,
// an IPv4 address in dotted form or an IPv6 one in brackets. nullopt when
// the client cannot read it.
struct UrlParts {
  std::string scheme, host;
};
std::optional<UrlParts> url_parts(const std::string& url);

// localhost, 127.0.0.0/8 or [::1]: traffic that never leaves the machine.
bool is_loopback_host(std::string_view host);

}  // namespace ostrel
