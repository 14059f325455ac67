// The per-session folder for sockets, locks and other throw-away files.
#pragma once

#include <filesystem>

namespace ostrel {

// $XDG_RUNTIME_DIR, else /tmp/ostrel-<uid> (created, mode 0700).
std::filesystem::path runtime_dir();

}  // namespace ostrel
