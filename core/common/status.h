// What an operation that gives nothing back answers: success, or the
// user-facing text of why it failed.
#pragma once

#include <expected>
#include <string>

namespace ostrel {

using Status = std::expected<void, std::string>;

}  // namespace ostrel
