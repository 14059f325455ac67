/*
 * Clears abandoned download files from one folder. A first pass lists the folder and collects
 * paths that match in name, kind and age; deleting waits for a second pass, so the listing never
 * runs over a folder being changed.
 */
#include "core/update/leftovers.h"

#include <algorithm>

#include "core/common/files.h"
#include "core/desktop/system.h"

namespace ostrel {
namespace {

bool is_update_file_name(std::string_view name) {
  // With the 15-character prefix a match is exactly 21 characters long, such as
  // ".ostrel-update-a1B2c3".
  if (!name.starts_with(kUpdateFilePrefix) || name.size() != kUpdateFilePrefix.size() + 6) return false;
  auto unique = name.substr(kUpdateFilePrefix.size());
  return std::all_of(unique.begin(), unique.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

}  // namespace

size_t remove_update_leftovers(const std::filesystem::path& folder) {
  const uint64_t stale_ms = uint64_t(std::chrono::milliseconds(kUpdateFileStale).count());
  const uint64_t now = now_ms();
  std::vector<std::filesystem::path> stale;
  list_folder(folder, is_update_file_name, 0, [&](std::string_view name, const FileInfo&, std::span<const uint8_t>) {
    const auto file = folder / name;
    // Only regular files, judged without following a link.
    auto info = file_info(file, /*follow_links=*/false);
    // An unknown change time keeps the file, and so does one in the future.
    if (info && info->kind == FileKind::regular && info->modified_ms && *info->modified_ms + stale_ms < now) {
      stale.push_back(file);
    }
  });
  size_t removed = 0;
  for (const auto& file : stale) removed += remove_file(file).has_value();
  return removed;
}

}  // namespace ostrel
