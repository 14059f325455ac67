#include "core/image/codec.h"

#include "core/common/memory.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>


namespace ostrel {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool is_png(std::span<const uint8_t> b) {
  return b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0;
}

bool is_jpeg(std::span<const uint8_t> b) {
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::expected<size_t, std::string> checked_rgba_size(uint32_t width, uint32_t height) {
  const uint64_t need = uint64_t(width) * height * 4;
  if (need > kDecodeMemoryLimit)
    return std::unexpected("image too large: " + std::to_string(width) + "x" +
                           std::to_string(height) + " needs " + std::to_string(need) +
                           " bytes (limit " + std::to_string(kDecodeMemoryLimit) + ")");
  return static_cast<size_t>(need);
}

// libpng's simplified API does every colour conversion and keeps its longjmp
// to itself.
std::expected<RgbaImage, std::string> decode_png(std::span<const uint8_t> bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  struct Free {
    png_image* p;
    ~Free() { png_image_free(p); }
  } free_png{&png};

  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    return std::unexpected(std::string("corrupt PNG: ") + png.message);
  const auto size = checked_rgba_size(png.width, png.height);
  if (!size) return std::unexpected(size.error());

  png.format = PNG_FORMAT_RGBA;
  // A 16-bit file without gamma data is taken as sRGB like any other, not as
  // linear light (which would brighten it on the way down to 8 bits).
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  RgbaImage image{png.width, png.height, pixel_buffer(*size)};
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
    return std::unexpected(std::string("corrupt PNG: ") + png.message);
  return image;
}

// libjpeg reports fatal errors through error_exit, which must not return:
// it longjmps back to the setjmp in the step that called into libjpeg.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  cinfo->err->format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings about odd but readable data are ignored; running out of data is
// not, since libjpeg would otherwise pad the picture with grey.
void jpeg_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpeg_fail(cinfo);
}

struct JpegJob {
  jpeg_decompress_struct cinfo;
  JpegError err;
};

// The two steps that call libjpeg hold only trivially destructible locals, so
// a longjmp out of them skips no destructor. The caller owns every C++ object.
bool jpeg_read_head(JpegJob& job, const uint8_t* data, size_t size) {
  job.cinfo.err = jpeg_std_error(&job.err.mgr);
  job.err.mgr.error_exit = jpeg_fail;
  job.err.mgr.emit_message = jpeg_message;
  if (setjmp(job.err.jump)) return false;
  jpeg_create_decompress(&job.cinfo);
  // Bounds libjpeg's own buffers (progressive images keep every coefficient).
  job.cinfo.mem->max_memory_to_use = static_cast<long>(kDecodeMemoryLimit);
  jpeg_mem_src(&job.cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&job.cinfo, TRUE);
  return true;
}

bool jpeg_read_pixels(JpegJob& job, uint8_t* out) {
  if (setjmp(job.err.jump)) return false;
  job.cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&job.cinfo);
  const size_t stride = size_t(job.cinfo.output_width) * 4;
  while (job.cinfo.output_scanline < job.cinfo.output_height) {
    JSAMPROW row = out + job.cinfo.output_scanline * stride;
    if (jpeg_read_scanlines(&job.cinfo, &row, 1) != 1) {
      std::snprintf(job.err.message, sizeof job.err.message, "image data ends early");
      return false;
    }
  }
  jpeg_finish_decompress(&job.cinfo);
  return true;
}

std::expected<RgbaImage, std::string> decode_jpeg(std::span<const uint8_t> bytes) {
  JpegJob job{};
  struct Destroy {
    jpeg_decompress_struct* c;
    ~Destroy() { jpeg_destroy_decompress(c); }  // safe on a zeroed struct
  } destroy{&job.cinfo};

  if (!jpeg_read_head(job, bytes.data(), bytes.size()))
    return std::unexpected(std::string("corrupt JPEG: ") + job.err.message);
  if (job.cinfo.jpeg_color_space == JCS_CMYK || job.cinfo.jpeg_color_space == JCS_YCCK)
    return std::unexpected(std::string("unsupported JPEG: CMYK colour is not supported"));
  const auto size = checked_rgba_size(job.cinfo.image_width, job.cinfo.image_height);
  if (!size) return std::unexpected(size.error());

  RgbaImage image{job.cinfo.image_width, job.cinfo.image_height, pixel_buffer(*size)};
  if (!jpeg_read_pixels(job, image.pixels.data()))
    return std::unexpected(std::string("corrupt JPEG: ") + job.err.message);
  return image;
}

void put16(uint8_t*& p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p += 2;
}

