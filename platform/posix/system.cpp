// The core's system functions on POSIX (Linux): plain file descriptors.
#include "core/desktop/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#if defined(__linux__) && defined(__x86_64__)
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace ostrel {
namespace {

int fd_of(intptr_t handle) { return static_cast<int>(handle); }

// Converts a stat result for both path and descriptor lookups. A negative size becomes 0, and a
// modification time before 1970 leaves modified_ms at its default, since the field is unsigned.
// For example, 2 s and 345,678,901 ns give 2000 + 345 = 2345 ms.
FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.kind = S_ISREG(st.st_mode) ? FileKind::regular : S_ISDIR(st.st_mode) ? FileKind::folder : FileKind::other;
  info.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  info.permissions = static_cast<uint32_t>(st.st_mode & 07777);
  if (st.st_mtim.tv_sec >= 0) {
    info.modified_ms =
        static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  }
  return info;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  // Without this test, assigning a File to itself would close the descriptor it is meant to keep.
  if (this != &other) {
    (void)close();
    // Leaves -1 in the source, so its destructor closes nothing and the descriptor has one owner.
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() {
  // A close error is lost here; a writer that needs to know of it calls close() first.
  if (handle_ >= 0) ::close(fd_of(handle_));
}

std::expected<FileInfo, int> File::info() const {
  struct stat st {};
  if (::fstat(fd_of(handle_), &st) != 0) return std::unexpected(errno);
  return info_of(st);
}

// May return fewer bytes than asked, and 0 at the end of the file. Only a read interrupted by a
// signal is tried again.
std::expected<size_t, int> File::read(void* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_of(handle_), data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// Reads at the given offset without moving the file position that read() advances.
std::expected<size_t, int> File::read_at(void* data, size_t size, uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd_of(handle_), data, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// Repeats write() until all bytes are taken, since one call may accept only part. If 10 bytes are
// given and the first call takes 4, the next starts at byte 4 with 6 left. After an error, part of
// the data may already be in the file.
std::expected<void, int> File::write_all(std::span<const uint8_t> bytes) {
  const uint8_t* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::write(fd_of(handle_), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // No progress without an errno is reported as EIO, as retrying could loop forever.
    if (n == 0) return std::unexpected(EIO);
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

std::expected<void, int> File::set_permissions(uint32_t permissions) {
  if (::fchmod(fd_of(handle_), static_cast<mode_t>(permissions)) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> File::sync() {
  if (::fsync(fd_of(handle_)) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> File::close() {
  if (handle_ < 0) return {};
  // The handle is cleared before the result is known, so a failed close is not repeated on a
  // number the system may have given to another file. A second call succeeds without doing
  // anything.
  if (::close(fd_of(std::exchange(handle_, -1))) != 0) return std::unexpected(errno);
  return {};
}

std::expected<File, int> open_file(const std::filesystem::path& file, OpenMode mode, uint32_t permissions) {
  int flags = O_CLOEXEC;
  switch (mode) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    case OpenMode::read: flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY; break;
    case OpenMode::replace: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  // The permissions count only when the open creates the file, and the umask can clear some of
  // them.
  const int fd = ::open(file.c_str(), flags, static_cast<mode_t>(permissions));
  if (fd < 0) return std::unexpected(errno);
  return File(fd);
}

std::expected<std::pair<File, std::filesystem::path>, int> create_unique_file(const std::filesystem::path& folder,
                                                                              std::string_view prefix) {
  std::string pattern = (folder / prefix).native() + "XXXXXX";
  // mkostemp replaces the six X's in place, so pattern holds the real name afterwards. It creates
  // the file exclusively with mode 0600.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return std::pair{File(fd), std::filesystem::path(std::move(pattern))};
}

std::expected<FileInfo, int> file_info(const std::filesystem::path& file, bool follow_links) {
  struct stat st {};
  // With follow_links false, a symbolic link is described itself, so its kind is other.
  if ((follow_links ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st)) != 0) return std::unexpected(errno);
  return info_of(st);
}

std::expected<void, int> remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) return std::unexpected(errno);
  return {};
}

// Makes a created or renamed entry durable, which syncing the file alone does not ensure. Failures
// are ignored, so this is best effort.
void sync_folder(const std::filesystem::path& folder) {
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

// Each entry is opened relative to the folder, once: a listing of thousands
// of files is mostly these calls.
void list_folder(const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& keep,
                 size_t head_bytes,
                 const std::function<void(std::string_view name, const FileInfo& info,
                                          std::span<const uint8_t> head)>& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  std::string head(head_bytes, '\0');
  while (const dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    // Filtering by name comes first and saves rejected entries any open or stat. The entries "."
    // and ".." are offered to keep as well.
    if (!keep(name)) continue;
    struct stat st {};
    size_t head_size = 0;
    const int fd = head_bytes > 0 ? ::openat(dfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) : -1;
    if (fd >= 0) {
      const bool ok = ::fstat(fd, &st) == 0;
      // The head is passed on only when all head_bytes were read: with 16 asked, a 10-byte file is
      // visited with an empty head. All entries share the one buffer, so visit must copy what it
      // wants to keep.
      if (ok && S_ISREG(st.st_mode) && ::pread(fd, head.data(), head_bytes, 0) == ssize_t(head_bytes)) {
        head_size = head_bytes;
      }
      ::close(fd);
      if (!ok) continue;
    } else if (::fstatat(dfd, name, &st, 0) != 0) {
      continue;
    }
    visit(name, info_of(st), {reinterpret_cast<const uint8_t*>(head.data()), head_size});
  }
  ::closedir(dir);
}

uint32_t process_id() { return static_cast<uint32_t>(::getpid()); }

// Only a hint, so failure is ignored. The kernel requires begin to be page-aligned.
void advise_huge_pages(void* begin, size_t length) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  ::madvise(begin, length, MADV_HUGEPAGE);
#else
  (void)begin, (void)length;
#endif
}

void* allocate_aligned(size_t alignment, size_t size) { return std::aligned_alloc(alignment, size); }

void release_aligned(void* data) { std::free(data); }

bool enable_matrix_tiles() {
#if defined(__linux__) && defined(__x86_64__)
  constexpr long kRequestPermission = 0x1023;  // ARCH_REQ_XCOMP_PERM
  constexpr long kTileData = 18;               // XFEATURE_XTILEDATA
  // Linux keeps the large tile registers disabled until a process asks for them; using them
  // without this permission raises a signal. False means the kernel or processor does not offer
  // them.
  return ::syscall(SYS_arch_prctl, kRequestPermission, kTileData) == 0;
#else
  return false;
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void yield_processor_to_others() {
#if defined(__linux__)
  // On Linux a nice value is a thread's own.
  (void)::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
#endif
}

// Blocks from 1 MiB up get their own mapping, which free() hands straight back to the system. The
// environment variable carries the same threshold (1 << 20 = 1048576) to programs started from
// here, and a value already set is kept.
void return_large_blocks_when_freed() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc raising it to the size of the
  // largest block freed (up to 32 MiB), which let 4K frames into the arenas.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::setenv("MALLOC_MMAP_THRESHOLD_", "1048576", 0);
#endif
}

}  // namespace ostrel
