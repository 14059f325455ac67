#include "core/common/os_error.h"

#include <cerrno>
#include <cstring>

namespace ostrel {

std::string os_error_text(int errnum) {
  // std::strerror shares one buffer between threads; the GNU strerror_r
  // returns either its own static text or the buffer it filled.
  char buf[256];
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

bool is_not_found_error(int errnum) {
  return errnum == ENOENT || errnum == ENOTDIR || errnum == ENODEV || errnum == ENXIO;
}

bool is_access_denied_error(int errnum) {
  return errnum == EACCES || errnum == EPERM || errnum == EROFS;
}

bool is_disk_full_error(int errnum) { return errnum == ENOSPC || errnum == EDQUOT; }

}  // namespace ostrel
