// The operations a page may ask of the webview shell on its own window (and
// the few shell services pages use directly): names and arguments. The shell
// of each platform binds them to what it does; ui/shell/types.ts types them
// for the pages, and the pages' tests check the two against each other.
#pragma once

#include <string_view>
#include <vector>

#include "core/common/arguments.h"
#include "core/common/json.h"

namespace ostrel {

struct ShellOperation {
  std::string_view name;
  ArgSpecs args;
};

const std::vector<ShellOperation>& shell_operation_table();

// The arguments of an operation of the table; null for a name not in it.
const ArgSpecs* shell_operation_args(std::string_view name);

// The table as data: {"name": {"key": kind, …}, …}, an optional key's kind
// ending in "?".
Json shell_operation_table_json();

}  // namespace ostrel