void put32(uint8_t*& p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
  p += 4;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_image(std::span<const uint8_t> bytes) {
  if (is_png(bytes)) return decode_png(bytes);
  if (is_jpeg(bytes)) return decode_jpeg(bytes);
  return std::unexpected(std::string("unsupported image format"));
}

std::expected<ImageSize, std::string> png_header_size(std::span<const uint8_t> head) {
  // Signature, then the IHDR chunk: length 13, type, width, height.
  if (head.size() < 24) return std::unexpected(std::string("truncated PNG header"));
  if (std::memcmp(head.data(), kPngSignature, 8) != 0) return std::unexpected(std::string("not a PNG file"));
  if (be32(head.data() + 8) != 13 || std::memcmp(head.data() + 12, "IHDR", 4) != 0)
    return std::unexpected(std::string("corrupt PNG: the first chunk is not IHDR"));
  const uint32_t width = be32(head.data() + 16), height = be32(head.data() + 20);
  if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
    return std::unexpected(std::string("corrupt PNG: invalid image size in IHDR"));
  return ImageSize{width, height};
}

std::expected<ImageSize, std::string> image_header_size(std::span<const uint8_t> head) {
  if (is_png(head)) return png_header_size(head);
  if (!is_jpeg(head)) return std::unexpected(std::string("unsupported image format"));
  // Segments up to the frame header (SOFn: length, precision, height, width).
  auto be16 = [&](size_t at) { return uint32_t(head[at]) << 8 | head[at + 1]; };
  for (size_t at = 2; at + 4 <= head.size();) {
    if (head[at] != 0xFF) break;
    const uint8_t marker = head[at + 1];
    if (marker == 0xD9) break;  // the end of the image, before any frame
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
      at += 2;
      continue;
    }
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > head.size()) break;
      const uint32_t height = be16(at + 5), width = be16(at + 7);
      if (width == 0 || height == 0) break;
      return ImageSize{width, height};
    }
    at += 2 + be16(at + 2);
  }
  return std::unexpected(std::string("JPEG: no frame header in the first bytes"));
}

uint64_t most_file_bytes(ImageSize size) {
  return 2 * (uint64_t(size.width) * size.height * 8 + size.height) + (uint64_t(16) << 20);
}

RgbaImage crop(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  // Clamped again so a caller's slip cannot read past the pixels.
  x = std::min(x, image.width);
  y = std::min(y, image.height);
  width = std::min(width, image.width - x);
  height = std::min(height, image.height - y);
  RgbaImage out{width, height, pixel_buffer(size_t(width) * height * 4)};
  const size_t src_stride = size_t(image.width) * 4, row = size_t(width) * 4;
  for (uint32_t r = 0; r < height; ++r)
    std::memcpy(out.pixels.data() + r * row,
                image.pixels.data() + (y + r) * src_stride + size_t(x) * 4, row);
  return out;
}

std::vector<uint8_t> encode_bmp_v5(const RgbaImage& image) {
  constexpr uint32_t kFileHeader = 14, kV5Header = 124;
  const size_t row = size_t(image.width) * 4;
  const size_t pixel_bytes = row * image.height;
  std::vector<uint8_t> out(kFileHeader + kV5Header + pixel_bytes);
  uint8_t* p = out.data();

  // BITMAPFILEHEADER
  *p++ = 'B';
  *p++ = 'M';
  put32(p, static_cast<uint32_t>(out.size()));
  put32(p, 0);  // reserved
  put32(p, kFileHeader + kV5Header);
  // BITMAPV5HEADER; a positive height means rows bottom-up.
  put32(p, kV5Header);
  put32(p, image.width);
  put32(p, image.height);
  put16(p, 1);   // planes
  put16(p, 32);  // bits per pixel
  put32(p, 3);   // BI_BITFIELDS
  put32(p, static_cast<uint32_t>(pixel_bytes));
  put32(p, 2835);  // 72 dpi, in pixels per metre
  put32(p, 2835);
  put32(p, 0);  // colours used
  put32(p, 0);  // colours important
  put32(p, 0x00FF0000);  // red mask
  put32(p, 0x0000FF00);  // green
  put32(p, 0x000000FF);  // blue
  put32(p, 0xFF000000);  // alpha
  put32(p, 0x73524742);  // LCS_sRGB, 'sRGB'
  p += 36 + 12;          // endpoints and gamma, unused for sRGB
  put32(p, 4);           // LCS_GM_IMAGES
  p += 12;               // profile data, profile size, reserved

  const uint8_t* src = image.pixels.data();
  for (uint32_t y = image.height; y-- > 0;) {
    const uint8_t* s = src + y * row;
    for (uint32_t x = 0; x < image.width; ++x, s += 4, p += 4) {
      p[0] = s[2];
      p[1] = s[1];
      p[2] = s[0];
      p[3] = s[3];
    }
  }
  return out;
}

}  // namespace ostrel
