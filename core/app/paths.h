// Where the program keeps its files, from the desktop's per-user folders.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/desktop/desktop.h"

namespace ostrel {

// <config>/com.maralvetisko.ostrel, created on every call (failures ignored);
// empty when the desktop has no config folder (the setup step refuses that).
std::filesystem::path config_dir(const Folders& f);
// <local data>/com.maralvetisko.ostrel, created likewise; frames and regions.
std::filesystem::path capture_dir(const Folders& f);
// Fails, saying so, when the desktop found no private folder for either.
Status check_own_folders(const Folders& f);
// Pictures/Ostrel, else home/Ostrel, else temp/Ostrel, as text.
std::string default_save_dir(const Folders& f);
// Desktop, else home, else temp.
std::filesystem::path default_export_dir(const Folders& f);
// A folder as the user wrote it in the settings: "~" or a leading "~/" is the
// home folder. A relative path (it would follow the working folder) is
// refused with ENOENT, the root of the file system with EACCES.
std::expected<std::filesystem::path, int> user_folder(std::string_view text, const Folders& f);

}  // namespace ostrel
