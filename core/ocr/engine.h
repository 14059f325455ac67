// The on-device OCR engine: PaddleOCR detection and recognition networks on
// OpenCV's DNN module. OpenCV stays behind this header and the ocr_* files.
// Each step fails with the engine's own description of the fault.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {

struct OcrNet;        // a loaded network (and, for recognition, its alphabet)
struct OcrPrepared;   // the detection input built from an image

struct OcrModel {
  std::shared_ptr<OcrNet> net;
};

struct OcrEngine {
  std::shared_ptr<OcrNet> detection, recognition;
};

struct OcrSource {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows top-down
};

struct OcrInput {
  std::shared_ptr<const OcrPrepared> prepared;
};

// The alphabet of a recognition model lives beside it: text-recognition.keys.
std::filesystem::path keys_path_of(const std::filesystem::path& recognition_model);

std::expected<OcrModel, std::string> load_detection_model(const std::filesystem::path& file);
std::expected<OcrModel, std::string> load_recognition_model(const std::filesystem::path& file);
std::expected<OcrEngine, std::string> create_engine(const OcrModel& detection, const OcrModel& recognition);
std::expected<OcrSource, std::string> make_source(std::vector<uint8_t> rgb, uint32_t width, uint32_t height);
std::expected<OcrInput, std::string> prepare_input(const OcrEngine& engine, const OcrSource& source);
// Lines in reading order, joined with "\n".
std::expected<std::string, std::string> get_text(const OcrEngine& engine, const OcrInput& input);

}  // namespace ostrel
