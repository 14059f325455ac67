// Operating-system error texts in the program's one shape:
// "<system message> (os error <errno>)".
#pragma once

#include <string>
#include <system_error>

namespace ostrel {

std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);

// The classes the user-facing folder texts are chosen by.
bool is_not_found_error(int errnum);
bool is_access_denied_error(int errnum);
bool is_disk_full_error(int errnum);

}  // namespace ostrel
