/*
 * Checks a request's JSON arguments against its list of specs and runs table-driven controls on
 * top of that check. run_control finds the control by exact name, has check_arguments test its
 * keys, and then either replies with the error or calls the control.
 */
#include "core/common/arguments.h"

#include <algorithm>
#include <cstdint>

namespace ostrel {
namespace {

bool has_type(const Json& v, Arg type) {
  switch (type) {
    case Arg::Text: return v.is_string();
    case Arg::Bool: return v.is_boolean();
    case Arg::U32:
      // The parser stores non-negative integers as unsigned, but a value built from a signed C++
      // integer stays signed, hence two branches. 4294967295 passes; 4294967296, -1 and the float
      // 5.0 fail.
      return v.is_number_unsigned() ? v.get<uint64_t>() <= UINT32_MAX
                                    : v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= UINT32_MAX;
    case Arg::Number: return v.is_number();
    case Arg::Object: return v.is_object();
    case Arg::Array: return v.is_array();
    case Arg::Any: return true;
  }
  return false;
}

const char* type_name(Arg type) {
  switch (type) {
    case Arg::Text: return "matn";
    case Arg::Bool: return "true/false";
    case Arg::U32: return "0…4294967295 oralig'idagi butun son";
    case Arg::Number: return "son";
    case Arg::Object: return "obyekt";
    case Arg::Array: return "ro'yxat";
    case Arg::Any: return "qiymat";
  }
  return "";
}

}  // namespace

Status check_arguments(std::string_view request, const ArgSpecs& specs, const Json& args) {
  // Stops at the first fault in spec order, so one error is reported at a time.
  for (const auto& spec : specs) {
    auto v = args.find(spec.key);
    if (v == args.end()) {
      // Only a missing key is excused: an optional key sent as null is still checked, and fails
      // for every kind but Any.
      if (spec.optional) continue;
      return std::unexpected(std::string(request) + " buyrug'i: '" + std::string(spec.key) + "' argumenti yo'q");
    }
    if (!has_type(*v, spec.type)) {
      return std::unexpected(std::string(request) + " buyrug'i: '" + std::string(spec.key) + "' argumenti " +
                             type_name(spec.type) + " bo'lishi kerak");
    }
  }
  return {};
}

const char* arg_kind(Arg type) {
  switch (type) {
    case Arg::Text: return "text";
    case Arg::Bool: return "bool";
    case Arg::U32: return "u32";
    case Arg::Number: return "number";
    case Arg::Object: return "object";
    case Arg::Array: return "array";
    case Arg::Any: return "any";
  }
  return "";
}

bool run_control(const std::vector<Control>& table, std::string_view cmd, const Json& args,
                 const AnswerFn& reply) {
  auto it = std::find_if(table.begin(), table.end(), [&](const Control& c) { return c.name == cmd; });
  if (it == table.end()) return false;
  static const Json kNoArgs = Json::object();
  // Both branches are const lvalues, so this binds without copying the arguments.
  const Json& a = args.is_object() ? args : kNoArgs;
  if (auto checked = check_arguments(cmd, it->args, a); !checked) {
    reply(std::unexpected(checked.error()));
  } else {
    // The control gets a reference, so one that answers later must copy what it needs.
    it->run(a, reply);
  }
  // True also after an argument error: the name was found and the reply already given.
  return true;
}

}  // namespace ostrel
