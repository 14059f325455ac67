// encode_png, apart from the decoders so the compressor can change alone.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <png.h>

#include "core/common/image_codec.h"

namespace ostrel {
namespace {

struct PngSink {
  std::vector<uint8_t>* out;
  bool out_of_memory = false;
};

void png_write_bytes(png_structp png, png_bytep data, size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->insert(sink->out->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
  }
  // Raised outside the handler: png_error longjmps, which must not leave a
  // live exception behind.
  if (sink->out_of_memory) png_error(png, "out of memory");
}

void png_flush_nothing(png_structp) {}

void png_store_error(png_structp png, png_const_charp message) {
  auto* text = static_cast<char*>(png_get_error_ptr(png));
  std::snprintf(text, 256, "%s", message);
  png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// Holds only trivially destructible locals, so libpng's longjmp skips no
// destructor; the caller owns the output buffer and frees the structs.
bool png_write_all(png_structp png, png_infop info, const RgbaImage& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 with the SUB filter: screen content is mostly flat runs, which
  // this compresses almost as well as the defaults at a fraction of the time.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_buffer_size(png, 256 * 1024);  // fewer, larger IDAT chunks
  png_write_info(png, info);
  const size_t stride = size_t(image.width) * 4;
  for (uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, image.pixels.data() + y * stride);
  png_write_end(png, info);
  return true;
}

}  // namespace

std::expected<std::vector<uint8_t>, std::string> encode_png(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0)
    return std::unexpected(std::string("cannot encode an empty image as PNG"));
  if (image.pixels.size() != size_t(image.width) * image.height * 4)
    return std::unexpected(std::string("cannot encode PNG: pixel buffer does not match the size"));

  char message[256] = "unknown error";
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, png_store_error,
                                            png_ignore_warning);
  if (!png) return std::unexpected(std::string("cannot encode PNG: out of memory"));
  png_infop info = png_create_info_struct(png);
  struct Destroy {
    png_structp* png;
    png_infop* info;
    ~Destroy() { png_destroy_write_struct(png, info); }
  } destroy{&png, &info};
  if (!info) return std::unexpected(std::string("cannot encode PNG: out of memory"));

  std::vector<uint8_t> out;
  // Screen content usually packs to well under a quarter of its raw size.
  out.reserve(image.pixels.size() / 4 + 1024);
  PngSink sink{&out};
  png_set_write_fn(png, &sink, png_write_bytes, png_flush_nothing);
  if (!png_write_all(png, info, image))
    return std::unexpected(std::string("cannot encode PNG: ") + message);
  return out;
}

}  // namespace ostrel
