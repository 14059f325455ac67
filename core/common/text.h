// Small text helpers shared by the core.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrel {

// Leading and trailing white space removed (Unicode White_Space in UTF-8).
std::string_view trim(std::string_view s);
inline bool is_trim_empty(std::string_view s) { return trim(s).empty(); }

// A path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p);
std::string valid_utf8(std::string_view bytes);

// At most max_bytes of s, cut on a character boundary, with "…" when cut:
// for echoing outside input (a command name) in an error text.
std::string clip_text(std::string_view s, size_t max_bytes = 80);

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
// ASCII letters in lower case; every other byte as it is.
std::string to_lower_ascii(std::string s);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace ostrel
