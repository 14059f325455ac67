// A record's JSON form from one table of its fields, so each key is named
// once and the keys go out in the table's order (stored files and the pages
// rely on that order).
//
//   constexpr std::tuple kSpotFields{Field{"label", &Spot::label}, Field{"x", &Spot::x}};
//   Json j = record_json(spot, kSpotFields);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/common/json.h"

namespace ostrel {

template <typename Record, typename Value>
struct Field {
  const char* key;
  Value Record::*member;
};
// Spelled out: clang before 17 deduces no aggregate's template arguments.
template <typename Record, typename Value>
Field(const char*, Value Record::*) -> Field<Record, Value>;

template <typename T>
Json field_json(const T& value) {
  return Json(value);
}

template <typename T>
Json field_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The fields of record set on j in table order; keys j has already keep
// their place.
template <typename Record, typename... Values>
Json record_json(const Record& record, const std::tuple<Field<Record, Values>...>& fields,
                 Json j = Json::object()) {
  std::apply([&](const auto&... f) { ((j[f.key] = field_json(record.*f.member)), ...); }, fields);
  return j;
}

enum class FieldRead { absent, read, wrong_type };

// One member of an object into out; out stays as it was unless read.
FieldRead read_field(const Json& object, const char* key, std::string& out);
FieldRead read_field(const Json& object, const char* key, bool& out);
FieldRead read_field(const Json& object, const char* key, uint32_t& out);  // an integer 0…4294967295
FieldRead read_field(const Json& object, const char* key, std::vector<std::string>& out);

// Reads the fields of the table present in object, in table order. The key
// of the first field of a wrong type (or, with every_field_required, the
// first absent one); nullptr when all went well.
template <typename Record, typename... Values>
const char* read_record(const Json& object, const std::tuple<Field<Record, Values>...>& fields, Record& record,
                        bool every_field_required) {
  const char* failed = nullptr;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          if (failed) return;
          const FieldRead r = read_field(object, field.key, record.*field.member);
          if (r == FieldRead::wrong_type || (r == FieldRead::absent && every_field_required)) failed = field.key;
        };
        (one(f), ...);
      },
      fields);
  return failed;
}

}  // namespace ostrel
