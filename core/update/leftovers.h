// What an interrupted install leaves: the new program's temporary file,
// made beside the program, never renamed over it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace ostrel {

// The temporary file's name: this, then six characters unique to it.
inline constexpr std::string_view kUpdateFilePrefix = ".ostrel-update-";
// Older than any install takes (the download alone is given ten minutes).
inline constexpr std::chrono::hours kUpdateFileStale{1};

// Removes the regular files in folder named as above whose last change is
// older than kUpdateFileStale; a younger one may belong to an install still
// running. Returns how many went.
size_t remove_update_leftovers(const std::filesystem::path& folder);

}  // namespace ostrel
