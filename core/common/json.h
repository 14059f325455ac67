// The one way outside JSON text becomes a value: driver lines, page
// messages, settings.json, last_region.json. Copying, dumping and freeing a
// value recurse over its nesting, so the depth is bounded before parsing.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel {

// Every JSON value of the program keeps its keys in the order they were set:
// records go out in their own field order.
using Json = nlohmann::ordered_json;

// Far more than any record of the program nests (settings: 2 levels).
inline constexpr size_t kMaxJsonDepth = 64;

// One JSON value, white space around it allowed. Fails with the reader's own
// description of a syntax error, or a short text for a NUL byte anywhere or
// nesting deeper than kMaxJsonDepth.
std::expected<Json, std::string> parse_json(std::string_view text);

// The text with every JSON string escape in it (\n, \", \u00e9, a
// surrogate pair…) read as the character it stands for, wherever it is;
// what is not a complete escape stays as it is.
std::string json_unescaped(std::string_view text);

// A server's answer: parse_json, and the value must be an object.
std::expected<Json, std::string> parse_json_object(std::string_view text);

// A text member of an object; a missing optional one is "".
std::expected<std::string, std::string> text_member(const Json& object, const char* key,
                                                    bool required = true);

}  // namespace ostrel
