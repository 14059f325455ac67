#include "platform/linux/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ostrel {

std::expected<std::filesystem::path, std::string> runtime_dir() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  if (v && v[0] == '/') return v;
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path dir = std::filesystem::path(tmp && tmp[0] == '/' ? tmp : "/tmp") /
                              ("ostrel-" + std::to_string(::getuid()));
  const std::string where = "runtime folder " + dir.string() + ": ";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(where + std::strerror(errno));
  // Judge what is there now, without following a link someone put there.
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(where + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(where + "not a folder (a link or a file is in its place)");
  if (st.st_uid != ::getuid()) {
    return std::unexpected(where + "owned by user " + std::to_string(st.st_uid) + ", not by this user");
  }
  if ((st.st_mode & 077) != 0) return std::unexpected(where + "open to other users (its mode is not 0700)");
  return dir;
}

}  // namespace ostrel
