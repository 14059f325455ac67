// Base64 of a 30 MB payload (a 4K frame's PNG in a data URL is of that order)
// and PNG encode/decode of a 4K screen-like frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "tests/fixtures/screen.h"
#include "core/common/base64.h"
#include "core/image/codec.h"

namespace ostrel {
namespace {

constexpr size_t kPayload = 30u * 1000 * 1000;

const std::vector<uint8_t>& payload() {
  static const std::vector<uint8_t> bytes = [] {
    std::mt19937_64 rng(1);
    std::vector<uint8_t> v(kPayload);
    for (size_t i = 0; i + 8 <= v.size(); i += 8) {
      const uint64_t r = rng();
      std::memcpy(&v[i], &r, 8);
    }
    return v;
  }();
  return bytes;
}

void BM_Base64Encode(benchmark::State& state) {
  const auto& bytes = payload();
  for (auto _ : state) {
    std::string text = base64_encode(bytes);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = base64_encode(payload());
  for (auto _ : state) {
    auto bytes = base64_decode(text);
    if (!bytes) state.SkipWithError(bytes.error().c_str());
    benchmark::DoNotOptimize(bytes->data());
  }
  // Counted in payload bytes, as for encoding.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);

void BM_DecodePng4K(benchmark::State& state) {
  const std::vector<uint8_t> png = encode_png(sample_screen_4k()).value();
  for (auto _ : state) {
    auto img = decode_image(png);
    if (!img) state.SkipWithError(img.error().c_str());
    benchmark::DoNotOptimize(img->pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sample_screen_4k().pixels.size()));
}
BENCHMARK(BM_DecodePng4K)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel

