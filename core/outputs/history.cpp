#include "core/outputs/history.h"

#include <algorithm>
#include <cerrno>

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

constexpr uint64_t kDayMs = 86'400'000;
// The signature and the IHDR chunk: what png_header_size reads.
constexpr size_t kPngHeaderBytes = 24;

std::optional<uint64_t> retention_limit_ms(const std::string& retention) {
  if (retention == "7") return 7 * kDayMs;
  if (retention == "30") return 30 * kDayMs;
  if (retention == "90") return 90 * kDayMs;
  return std::nullopt;
}

struct Entry {
  fs::path path;
  std::optional<uint64_t> ts;  // nullopt: written before 1970
  uint64_t size = 0;
  ImageSize pixels;            // 0 x 0 when the header cannot be read
};

// The readable PNG entries of the folder in listing order; empty when the
// folder cannot be listed. With headers, each file is opened once for its
// times, size and IHDR, without blocking, so a FIFO cannot stall it.
std::vector<Entry> png_entries(const fs::path& folder, bool with_headers) {
  std::vector<Entry> out;
  list_folder(
      folder, [](std::string_view name) { return is_png_entry(name); }, with_headers ? kPngHeaderBytes : 0,
      [&](std::string_view name, const FileInfo& info, std::span<const uint8_t> head) {
        ImageSize pixels;
        if (!head.empty()) pixels = png_header_size(head).value_or(ImageSize{});
        out.push_back({folder / name, info.modified_ms, info.size, pixels});
      });
  return out;
}

std::string too_big_for(uint64_t bytes, ImageSize size) {
  return "rasm o'qish: fayl (" + std::to_string(bytes) + " bayt) " + std::to_string(size.width) + "x" +
         std::to_string(size.height) + " rasm uchun haddan tashqari katta";
}

// Whether the file is far larger than its head's pixel size can need; the
// file is then not read whole. Anything that cannot be told is read and
// checked once decoded.
std::optional<std::string> refused_by_head(const fs::path& file) {
  auto f = open_file(file, OpenMode::read);
  if (!f) return std::nullopt;
  auto info = f->info();
  if (!info || info->kind != FileKind::regular) return std::nullopt;
  std::vector<uint8_t> head(size_t(64) << 10);
  auto n = f->read_at(head.data(), head.size(), 0);
  if (!n) return std::nullopt;
  auto size = image_header_size({head.data(), *n});
  if (!size || info->size <= most_file_bytes(*size)) return std::nullopt;
  return too_big_for(info->size, *size);
}

// The history folder the settings name; empty (nothing listed or touched)
// when it is one user_folder refuses.
fs::path history_folder(const App& app, const Settings& s) {
  return user_folder(s.save_dir, app.folders()).value_or(fs::path());
}

}  // namespace

std::string history_file_name(uint64_t ms) { return "ostrel-" + std::to_string(ms) + ".png"; }

