// The per-session folder for sockets, locks and other throw-away files.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace ostrel {

// $XDG_RUNTIME_DIR, else <$TMPDIR or /tmp>/ostrel-<uid>, created with mode
// 0700. That fallback lies in a folder every user can write to, so it is
// refused, with a text saying why, unless it is a real folder (no link),
// owned by this user and closed to everyone else.
std::expected<std::filesystem::path, std::string> runtime_dir();

}  // namespace ostrel
