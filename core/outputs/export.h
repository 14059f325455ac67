// The export folder and the clipboard: outputs that leave the history alone.
#pragma once

#include <filesystem>
#include <string>

#include "core/app/app.h"

namespace ostrel {

// The Uzbek sentence for a failure to use the export folder.
std::string export_folder_error(const std::string& folder, int errnum);
// stem.png, stem-1.png … stem-9999.png, then stem-<pid>.png unchecked.
std::filesystem::path pick_export_path(const std::filesystem::path& folder, const std::string& stem);

std::expected<std::string, std::string> save_png_to_export_dir(const App& app, std::string_view png_b64);
Status copy_png(const App& app, std::string_view png_b64);

// Shared with the capture code, OCR and upload.
Status copy_image(const App& app, const RgbaImage& image);
Status copy_text(const App& app, const std::string& text);

}  // namespace ostrel
