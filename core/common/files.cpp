#include "core/common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

namespace ostrel {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() { if (fd >= 0) ::close(fd); }
};

std::expected<void, int> write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

template <typename Buffer>
std::expected<Buffer, int> read_whole(const std::filesystem::path& file, size_t max_bytes) {
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (f.fd < 0) return std::unexpected(errno);
  struct stat st{};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > max_bytes) return std::unexpected(EFBIG);
  Buffer out;
  out.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
  size_t used = 0;
  for (;;) {
    if (used == out.size()) {  // the file grew while being read
      if (used > max_bytes) return std::unexpected(EFBIG);
      out.resize(std::min(out.size() + 65536, max_bytes + 1));
    }
    ssize_t n = ::read(f.fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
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
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (f.fd < 0) return std::unexpected(errno);
  if (auto r = write_all(f.fd, bytes.data(), bytes.size()); !r) return r;
  int fd = std::exchange(f.fd, -1);
  if (::close(fd) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> write_file_atomic(const std::filesystem::path& link_or_file, std::string_view bytes) {
  // Through links (a settings file kept among dotfiles): the target is what
  // gets replaced, beside itself, so the link keeps pointing at it.
  std::filesystem::path file = link_or_file;
  std::error_code ec;
  if (std::filesystem::is_symlink(link_or_file, ec)) {
    file = std::filesystem::weakly_canonical(link_or_file, ec);
    if (ec) return std::unexpected(ec.value());
  }
  struct stat old{};
  const bool had_file = ::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  auto temp = file;
  temp += ".tmp-" + std::to_string(::getpid());
  {
    Fd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (f.fd < 0) return std::unexpected(errno);
    auto r = write_all(f.fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (r && had_file) (void)::fchmod(f.fd, old.st_mode & 0777);  // the replaced file's permissions
    if (r && ::fsync(f.fd) != 0) r = std::unexpected(errno);
    if (!r) {
      ::unlink(temp.c_str());
      return r;
    }
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return std::unexpected(e);
  }
  return {};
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
