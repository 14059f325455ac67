/*
 * Finds the runtime folder from the environment; relative or empty values count as unset, since
 * only a leading slash is accepted.
 */
#include "platform/linux/runtime_dir.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/xdg_folders.h"

namespace ostrel {

std::expected<std::filesystem::path, std::string> runtime_dir() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  if (v && v[0] == '/') return v;
  const char* tmp = std::getenv("TMPDIR");
  // With TMPDIR unset and uid 1000 this asks for /tmp/ostrel-1000.
  auto dir = private_folder(std::filesystem::path(tmp && tmp[0] == '/' ? tmp : "/tmp") /
                            ("ostrel-" + std::to_string(::getuid())));
  if (!dir) return std::unexpected("runtime folder " + dir.error());
  return dir;
}

}  // namespace ostrel
