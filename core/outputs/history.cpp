#include "core/outputs/history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/common/base64.h"
#include "core/common/files.h"
#include "core/image/codec.h"
#include "core/common/os_error.h"
#include "core/common/text.h"
#include "core/settings/settings.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

constexpr uint64_t kDayMs = 86'400'000;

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

std::optional<uint64_t> mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

// The readable PNG entries of the folder in listing order; empty when the
// folder cannot be listed. With headers, each file is opened once, relative
// to the folder, for its times, size and IHDR (a listing of thousands of
// files is mostly these calls). Non-blocking, so a FIFO cannot stall it.
std::vector<Entry> png_entries(const fs::path& folder, bool with_headers) {
  std::vector<Entry> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (!is_png_entry(name)) continue;
    struct stat st{};
    ImageSize pixels;
    const int fd = with_headers ? ::openat(dfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) : -1;
    if (fd >= 0) {
      uint8_t head[24];
      const bool ok = ::fstat(fd, &st) == 0;
      if (ok && S_ISREG(st.st_mode) && ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head)) {
        pixels = png_header_size(head).value_or(ImageSize{});
      }
      ::close(fd);
      if (!ok) continue;
    } else if (::fstatat(dfd, name, &st, 0) != 0) {
      continue;  // an entry that cannot be read is skipped
    }
    out.push_back({folder / name, mtime_ms(st), static_cast<uint64_t>(st.st_size), pixels});
  }
  ::closedir(dir);
  return out;
}

}  // namespace

std::string history_file_name(uint64_t ms) { return "ostrel-" + std::to_string(ms) + ".png"; }

bool is_png_entry(const fs::path& name) {
  const std::string& s = name.native();
  auto dot = s.rfind('.');
  if (dot == std::string::npos) return false;
  return equals_ignore_ascii_case(std::string_view(s).substr(dot + 1), "png");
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
  if (auto made = create_folders(s.save_dir); !made) {
    return std::unexpected("papka yaratish (" + s.save_dir + "): " + os_error_text(made.error()));
  }
  return fs::path(s.save_dir);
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
  const Settings s = load_settings(app);
  auto entries = png_entries(s.save_dir, /*with_headers=*/true);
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
  auto bytes = read_file(file);
  if (!bytes) return std::unexpected("o'qish: " + os_error_text(bytes.error()));
  auto image = decode_image(*bytes);
  if (!image) return std::unexpected("rasm o'qish: " + image.error());
  std::string url = "data:image/png;base64,";
  base64_encode_append(url, *bytes);
  Json j = Json::object();
  j["data_url"] = std::move(url);
  j["width"] = image->width;
  j["height"] = image->height;
  return j;
}

Status delete_history_item(const App& app, const std::string& path) {
  const Settings s = load_settings(app);
  if (!is_inside_folder(path, s.save_dir)) return std::unexpected("fayl saqlash papkasidan tashqarida");
  // The check above is on the words of the path; a symbolic link to a folder
  // elsewhere must not lead the deletion out of the history folder either.
  std::error_code parent_ec, folder_ec;
  auto real_parent = fs::canonical(fs::path(path).parent_path(), parent_ec);
  auto real_folder = fs::canonical(s.save_dir, folder_ec);
  if (!real_parent.empty() && !real_folder.empty() && !is_inside_folder(real_parent, real_folder)) {
    return std::unexpected("fayl saqlash papkasidan tashqarida");
  }
  // unlink, not remove: a folder is never deleted here.
  if (::unlink(path.c_str()) != 0) return std::unexpected("o'chirish: " + os_error_text(errno));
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
  for (const auto& e : png_entries(s.save_dir, /*with_headers=*/false)) {
    if (!e.ts || *e.ts >= cutoff) continue;
    // Only regular files: a folder, FIFO or link that happens to be named
    // *.png is not a capture. unlink never removes a folder either.
    struct stat st{};
    if (::lstat(e.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(e.path.c_str()) == 0) ++deleted;
  }
  if (deleted > 0) emit_history_changed(app);
  return deleted;
}

}  // namespace ostrel
