#include "core/common/json.h"

namespace ostrel {

std::expected<nlohmann::ordered_json, std::string> parse_json(std::string_view text) {
  // One pass over the bytes: brackets outside strings give the depth. A NUL
  // would end the text for readers in C, whatever follows it.
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (c == '\0') return std::unexpected("JSON: matnda NUL bayt bor");
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) {
        return std::unexpected("JSON: " + std::to_string(kMaxJsonDepth) + " darajadan chuqur ichma-ich");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::ordered_json::exception& e) {
    return std::unexpected(std::string(e.what()));  // the reader's own words: where and what
  }
}

std::expected<nlohmann::ordered_json, std::string> parse_json_object(std::string_view text) {
  auto j = parse_json(text);
  if (j && !j->is_object()) return std::unexpected(std::string("JSON obyekt emas"));
  return j;
}

std::expected<std::string, std::string> text_member(const nlohmann::ordered_json& object, const char* key,
                                                    bool required) {
  auto it = object.find(key);
  if (it == object.end() && !required) return std::string();
  if (it == object.end()) return std::unexpected(std::string("'") + key + "' maydoni yo'q");
  if (!it->is_string()) return std::unexpected(std::string("'") + key + "' maydoni matn emas");
  return it->get<std::string>();
}

}  // namespace ostrel
