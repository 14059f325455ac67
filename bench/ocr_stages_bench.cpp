// Where an OCR call spends its time, stage by stage, on the real models:
// loading each model, building the engine, preparing the input, detection
// alone (an image without text has no lines to read) and detection plus
// recognition, at a dialog's size and at full HD. CPU is the process's, all
// threads together; on a shared machine it is steadier than the wall time.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "core/image/image.h"
#include "core/outputs/ocr.h"
#include "core/ocr/engine.h"
#include "tests/fixtures/screen.h"

namespace ostrel {
namespace {

std::filesystem::path model(const char* name) { return ocr_fallback_folder() / name; }

OcrSource source_of(const RgbaImage& img) {
  std::vector<uint8_t> rgb(size_t(img.width) * img.height * 3);
  for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
    rgb[j] = img.pixels[i];
    rgb[j + 1] = img.pixels[i + 1];
    rgb[j + 2] = img.pixels[i + 2];
  }
  return *make_source(std::move(rgb), img.width, img.height);
}

OcrSource blank(uint32_t width, uint32_t height) {
  return *make_source(std::vector<uint8_t>(size_t(width) * height * 3, 240), width, height);
}

OcrEngine engine() {
  return *create_engine(*load_detection_model(model(kDetectionModelName)),
                        *load_recognition_model(model(kRecognitionModelName)));
}

void BM_OcrLoadDetection(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(load_detection_model(model(kDetectionModelName)));
}

void BM_OcrLoadRecognition(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(load_recognition_model(model(kRecognitionModelName)));
}

void BM_OcrCreateEngine(benchmark::State& state) {
  auto det = *load_detection_model(model(kDetectionModelName));
  for (auto _ : state) {
    state.PauseTiming();
    auto rec = *load_recognition_model(model(kRecognitionModelName));  // the check below runs it once
    state.ResumeTiming();
    benchmark::DoNotOptimize(create_engine(det, rec));
  }
}

void BM_OcrPrepareFullHd(benchmark::State& state) {
  const OcrEngine e = engine();
  const OcrSource src = source_of(sample_screen(1920, 1080));
  for (auto _ : state) benchmark::DoNotOptimize(prepare_input(e, src));
}

// range(0) × range(1) pixels; range(2) 1 for the synthetic desktop, 0 for a
// blank image (detection alone).
void BM_OcrGetText(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  const OcrEngine e = engine();
  const OcrInput input = *prepare_input(e, state.range(2) ? source_of(sample_screen(w, h)) : blank(w, h));
  size_t lines = 0;
  for (auto _ : state) {
    auto text = get_text(e, input);
    lines = text ? size_t(std::count(text->begin(), text->end(), '\n')) + !text->empty() : 0;
  }
  state.counters["lines"] = double(lines);
}

BENCHMARK(BM_OcrLoadDetection)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_OcrLoadRecognition)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_OcrCreateEngine)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_OcrPrepareFullHd)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_OcrGetText)
    ->ArgNames({"w", "h", "text"})
    ->Args({600, 300, 0})
    ->Args({600, 300, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace ostrel
