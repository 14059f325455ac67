// What the core asks of the operating system beyond the standard library:
// file opens in the modes streams lack (non-blocking, exclusive, appending
// with set permissions), flushing to the disk, a folder's entries with their
// heads, the process id, huge pages and the allocator's free memory. One
// implementation per system in platform/ (platform/posix/ for Linux); errors
// are errno values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace ostrel {

enum class FileKind { regular, folder, other };

struct FileInfo {
  FileKind kind = FileKind::other;
  uint64_t size = 0;
  uint32_t permissions = 0;             // the mode's permission bits (07777)
  std::optional<uint64_t> modified_ms;  // nullopt: before 1970
};

enum class OpenMode {
  // Reading, without blocking and never as the controlling terminal, so a
  // FIFO or a device cannot stall the reader.
  read,
  // Writing from the start: created with the given permissions, or emptied.
  replace,
  // Writing at the end: created with the given permissions when absent.
  append,
};

// An open file, closed when it goes.
class File {
 public:
  File() = default;
  explicit File(intptr_t handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  std::expected<FileInfo, int> info() const;
  // One read of up to size bytes at the file's position; 0 at the end.
  std::expected<size_t, int> read(void* data, size_t size);
  // One read of up to size bytes at offset; the position stays.
  std::expected<size_t, int> read_at(void* data, size_t size, uint64_t offset);
  std::expected<void, int> write_all(std::span<const uint8_t> bytes);
  std::expected<void, int> write_all(std::string_view text) {
    return write_all({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  std::expected<void, int> set_permissions(uint32_t permissions);
  // Waits until the file's bytes are on the disk.
  std::expected<void, int> sync();
  // Closes now, with the error of the close itself (a late write failure).
  std::expected<void, int> close();

 private:
  intptr_t handle_ = -1;
};

std::expected<File, int> open_file(const std::filesystem::path& file, OpenMode mode,
                                   uint32_t permissions = 0644);
// A new file in folder named prefix and six characters unique to it,
// created exclusively for writing (0600).
std::expected<std::pair<File, std::filesystem::path>, int> create_unique_file(
    const std::filesystem::path& folder, std::string_view prefix);

// Links are followed, unless follow_links is false (the link itself).
std::expected<FileInfo, int> file_info(const std::filesystem::path& file, bool follow_links = true);
// Removes a file or link, never a folder.
std::expected<void, int> remove_file(const std::filesystem::path& file);
// Best effort: a rename into the folder is on the disk when this returns.
void sync_folder(const std::filesystem::path& folder);

// The entries of folder named so that keep(name) holds, in listing order,
// each with its details; an entry that cannot be read is skipped, a folder
// that cannot be listed gives none. With head_bytes, each entry is opened
// once (without blocking) and head holds its first head_bytes when it is a
// regular file that long, else is empty.
void list_folder(const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& keep,
                 size_t head_bytes,
                 const std::function<void(std::string_view name, const FileInfo& info,
                                          std::span<const uint8_t> head)>& visit);

uint32_t process_id();

// A hint that the memory's whole huge pages be backed by huge pages.
void advise_huge_pages(void* begin, size_t length);
// size bytes aligned to alignment (a power of two, size a multiple of it);
// released with release_aligned.
void* allocate_aligned(size_t alignment, size_t size);
void release_aligned(void* data);
// Lets this process use the processor's matrix tiles (Intel AMX), which
// Linux hands out on request only; false where they cannot be had.
bool enable_matrix_tiles();
// Hands what the allocator keeps free back to the system: a capture cycle or
// an OCR frees hundreds of megabytes at once, which it would otherwise hold.
void release_free_memory();
// From now on blocks of a megabyte and more are mapped on their own and
// unmapped when freed, here and in the processes started later (the web
// processes): a frame-sized block freed into the allocator's arenas stayed
// resident between captures. Called first thing, before any thread starts.
void return_large_blocks_when_freed();
// Gives the calling thread (and the threads it starts later) a smaller share
// of the processor while others want it: for work nobody waits on yet.
// For good: a thread cannot take its share back.
void yield_processor_to_others();

}  // namespace ostrel
