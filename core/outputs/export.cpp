/*
 * Turns base64 PNG data into a file in the export folder or an image on the clipboard, and puts
 * plain text there too. Saving resolves the folder from the settings, creates it, picks a free
 * name and writes; folder and write failures share one function that words them for the user.
 */
#include "core/outputs/export.h"

#include <cstring>

#include "core/app/paths.h"
#include "core/common/base64.h"
#include "core/common/files.h"
#include "core/image/codec.h"
#include "core/common/os_error.h"
#include "core/common/text.h"
#include "core/desktop/system.h"
#include "core/settings/settings.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

// Looks at a link itself, not its target, so a dangling link counts as taken. A path whose status
// cannot be read counts as free, which leaves the error to the write.
bool path_taken(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Changes ASCII letters only, whatever the locale; the bytes of multi-byte UTF-8 characters lie
// outside A–Z and pass through.
std::string lower(std::string s) {
  for (auto& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return s;
}

}  // namespace

std::string export_folder_error(const std::string& folder, int errnum) {
  if (is_not_found_error(errnum)) {
    return "«" + folder +
           "» papkasi topilmadi (o'chirilgan yoki tashqi disk uzilgan?) — Sozlamalarda boshqa papka tanlang.";
  }
  if (is_access_denied_error(errnum)) {
    return "«" + folder +
           "» papkasiga yozish huquqi yo'q — Sozlamalar → Saqlash (Ctrl+S) papkasini boshqasiga o'zgartiring.";
  }
  const std::string os_text = os_error_text(errnum);
  // The system's wording is a second test for a full disk, for error numbers the first one does
  // not cover.
  if (is_disk_full_error(errnum) || lower(os_text).find("no space") != std::string::npos) {
    return "Diskda joy yetarli emas («" + folder + "») — joy bo'shating yoki boshqa papka tanlang.";
  }
  return "«" + folder + "» ga saqlab bo'lmadi: " + os_text;
}

fs::path pick_export_path(const fs::path& folder, const std::string& stem) {
  auto first = folder / (stem + ".png");
  if (!path_taken(first)) return first;
  // With shot.png and shot-1.png present, stem "shot" gives shot-2.png.
  for (int n = 1; n <= 9999; ++n) {
    auto candidate = folder / (stem + "-" + std::to_string(n) + ".png");
    if (!path_taken(candidate)) return candidate;
  }
  return folder / (stem + "-" + std::to_string(process_id()) + ".png");
}

std::expected<std::string, std::string> save_png_to_export_dir(const App& app, std::string_view png_b64) {
  auto bytes = base64_decode(png_b64);
  if (!bytes) return std::unexpected(bytes.error());
  const Settings s = load_settings(app);
  // A view into s.export_dir, so s must outlive it; a setting of blanks alone selects the default
  // folder.
  const std::string_view trimmed = trim(s.export_dir);
  auto chosen = trimmed.empty() ? default_export_dir(app.folders()) : user_folder(trimmed, app.folders());
  const std::string folder_text = trimmed.empty() ? path_text(*chosen) : std::string(trimmed);
  if (!chosen) return std::unexpected(export_folder_error(folder_text, chosen.error()));
  const fs::path& folder = *chosen;
  if (auto made = create_folders(folder); !made) {
    return std::unexpected(export_folder_error(folder_text, made.error()));
  }
  const fs::path target = pick_export_path(folder, "ostrel-" + std::to_string(now_ms()));
  // Written as decoded from base64, without the pass through the image codec that copy_png makes.
  if (auto w = write_file(target, *bytes); !w) {
    return std::unexpected(export_folder_error(folder_text, w.error()));
  }
  return path_text(target);
}

Status copy_image(const App& app, const RgbaImage& image) {
  auto png = encode_png(image);
  if (!png) return std::unexpected(png.error());
  return app.desktop().clipboard.set_image(std::move(*png), encode_bmp_v5(image));
}

Status copy_png(const App& app, std::string_view png_b64) {
  auto bytes = base64_decode(png_b64);
  if (!bytes) return std::unexpected(bytes.error());
  // Decoded to pixels because copy_image encodes both of its clipboard formats, PNG and BMP, from
  // them.
  auto image = decode_image(*bytes);
  if (!image) return std::unexpected("rasm o'qish: " + image.error());
  if (auto r = copy_image(app, *image); !r) return std::unexpected("clipboard set: " + r.error());
  return {};
}

Status copy_text(const App& app, const std::string& text) {
  return app.desktop().clipboard.set_text(text);
}

}  // namespace ostrel