bool is_png_entry(const fs::path& name) {
  // On the system's own characters: a name need not be valid text.
  const auto& s = name.native();
  const auto dot = s.rfind(fs::path::value_type('.'));
  if (dot == s.npos || s.size() - dot != 4) return false;
  auto lower = [](fs::path::value_type c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return lower(s[dot + 1]) == 'p' && lower(s[dot + 2]) == 'n' && lower(s[dot + 3]) == 'g';
}

bool is_inside_folder(const fs::path& path, const fs::path& folder) {
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  auto p = path.begin();
  for (const auto& f : folder) {
    if (f.empty()) continue;  // a trailing separator adds an empty component
    if (p == path.end() || *p != f) return false;
    ++p;
  }
  return true;
}

std::expected<fs::path, std::string> ensure_history_folder(const App& app) {
  const Settings s = load_settings(app);
  auto folder = user_folder(s.save_dir, app.folders());
  auto made = folder ? create_folders(*folder) : std::unexpected(folder.error());
  if (!made) return std::unexpected("papka yaratish (" + s.save_dir + "): " + os_error_text(made.error()));
  return *folder;
}

void emit_history_changed(const App& app) { app.emit("ostrel://history-changed"); }

std::expected<std::string, std::string> save_to_history(const App& app, std::string_view png_b64) {
  auto bytes = base64_decode(png_b64);
  if (!bytes) return std::unexpected(bytes.error());
  auto folder = ensure_history_folder(app);
  if (!folder) return std::unexpected(folder.error());
  const fs::path target = *folder / history_file_name(now_ms());
  if (auto w = write_file(target, *bytes); !w) return std::unexpected("saqlash: " + os_error_text(w.error()));
  emit_history_changed(app);
  return path_text(target);
}

Json list_history(const App& app) {
  auto entries = png_entries(history_folder(app, load_settings(app)), /*with_headers=*/true);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.ts.value_or(0) > b.ts.value_or(0); });
  Json list = Json::array();
  for (const auto& e : entries) {
    Json item = Json::object();
    item["path"] = path_text(e.path);
    item["name"] = path_text(e.path.filename());
    item["ts"] = e.ts.value_or(0);
    item["width"] = e.pixels.width;
    item["height"] = e.pixels.height;
    item["size"] = e.size;
    list.push_back(std::move(item));
  }
  return list;
}

std::expected<Json, std::string> load_image_data(const fs::path& file) {
  if (auto refused = refused_by_head(file)) return std::unexpected(*refused);
  auto bytes = read_file(file);
  if (!bytes) return std::unexpected("o'qish: " + os_error_text(bytes.error()));
  auto image = decode_image(*bytes);
  if (!image) return std::unexpected("rasm o'qish: " + image.error());
  if (const ImageSize size{image->width, image->height}; bytes->size() > most_file_bytes(size))
    return std::unexpected(too_big_for(bytes->size(), size));
  std::string url = "data:image/png;base64,";
  base64_encode_append(url, *bytes);
  Json j = Json::object();
  j["data_url"] = std::move(url);
  j["width"] = image->width;
  j["height"] = image->height;
  return j;
}

Status delete_history_item(const App& app, const std::string& path) {
  const fs::path folder = history_folder(app, load_settings(app));
  if (folder.empty() || !is_inside_folder(path, folder)) return std::unexpected("fayl saqlash papkasidan tashqarida");
  // The check above is on the words of the path; a symbolic link to a folder
  // elsewhere must not lead the deletion out of the history folder either.
  std::error_code parent_ec, folder_ec;
  auto real_parent = fs::canonical(fs::path(path).parent_path(), parent_ec);
  auto real_folder = fs::canonical(folder, folder_ec);
  if (!real_parent.empty() && !real_folder.empty() && !is_inside_folder(real_parent, real_folder)) {
    return std::unexpected("fayl saqlash papkasidan tashqarida");
  }
  // unlink, not remove: a folder is never deleted here.
  if (auto removed = remove_file(path); !removed) return std::unexpected("o'chirish: " + os_error_text(removed.error()));
  emit_history_changed(app);
  return {};
}

uint32_t apply_retention(const App& app) {
  const Settings s = load_settings(app);
  auto limit = retention_limit_ms(s.retention);
  if (!limit) return 0;
  const uint64_t now = now_ms();
  const uint64_t cutoff = now > *limit ? now - *limit : 0;
  uint32_t deleted = 0;
  for (const auto& e : png_entries(history_folder(app, s), /*with_headers=*/false)) {
    if (!e.ts || *e.ts >= cutoff) continue;
    // Only regular files: a folder, FIFO or link that happens to be named
    // *.png is not a capture. unlink never removes a folder either.
    auto info = file_info(e.path, /*follow_links=*/false);
    if (!info || info->kind != FileKind::regular) continue;
    if (remove_file(e.path)) ++deleted;
  }
  if (deleted > 0) emit_history_changed(app);
  return deleted;
}

}  // namespace ostrel
