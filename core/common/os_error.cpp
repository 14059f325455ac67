/*
 * Formats errno values as text and sorts them into the not-found, access-denied and disk-full
 * classes.
 */
#include "core/common/os_error.h"

#include <cerrno>

namespace ostrel {

std::string os_error_text(int errnum) {
  // Not std::strerror, which shares one buffer between threads.
  return std::generic_category().message(errnum) + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  // Only these two categories' values are treated as errno numbers; another category's message
  // goes out without the suffix.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

bool is_not_found_error(int errnum) {
  // ENOTDIR counts too: a path component is not a folder.
  return errnum == ENOENT || errnum == ENOTDIR || errnum == ENODEV || errnum == ENXIO;
}

bool is_access_denied_error(int errnum) {
  return errnum == EACCES || errnum == EPERM || errnum == EROFS;
}

bool is_disk_full_error(int errnum) {
#ifdef EDQUOT  // where the system has disk quotas
  if (errnum == EDQUOT) return true;
#endif
  return errnum == ENOSPC;
}

}  // namespace ostrel
