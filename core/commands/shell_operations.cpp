/*
 * Holds the fixed list of shell operations with their argument specs, and offers it as a lookup by
 * name and as JSON. Both read the same table, so a new entry shows up in each.
 */
#include "core/commands/shell_operations.h"

#include <algorithm>
#include <string>

namespace ostrel {

const std::vector<ShellOperation>& shell_operation_table() {
  // Built once on first use and kept until the program ends, so the pointers shell_operation_args
  // returns stay valid.
  static const std::vector<ShellOperation> table = {
      {"show", {}},
      {"hide", {}},
      {"close", {}},
      {"focus", {}},
      {"unminimize", {}},
      {"uncover", {}},
      {"pointer", {}},
      {"set_position", {{"x", Arg::Number}, {"y", Arg::Number}}},
      {"set_size", {{"width", Arg::Number}, {"height", Arg::Number}}},
      {"start_drag", {}},
      {"open", {{"target", Arg::Text}}},
      {"reveal", {{"path", Arg::Text}}},
      {"choose_folder", {{"title", Arg::Text, true}, {"default_path", Arg::Text, true}}},
      {"restart", {}},
      {"updater_check", {}},
      {"updater_install", {}},
      {"shortcomings", {}},
      {"tray_shown", {}},
      {"desktop_shortcuts", {{"bind", Arg::Bool, true}, {"new_region", Arg::Text, true}, {"last_region", Arg::Text, true}}},
  };
  return table;
}

const ArgSpecs* shell_operation_args(std::string_view name) {
  const auto& table = shell_operation_table();
  auto it = std::find_if(table.begin(), table.end(), [&](const ShellOperation& op) { return op.name == name; });
  // An operation without arguments yields a pointer to an empty list, so null means only an
  // unknown name.
  return it == table.end() ? nullptr : &it->args;
}

Json shell_operation_table_json() {
  Json out = Json::object();
  for (const auto& op : shell_operation_table()) {
    Json args = Json::object();
    for (const auto& spec : op.args)
      args[std::string(spec.key)] = std::string(arg_kind(spec.type)) + (spec.optional ? "?" : "");
    // For example "choose_folder" becomes {"title": "text?", "default_path": "text?"}, and "show"
    // becomes {}.
    out[std::string(op.name)] = std::move(args);
  }
  return out;
}

}  // namespace ostrel
