/*
 * Derives the program's own directories and the user's save folders from the optional entries of
 * Folders, passed in on each call. The two private directories go through app_folder, which may
 * yield an empty path; check_own_folders turns that same condition into a message, while the save
 * and export defaults fall back until they reach temp.
 */
#include "core/app/paths.h"

#include <algorithm>
#include <cerrno>

#include "core/app/app.h"
#include "core/common/files.h"
#include "core/common/text.h"

namespace ostrel {
namespace {

std::filesystem::path app_folder(const std::optional<std::filesystem::path>& root) {
  // Never the temporary folder: another user could plant or read files there.
  if (!root) return {};
  auto dir = *root / kAppIdentifier;
  (void)create_folders(dir);
  return dir;
}

}  // namespace

std::filesystem::path config_dir(const Folders& f) { return app_folder(f.config); }
std::filesystem::path capture_dir(const Folders& f) { return app_folder(f.local_data); }

Status check_own_folders(const Folders& f) {
  if (f.config && f.local_data) return {};
  return std::unexpected(std::string(
      "Foydalanuvchining shaxsiy papkasi topilmadi (HOME o'rnatilmagan) — Ostrel sozlamalarni boshqa "
      "foydalanuvchilar yoza oladigan papkada saqlamaydi. HOME ni o'rnatib, qayta ishga tushiring."));
}

std::string default_save_dir(const Folders& f) {
  const auto& base = f.pictures ? *f.pictures : f.home ? *f.home : f.temp;
  return path_text(base / "Ostrel");
}

std::filesystem::path default_export_dir(const Folders& f) {
  return f.desktop ? *f.desktop : f.home ? *f.home : f.temp;
}

std::expected<std::filesystem::path, int> user_folder(std::string_view text, const Folders& f) {
  std::filesystem::path folder;
  if (text == "~" || text.starts_with("~/")) {
    if (!f.home) return std::unexpected(ENOENT);
    // Skips "~/" without running past a bare "~": "~/Shots" leaves "Shots", while "~" and "~/"
    // leave nothing and mean home itself.
    const std::string_view rest = text.substr(std::min<size_t>(text.size(), 2));
    folder = rest.empty() ? *f.home : *f.home / rest;
  } else {
    folder = std::filesystem::path(text);
  }
  if (!folder.is_absolute()) return std::unexpected(ENOENT);
  // Normalised for this test so that "/tmp/.." counts as the root too; the caller still gets the
  // folder as written.
  if (folder.lexically_normal() == folder.root_path()) return std::unexpected(EACCES);
  return folder;
}

}  // namespace ostrel
