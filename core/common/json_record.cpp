/*
 * Reads one member of a JSON object into a typed variable, with an overload for each supported
 * type that read_record picks by the field's type. Each looks the key up, checks the stored type
 * and assigns out only after every check has passed, so absent and wrong_type leave a default in
 * place.
 */
#include "core/common/json_record.h"

namespace ostrel {

FieldRead read_field(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end()) return FieldRead::absent;
  if (!it->is_string()) return FieldRead::wrong_type;
  out = it->get<std::string>();
  return FieldRead::read;
}

FieldRead read_field(const Json& object, const char* key, bool& out) {
  auto it = object.find(key);
  if (it == object.end()) return FieldRead::absent;
  if (!it->is_boolean()) return FieldRead::wrong_type;
  out = it->get<bool>();
  return FieldRead::read;
}

FieldRead read_field(const Json& object, const char* key, uint32_t& out) {
  auto it = object.find(key);
  if (it == object.end()) return FieldRead::absent;
  // A number stored as floating point, such as 1.0, is a wrong type.
  if (!it->is_number_integer()) return FieldRead::wrong_type;
  if (it->is_number_unsigned()) {
    const auto v = it->get<uint64_t>();
    // Compared before narrowing: 4294967296 would otherwise become 0.
    if (v > UINT32_MAX) return FieldRead::wrong_type;
    out = static_cast<uint32_t>(v);
    return FieldRead::read;
  }
  const auto v = it->get<int64_t>();
  if (v < 0 || v > UINT32_MAX) return FieldRead::wrong_type;
  out = static_cast<uint32_t>(v);
  return FieldRead::read;
}

FieldRead read_field(const Json& object, const char* key, std::vector<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end()) return FieldRead::absent;
  if (!it->is_array()) return FieldRead::wrong_type;
  // Collected aside, so a non-string element midway leaves out whole; an empty array does replace
  // it with an empty list.
  std::vector<std::string> list;
  for (const auto& e : *it) {
    if (!e.is_string()) return FieldRead::wrong_type;
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return FieldRead::read;
}

}  // namespace ostrel
