// The arguments of a named request, checked before its handler runs: each
// listed key present (unless optional) with its JSON type; keys not listed
// are ignored. Commands, shell operations and the driver's controls all
// declare theirs this way, so a handler reads what was checked.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.h"
#include "core/common/status.h"

namespace ostrel {

enum class Arg { Text, Bool, U32, Number, Object, Array, Any };

struct ArgSpec {
  std::string_view key;
  Arg type;
  bool optional = false;  // may be missing; when present it has the type
};

using ArgSpecs = std::vector<ArgSpec>;

// The failure names the request and the key:
// "<request> buyrug'i: '<key>' argumenti yo'q" or "… <type> bo'lishi kerak".
Status check_arguments(std::string_view request, const ArgSpecs& specs, const Json& args);

// "text", "bool", "u32", "number", "object", "array" or "any": a table as data.
const char* arg_kind(Arg type);

// A request of a small table beside the commands (shell operations, the
// driver's controls): its name, its arguments and what it does with them.
using Answer = std::expected<Json, std::string>;
using AnswerFn = std::function<void(Answer)>;
struct Control {
  std::string_view name;
  ArgSpecs args;
  std::function<void(const Json& args, const AnswerFn& reply)> run;
};

// Runs the control named cmd with its arguments checked (a non-object counts
// as no arguments); false, and no reply, when the table has no such name.
bool run_control(const std::vector<Control>& table, std::string_view cmd, const Json& args,
                 const AnswerFn& reply);

}  // namespace ostrel
