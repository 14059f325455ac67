#include "core/app/paths.h"

#include "core/app/app.h"
#include "core/common/files.h"
#include "core/common/text.h"

namespace ostrel {
namespace {

std::filesystem::path app_folder(const std::optional<std::filesystem::path>& root, const Folders& f) {
  if (!root) return f.temp;
  auto dir = *root / kAppIdentifier;
  (void)create_folders(dir);
  return dir;
}

}  // namespace

std::filesystem::path config_dir(const Folders& f) { return app_folder(f.config, f); }
std::filesystem::path capture_dir(const Folders& f) { return app_folder(f.local_data, f); }

std::string default_save_dir(const Folders& f) {
  const auto& base = f.pictures ? *f.pictures : f.home ? *f.home : f.temp;
  return path_text(base / "Ostrel");
}

std::filesystem::path default_export_dir(const Folders& f) {
  return f.desktop ? *f.desktop : f.home ? *f.home : f.temp;
}

}  // namespace ostrel
