#include "core/outputs/ocr.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/common/base64.h"
#include "core/image/codec.h"
#include "core/common/text.h"
#include "core/desktop/system.h"
#include "core/outputs/export.h"
#include "core/ocr/engine.h"

namespace fs = std::filesystem;

namespace ostrel {

fs::path ocr_model_path(const std::optional<fs::path>& resources, const fs::path& fallback, const std::string& name) {
  if (resources) {
    fs::path p = *resources / "resources" / name;
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
  }
  return fallback / name;
}

fs::path ocr_fallback_folder() { return fs::path(OSTREL_OCR_FALLBACK_DIR); }

std::expected<std::string, std::string> ocr_region(const App& app, std::string_view png_b64) {
  return ocr_region(app, png_b64, ocr_fallback_folder());
}

namespace {

// The models of the last call stay loaded a few seconds for the next one:
// loading them is about a third of a dialog's call. A call takes them (a
// net runs on one thread at a time) and puts them back; a thread of their
// own lets them go kWarmFor after the last call. They live in the program's
// state, so a call still running as the program ends keeps them alive.
constexpr auto kWarmFor = std::chrono::seconds(3);

struct WarmModels {
  std::mutex mutex;
  std::condition_variable_any changed;
  OcrEngine engine;                 // none loaded: null nets; the rest under mutex too
  fs::path detection, recognition;  // the files it was loaded from
  std::chrono::steady_clock::time_point until;
  std::jthread releaser{[this](std::stop_token stop) { release_when_idle(stop); }};

  void release_when_idle(std::stop_token stop) {
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      if (!engine.detection) {
        changed.wait(lock, stop, [&] { return bool(engine.detection); });
      } else if (std::chrono::steady_clock::now() < until) {
        changed.wait_until(lock, stop, until, [] { return false; });
      } else {
        OcrEngine idle = std::exchange(engine, {});
        lock.unlock();
        idle = {};
        release_free_memory();
        lock.lock();
      }
    }
  }

  std::optional<OcrEngine> take(const fs::path& det, const fs::path& rec) {
    std::lock_guard lock(mutex);
    if (!engine.detection || det != detection || rec != recognition) return std::nullopt;
    return std::exchange(engine, {});
  }

  void put_back(OcrEngine e, const fs::path& det, const fs::path& rec) {
    OcrEngine older;  // another call's, freed outside the lock
    {
      std::lock_guard lock(mutex);
      older = std::exchange(engine, std::move(e));
      detection = det, recognition = rec;
      until = std::chrono::steady_clock::now() + kWarmFor;
    }
    changed.notify_all();
  }
};

WarmModels& warm_models(const App& app) {
  AppState& state = *app.state;
  std::call_once(state.ocr_models_made, [&] { state.ocr_models = std::make_shared<WarmModels>(); });
  return *static_cast<WarmModels*>(state.ocr_models.get());
}

std::expected<std::string, std::string> read_text(const App& app, std::string_view png_b64, const fs::path& fallback) {
  auto bytes = base64_decode(png_b64);
  if (!bytes) return std::unexpected(bytes.error());
  const auto& resources = app.folders().resources;
  const fs::path det_path = ocr_model_path(resources, fallback, kDetectionModelName);
  const fs::path rec_path = ocr_model_path(resources, fallback, kRecognitionModelName);

  std::optional<std::expected<RgbaImage, std::string>> image;
  std::optional<OcrEngine> engine = warm_models(app).take(det_path, rec_path);
  if (engine) {
    image = decode_image(*bytes);
  } else {
    // The two models load side by side, and the image decodes after the
    // smaller one while the larger still loads; failures still count in the
    // order of the steps.
    auto pending_det = std::async(std::launch::async, [&] {
      auto det = load_detection_model(det_path);
      if (det) image = decode_image(*bytes);
      return det;
    });
    auto rec = load_recognition_model(rec_path);
    auto det = pending_det.get();
    if (!det) return std::unexpected("detection model (" + path_text(det_path) + "): " + det.error());
    if (!rec) return std::unexpected("recognition model (" + path_text(rec_path) + "): " + rec.error());
    auto made = create_engine(*det, *rec);
    if (!made) return std::unexpected("ocr engine: " + made.error());
    engine = std::move(*made);
  }
  // Back for the next call, unless a net failed halfway.
  struct PutBack {
    WarmModels& warm;
    std::optional<OcrEngine>& engine;
    const fs::path &det, &rec;
    bool keep = true;
    ~PutBack() {
      if (keep) warm.put_back(std::move(*engine), det, rec);
    }
  } put_back{warm_models(app), engine, det_path, rec_path};

  if (!*image) return std::unexpected("rasm o'qish: " + image->error());
  const std::vector<uint8_t>& rgba = (*image)->pixels;
  std::vector<uint8_t> rgb(size_t((*image)->width) * (*image)->height * 3);
  for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  const uint32_t width = (*image)->width, height = (*image)->height;
  (*image)->pixels = {};
  auto source = make_source(std::move(rgb), width, height);
  if (!source) return std::unexpected("ocr input: " + source.error());
  auto input = prepare_input(*engine, *source);
  if (!input) return std::unexpected("ocr prepare: " + input.error());
  auto text = get_text(*engine, *input);
  put_back.keep = bool(text);
  if (!text) return std::unexpected("ocr get_text: " + text.error());

  std::string trimmed(trim(*text));
  if (!trimmed.empty()) (void)copy_text(app, trimmed);
  return trimmed;
}

}  // namespace

std::expected<std::string, std::string> ocr_region(const App& app, std::string_view png_b64, const fs::path& fallback) {
  auto text = read_text(app, png_b64, fallback);
  // The feature maps (a few hundred megabytes) are freed by now; the
  // allocator would keep them in its arenas.
  release_free_memory();
  return text;
}

}  // namespace ostrel
