// encode_png on a synthetic 4K desktop (text, panels, gradients, a photo):
// wall time with both cores, and the size next to libpng's at zlib's
// default level on the same pixels.
#include <benchmark/benchmark.h>

#include <csetjmp>

#include <png.h>

#include "core/image/codec.h"
#include "tests/fixtures/screen.h"

namespace ostrel {


namespace {

const RgbaImage& screen() {
  static const RgbaImage img = sample_screen(3840, 2160);
  return img;
}

void append(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

bool write_libpng(png_structp png, png_infop info, const RgbaImage& img) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // the opaque alpha is dropped, as ours does
  for (uint32_t y = 0; y < img.height; ++y)
    png_write_row(png, const_cast<uint8_t*>(img.pixels.data()) + size_t(y) * img.width * 4);
  png_write_end(png, info);
  return true;
}

// libpng with zlib level 6 and its default filter choice.
size_t libpng_level6_size(const RgbaImage& img) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append, nullptr);
  const bool ok = write_libpng(png, info, img);
  png_destroy_write_struct(&png, &info);
  return ok ? out.size() : 0;
}

void BM_PngEncodeScreen4K(benchmark::State& state) {
  const RgbaImage& img = screen();
  size_t size = 0;
  for (auto _ : state) {
    auto png = encode_png(img);
    if (!png) {
      state.SkipWithError(png.error().c_str());
      return;
    }
    size = png->size();
  }
  static const size_t libpng6 = libpng_level6_size(img);
  state.counters["png_bytes"] = double(size);
  state.counters["libpng6_bytes"] = double(libpng6);
  state.counters["size_vs_libpng6"] = double(size) / double(libpng6);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.pixels.size()));
}
BENCHMARK(BM_PngEncodeScreen4K)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
