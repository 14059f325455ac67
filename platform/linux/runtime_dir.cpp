#include "platform/linux/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ostrel {

std::filesystem::path runtime_dir() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  if (v && v[0] == '/') return v;
  std::filesystem::path dir = "/tmp/ostrel-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  return dir;
}

}  // namespace ostrel
