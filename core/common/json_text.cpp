/*
 * Reads outside JSON as an object and takes text members from it, returning failures as message
 * strings; parsing itself, with its depth and NUL checks, is left to parse_json.
 */
#include "core/common/json_text.h"

#include "core/common/json.h"

namespace ostrel {

std::expected<nlohmann::ordered_json, std::string> parse_json_object(std::string_view text) {
  auto parsed = parse_json(text);  // bounded nesting, like every outside JSON
  if (!parsed) return std::unexpected(parsed.error());
  nlohmann::ordered_json j = std::move(*parsed);
  if (!j.is_object()) return std::unexpected(std::string("JSON obyekt emas"));
  return j;
}

std::expected<std::string, std::string> text_member(const nlohmann::ordered_json& object, const char* key,
                                                    bool required) {
  auto it = object.find(key);
  if (it == object.end() && !required) return std::string();
  if (it == object.end()) return std::unexpected(std::string("'") + key + "' maydoni yo'q");
  // A null or a number under the key fails here, even when the member is optional.
  if (!it->is_string()) return std::unexpected(std::string("'") + key + "' maydoni matn emas");
  return it->get<std::string>();
}

}  // namespace ostrel
