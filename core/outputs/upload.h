// The cloud link: one image POSTed to the configured server, the short link
// it answers with put on the clipboard.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/app/app.h"
#include "core/settings/settings.h"

namespace ostrel {

struct Resp {
  std::string url;
  std::string slug;
};

Json resp_to_json(const Resp& r);

// The whole upload with the settings read at its start; blocks for up to the
// 30 s time limit, so it runs on the task runner. On success the url goes to
// the clipboard (on the main thread) before this returns. No text it returns
// holds the token.
std::expected<Resp, std::string> upload_image(const App& app, const Settings& settings, std::string_view png_b64);

// server_url without surrounding white space and without trailing slashes;
// an address without a scheme is an https:// one.
std::string server_base_address(std::string_view server_url);

// A text to show with the token masked as "***": JSON escapes read first,
// any letter case, and a token shorter than 8 bytes only where it stands
// as a word of its own.
std::string without_token(std::string_view text, std::string_view token);

}  // namespace ostrel
