// The history folder: every finished capture as a PNG file, no index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/app/app.h"

namespace ostrel {

// "ostrel-<ms>.png"
std::string history_file_name(uint64_t ms);
// Loads the settings, creates the folder with its parents and returns it, or
// "papka yaratish (<folder>): <OS error>".
std::expected<std::filesystem::path, std::string> ensure_history_folder(const App& app);
// Deletes PNG files older than the retention setting; returns the count.
uint32_t apply_retention(const App& app);
// {data_url, width, height} of an image file of any readable format. A file
// far larger than its pixel size can need is refused, before it is read
// whole where its head tells the size. Reads and decodes: not for the main
// thread.
std::expected<Json, std::string> load_image_data(const std::filesystem::path& file);
void emit_history_changed(const App& app);

std::expected<std::string, std::string> save_to_history(const App& app, std::string_view png_b64);
Json list_history(const App& app);
Status delete_history_item(const App& app, const std::string& path);

// True when the extension after the last dot is "png" in any ASCII case.
bool is_png_entry(const std::filesystem::path& name);
// Component-wise containment, refusing any ".." component in `path`.
bool is_inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace ostrel
