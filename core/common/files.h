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

std::expected<std::vector<uint8_t>, int> read_file(const std::filesystem::path& file);
std::expected<std::string, int> read_text_file(const std::filesystem::path& file);

// Creates or truncates the file and writes the bytes.
std::expected<void, int> write_file(const std::filesystem::path& file, std::span<const uint8_t> bytes);
// Writes a sibling temporary file, flushes it and renames it over the target,
// so a reader sees the old file or the new one, never a part.
std::expected<void, int> write_file_atomic(const std::filesystem::path& file, std::string_view bytes);

// create_directories, with the errno of the failure.
std::expected<void, int> create_folders(const std::filesystem::path& folder);

// Whole milliseconds since 1970-01-01 UTC; 0 for a clock before 1970.
uint64_t now_ms();

}  // namespace ostrel
