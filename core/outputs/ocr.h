// Text recognition of an image: the two models from the resource folder, the
// engine's steps in order, the recognised text trimmed and copied.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/app.h"

namespace ostrel {

inline constexpr const char* kDetectionModelName = "text-detection.onnx";
inline constexpr const char* kRecognitionModelName = "text-recognition.onnx";

// <resources>/resources/<name> when that file exists, else <fallback>/<name>
// (not checked). fallback is the source tree's folder fixed at build time.
std::filesystem::path ocr_model_path(const std::optional<std::filesystem::path>& resources,
                                     const std::filesystem::path& fallback, const std::string& name);

// The folder the build writes the models to.
std::filesystem::path ocr_fallback_folder();

// Both models and the engine are loaded for the call and kept a few seconds
// for the next one from the same files. The clipboard gets the text only
// when it is not empty and nothing failed.
std::expected<std::string, std::string> ocr_region(const App& app, std::string_view png_b64);
std::expected<std::string, std::string> ocr_region(const App& app, std::string_view png_b64,
                                                   const std::filesystem::path& fallback);

}  // namespace ostrel
