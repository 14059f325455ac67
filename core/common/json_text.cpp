#include "core/common/json_text.h"

namespace ostrel {

std::expected<nlohmann::ordered_json, std::string> parse_json_object(std::string_view text) {
  nlohmann::ordered_json j;
  try {
    j = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::ordered_json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!j.is_object()) return std::unexpected(std::string("JSON obyekt emas"));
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
