#include "core/common/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "core/common/text.h"
#include "core/desktop/system.h"

namespace ostrel {
namespace {

template <typename Buffer>
std::expected<Buffer, int> read_whole(const std::filesystem::path& file, size_t max_bytes) {
  auto f = open_file(file, OpenMode::read);
  if (!f) return std::unexpected(f.error());
  auto info = f->info();
  if (!info) return std::unexpected(info.error());
  if (info->kind == FileKind::folder) return std::unexpected(EISDIR);
  if (info->kind != FileKind::regular) return std::unexpected(EINVAL);
  if (info->size > max_bytes) return std::unexpected(EFBIG);
  Buffer out;
  out.resize(static_cast<size_t>(info->size));
  size_t used = 0;
  for (;;) {
    if (used == out.size()) {  // the file grew while being read
      if (used > max_bytes) return std::unexpected(EFBIG);
      out.resize(std::min(out.size() + 65536, max_bytes + 1));
    }
    auto n = f->read(out.data() + used, out.size() - used);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    used += *n;
  }
  if (used > max_bytes) return std::unexpected(EFBIG);
  out.resize(used);
  return out;
}

}  // namespace

std::expected<std::vector<uint8_t>, int> read_file(const std::filesystem::path& file, size_t max_bytes) {
  return read_whole<std::vector<uint8_t>>(file, max_bytes);
}

std::expected<std::string, int> read_text_file(const std::filesystem::path& file, size_t max_bytes) {
  return read_whole<std::string>(file, max_bytes);
}

std::expected<void, int> write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
  auto f = open_file(file, OpenMode::replace, 0644);
  if (!f) return std::unexpected(f.error());
  if (auto r = f->write_all(bytes); !r) return r;
  return f->close();
}

namespace {

// The new file is a sibling made exclusively under a name of its own (so a
// link planted in its place is never written through), filled, flushed and
// renamed over file: the rename replaces a link at file, never its target.
std::expected<void, int> replace_atomically(const std::filesystem::path& file,
                                            const std::function<std::expected<void, int>(File&)>& fill) {
  const auto old = file_info(file);
  const bool had_file = old && old->kind == FileKind::regular;
  auto made = create_unique_file(file.parent_path(), path_text(file.filename()) + ".tmp-");
  if (!made) return std::unexpected(made.error());
  auto& [f, temp] = *made;
  auto r = fill(f);
  if (r && had_file) (void)f.set_permissions(old->permissions & 0777);  // the replaced file's permissions
  if (r) r = f.sync();
  if (r) r = f.close();
  if (!r) {
    (void)remove_file(temp);
    return r;
  }
  std::error_code renamed;
  std::filesystem::rename(temp, file, renamed);
  if (renamed) {
    (void)remove_file(temp);
    return std::unexpected(renamed.value());
  }
  return {};
}

}  // namespace

std::expected<void, int> write_file_atomic(const std::filesystem::path& link_or_file, std::string_view bytes) {
  // Through links (a settings file kept among dotfiles): the target is what
  // gets replaced, beside itself, so the link keeps pointing at it.
  std::filesystem::path file = link_or_file;
  std::error_code ec;
  if (std::filesystem::is_symlink(link_or_file, ec)) {
    file = std::filesystem::weakly_canonical(link_or_file, ec);
    if (ec) return std::unexpected(ec.value());
  }
  return replace_atomically(file, [&](File& f) { return f.write_all(bytes); });
}

std::expected<void, int> copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto source = open_file(from, OpenMode::read);
  if (!source) return std::unexpected(source.error());
  auto info = source->info();
  if (!info) return std::unexpected(info.error());
  if (info->kind != FileKind::regular) return std::unexpected(EINVAL);
  return replace_atomically(to, [&](File& f) -> std::expected<void, int> {
    std::vector<uint8_t> chunk(size_t(1) << 16);
    for (;;) {
      auto n = source->read(chunk.data(), chunk.size());
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return {};
      if (auto w = f.write_all({chunk.data(), *n}); !w) return w;
    }
  });
}

std::expected<void, int> create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  // The folder itself being a file is "exists"; a file among its parents
  // comes back from create_directories as "not a directory".
  auto st = std::filesystem::status(folder, ec);
  if (!ec && std::filesystem::exists(st)) {
    if (std::filesystem::is_directory(st)) return {};
    return std::unexpected(EEXIST);
  }
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.value());
  return {};
}

uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

}  // namespace ostrel
