// Reading JSON that came from outside (server answers): the reader's own
// description of what is wrong, in the texts the callers put behind their
// context.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel {

// The text as one JSON object.
std::expected<nlohmann::ordered_json, std::string> parse_json_object(std::string_view text);

// A text member; a missing optional one is "".
std::expected<std::string, std::string> text_member(const nlohmann::ordered_json& object, const char* key,
                                                    bool required = true);

}  // namespace ostrel
