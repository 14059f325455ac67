#include "core/common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
std::expected<Buffer, int> read_whole(const std::filesystem::path& file) {
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(errno);
  struct stat st{};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  Buffer out;
  out.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
  size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() + 65536);  // file grew, or a pseudo-file
    ssize_t n = ::read(f.fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  out.resize(used);
  return out;
}

}  // namespace

std::expected<std::vector<uint8_t>, int> read_file(const std::filesystem::path& file) {
  return read_whole<std::vector<uint8_t>>(file);
}

std::expected<std::string, int> read_text_file(const std::filesystem::path& file) {
  return read_whole<std::string>(file);
}

std::expected<void, int> write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (f.fd < 0) return std::unexpected(errno);
  if (auto r = write_all(f.fd, bytes.data(), bytes.size()); !r) return r;
  int fd = std::exchange(f.fd, -1);
  if (::close(fd) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> write_file_atomic(const std::filesystem::path& file, std::string_view bytes) {
  auto temp = file;
  temp += ".tmp-" + std::to_string(::getpid());
  {
    Fd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (f.fd < 0) return std::unexpected(errno);
    auto r = write_all(f.fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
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
