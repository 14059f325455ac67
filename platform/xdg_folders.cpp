/*
 * Works out the user's folders from the environment, falling back to the password database and the
 * usual defaults under the home folder. The home folder is settled first, since the config and
 * data defaults and the $HOME entries of user-dirs.dirs build on it. The temporary folder comes
 * before that, because a private folder inside it is the last resort for a home. A folder that
 * cannot be determined stays unset.
 */
#include "platform/xdg_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/common/files.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || v[0] != '/') return std::nullopt;  // relative values are invalid per XDG
  return fs::path(v);
}

std::optional<fs::path> home_folder(const fs::path& temp) {
  if (auto h = env_path("HOME")) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    return fs::path(pw->pw_dir);
  }
  // Settings, frames and the focus log would land here: never in a folder
  // another user can write or read.
  auto own = private_folder(temp / ("ostrel-" + std::to_string(::getuid()) + "-home"));
  if (!own) return std::nullopt;
  return *own;
}

}  // namespace

// Creates the folder, or accepts an existing one only if it is a real directory owned by this user
// and closed to others. The checks also run after a successful mkdir.
std::expected<fs::path, std::string> private_folder(const fs::path& dir) {
  const std::string where = dir.string() + ": ";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(where + std::strerror(errno));
  // Judge what is there now, without following a link someone put there.
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(where + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(where + "not a folder (a link or a file is in its place)");
  if (st.st_uid != ::getuid()) {
    return std::unexpected(where + "owned by user " + std::to_string(st.st_uid) + ", not by this user");
  }
  // Any group or other bit refuses the folder: 0755 & 077 leaves 055, while 0700 leaves 0.
  if ((st.st_mode & 077) != 0) return std::unexpected(where + "open to other users (its mode is not 0700)");
  return dir;
}

// Reads lines such as XDG_PICTURES_DIR="$HOME/Pictures"; with home /home/u this gives
// /home/u/Pictures. Malformed lines are skipped, and the last valid one wins.
std::optional<fs::path> user_dir_from(const std::string& dirs_text, const std::string& name,
                                      const fs::path& home) {
  std::istringstream in(dirs_text);
  std::string line;
  const std::string key = "XDG_" + name + "_DIR=";
  std::optional<fs::path> found;
  while (std::getline(in, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
      // A backslash is dropped and the character after it taken literally; a lone one at the end
      // stays.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    fs::path p;
    if (unescaped.starts_with("$HOME")) {
      std::string rest = unescaped.substr(5);
      // Rejects names that merely begin with $HOME, such as $HOMEWORK/x.
      if (!rest.empty() && rest[0] != '/') continue;
      // The leading slash must go, because appending an absolute path with / would replace home.
      p = rest.empty() ? home : home / rest.substr(1);
    } else if (!unescaped.empty() && unescaped[0] == '/') {
      p = unescaped;
    } else {
      continue;
    }
    found = p;
  }
  // An entry equal to the home folder means that the user has no such folder. The second
  // comparison covers a trailing slash, which lexically_normal keeps.
  if (found && (found->lexically_normal() == home.lexically_normal() ||
                found->lexically_normal() == (home / "").lexically_normal())) {
    return std::nullopt;
  }
  return found;
}

Folders xdg_folders() {
  Folders f;
  if (auto t = env_path("TMPDIR")) f.temp = *t;
  else f.temp = "/tmp";
  f.home = home_folder(f.temp);
  f.config = env_path("XDG_CONFIG_HOME");
  if (!f.config && f.home) f.config = *f.home / ".config";
  f.local_data = env_path("XDG_DATA_HOME");
  if (!f.local_data && f.home) f.local_data = *f.home / ".local/share";
  if (f.home && f.config) {
    auto text = read_text_file(*f.config / "user-dirs.dirs", kMaxConfigBytes);
    if (text) {
      f.pictures = user_dir_from(*text, "PICTURES", *f.home);
      f.desktop = user_dir_from(*text, "DESKTOP", *f.home);
    }
  }
  // Installed as <prefix>/bin/ostrel with its resources in <prefix>/share/ostrel.
  std::error_code ec;
  if (fs::path exe = fs::read_symlink("/proc/self/exe", ec); !ec && exe.has_parent_path()) {
    // /usr/bin/ostrel gives /usr/share/ostrel. The folder's existence is not checked here.
    f.resources = exe.parent_path().parent_path() / "share" / "ostrel";
  }
  return f;
}

}  // namespace ostrel
