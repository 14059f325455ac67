// The per-user folders of a freedesktop session: XDG base directories and
// the user-dirs.dirs entries for Pictures and Desktop.
#pragma once

#include <expected>
#include <string>

#include "core/desktop/desktop.h"

namespace ostrel {

// Without HOME or a passwd entry (a container run with an arbitrary uid) the
// home is <$TMPDIR or /tmp>/ostrel-<uid>-home, made private as below; when
// that is refused the home and the folders under it stay unset (the setup
// step then refuses to start) rather than fall back to a shared folder.
Folders xdg_folders();

// dir, created with mode 0700. It may lie in a folder every user can write
// to, so it is refused, with a text saying why, unless it is a real folder
// (no link), owned by this user and closed to everyone else.
std::expected<std::filesystem::path, std::string> private_folder(const std::filesystem::path& dir);

// The value of one XDG_<NAME>_DIR line of a user-dirs.dirs text, with
// "$HOME" expanded; nullopt when absent or pointing at the home folder itself
// (which freedesktop uses to mean "not set").
std::optional<std::filesystem::path> user_dir_from(const std::string& dirs_text, const std::string& name,
                                                   const std::filesystem::path& home);

}  // namespace ostrel
