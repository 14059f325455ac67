// Whole-file reads and writes. Errors carry errno so callers can pick their
// own user-facing text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrel {

// Large enough for the frame of an 8K monitor as PNG; a file beyond it is
// refused rather than read into memory.
inline constexpr size_t kMaxReadBytes = size_t(256) << 20;
// settings.json, last_region.json and the like are a few hundred bytes.
inline constexpr size_t kMaxConfigBytes = size_t(1) << 20;

// Every read of a whole file goes through these. The file is opened without
// blocking and must be a regular file (a folder gives EISDIR, a FIFO or a
// device EINVAL), no larger than max_bytes (else EFBIG), so a FIFO or a link
// to /dev/zero fails at once instead of stalling or filling memory.
std::expected<std::vector<uint8_t>, int> read_file(const std::filesystem::path& file,
                                                   size_t max_bytes = kMaxReadBytes);
std::expected<std::string, int> read_text_file(const std::filesystem::path& file,
                                               size_t max_bytes = kMaxReadBytes);

// Creates or truncates the file and writes the bytes.
std::expected<void, int> write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes);
// Writes a sibling temporary file (created exclusively, never through a
// link), flushes it and renames it over the target, so a reader sees the old
// file or the new one, never a part. A symbolic link is written through: its
// target is replaced and the link stays.
std::expected<void, int> write_file_atomic(const std::filesystem::path& file, std::string_view bytes);
// A copy of the regular file from, of any size, put in place of to as above,
// except that a link at to is replaced, not written through.
std::expected<void, int> copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to);

// create_directories, with the errno of the failure.
std::expected<void, int> create_folders(const std::filesystem::path& folder);

// Whole milliseconds since 1970-01-01 UTC; 0 for a clock before 1970.
uint64_t now_ms();

}  // namespace ostrel
