// Where the program keeps its files, from the desktop's per-user folders.
#pragma once

#include <filesystem>
#include <string>

#include "core/desktop/desktop.h"

namespace ostrel {

// <config>/com.maralvetisko.ostrel, created on every call (failures ignored);
// the temporary folder when the desktop has no config folder.
std::filesystem::path config_dir(const Folders& f);
// <local data>/com.maralvetisko.ostrel, created likewise; frames and regions.
std::filesystem::path capture_dir(const Folders& f);
// Pictures/Ostrel, else home/Ostrel, else temp/Ostrel, as text.
std::string default_save_dir(const Folders& f);
// Desktop, else home, else temp.
std::filesystem::path default_export_dir(const Folders& f);

}  // namespace ostrel
