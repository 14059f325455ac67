// The per-user folders of a freedesktop session: XDG base directories and
// the user-dirs.dirs entries for Pictures and Desktop.
#pragma once

#include "core/desktop/desktop.h"

namespace ostrel {

Folders xdg_folders();

// The value of one XDG_<NAME>_DIR line of a user-dirs.dirs text, with
// "$HOME" expanded; nullopt when absent or pointing at the home folder itself
// (which freedesktop uses to mean "not set").
std::optional<std::filesystem::path> user_dir_from(const std::string& dirs_text, const std::string& name,
                                                   const std::filesystem::path& home);

}  // namespace ostrel
