// encode_png, apart from the decoders so the compressor can change alone.
// Written here: the container, the row filters and the zlib wrapper.
// libdeflate compresses horizontal strips on two threads (it is several
// times faster than zlib at a smaller size), and png_encode_deflate.cpp joins
// the strips' streams into the one stream a PNG holds.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <libdeflate.h>

#include "core/image/deflate.h"
#include "core/image/codec.h"

namespace ostrel {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// libdeflate's level 2 measured fastest on screen content (level 1 was
// slower) at about 1.07x the size of zlib's level 6.
constexpr int kLevel = 2;
// Below this many pixel bytes a second thread costs more than it saves.
constexpr size_t kParallelMinBytes = 256 * 1024;
// Raw bytes per strip: enough strips to share out evenly, each still long
// next to deflate's 32 KiB window (losing the window at a strip's start
// costs under 0.1%).
constexpr size_t kStripBytes = size_t(1) << 20;
// Decoders stream IDAT, but some cap one chunk's size; 1 MiB is far below.
constexpr size_t kIdatMax = size_t(1) << 20;

enum Filter : uint8_t { kSub = 1, kUp = 2 };

using V16 = uint8_t __attribute__((vector_size(16)));
using U16 = uint16_t __attribute__((vector_size(16)));

template <typename V>
V load(const uint8_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
void store(uint8_t* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// Each writes out[i] = cur[i] - predictor for n bytes; bpp is the bytes per
// pixel.
void filter_sub(const uint8_t* cur, uint8_t* out, size_t n, size_t bpp) {
  size_t i = 0;
  for (; i < bpp && i < n; ++i) out[i] = cur[i];
  for (; i + 16 <= n; i += 16) store(out + i, load<V16>(cur + i) - load<V16>(cur + i - bpp));
  for (; i < n; ++i) out[i] = uint8_t(cur[i] - cur[i - bpp]);
}

void filter_up(const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) store(out + i, load<V16>(cur + i) - load<V16>(prev + i));
  for (; i < n; ++i) out[i] = uint8_t(cur[i] - prev[i]);
}

// A byte's distance from zero as a signed value, per lane and widened.
U16 magnitudes(V16 v) {
  const V16 m = v < V16(-v) ? v : V16(-v);
  return __builtin_convertvector(__builtin_shufflevector(m, m, 0, 1, 2, 3, 4, 5, 6, 7), U16) +
         __builtin_convertvector(__builtin_shufflevector(m, m, 8, 9, 10, 11, 12, 13, 14, 15), U16);
}

// How well the Up and the Sub residuals of a row would compress, estimated
// the classic way (sum of magnitudes), in one pass writing neither.
std::pair<uint64_t, uint64_t> up_sub_costs(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp) {
  uint64_t up = 0, sub = 0;
  size_t i = 0;
  for (; i < bpp && i < n; ++i) {
    const uint8_t u = uint8_t(cur[i] - prev[i]);
    up += u < 128 ? u : 256 - u;
    sub += cur[i] < 128 ? cur[i] : 256 - cur[i];
  }
  while (i + 16 <= n) {
    U16 up_sum{}, sub_sum{};
    for (size_t end = std::min(n - 15, i + 128 * 16); i < end; i += 16) {
      const V16 c = load<V16>(cur + i);
      up_sum += magnitudes(c - load<V16>(prev + i));
      sub_sum += magnitudes(c - load<V16>(cur + i - bpp));
    }
    for (int k = 0; k < 8; ++k) up += up_sum[k], sub += sub_sum[k];
  }
  for (; i < n; ++i) {
    const uint8_t u = uint8_t(cur[i] - prev[i]), s = uint8_t(cur[i] - cur[i - bpp]);
    up += u < 128 ? u : 256 - u;
    sub += s < 128 ? s : 256 - s;
  }
  return {up, sub};
}

struct Layout {
  uint32_t width, height;
  size_t bpp;    // 3 or 4
  size_t bytes;  // filtered row: filter type byte and bpp * width
};

// Packs rows to RGB when the alpha is dropped, filters them into `out`.
class RowFilter {
 public:
  RowFilter(RgbaView image, const Layout& layout)
      : image_(image), layout_(layout), zero_(layout.bytes), cur_(layout.bytes), prev_(layout.bytes) {}

  void rows(uint32_t y0, uint32_t y1, uint8_t* out) {
    const size_t n = layout_.bytes - 1;
    const uint8_t* prev = y0 == 0 ? zero_.data() : row(y0 - 1, prev_.data());
    for (uint32_t y = y0; y < y1; ++y, out += layout_.bytes) {
      const uint8_t* cur = row(y, cur_.data());
      out[0] = filter(cur, prev, out + 1, n);
      if (layout_.bpp == 3) std::swap(cur_, prev_);
      prev = layout_.bpp == 3 ? prev_.data() : cur;
    }
  }

 private:
  const uint8_t* row(uint32_t y, uint8_t* buffer) const {
    const uint8_t* src = image_.pixels.data() + size_t(y) * image_.width * 4;
    if (layout_.bpp == 4) return src;
    // Four bytes per pixel, the fourth overwritten by the next pixel; the
    // filter byte's place leaves room for the last one's.
    for (uint32_t x = 0; x < image_.width; ++x) std::memcpy(buffer + 3 * x, src + 4 * x, 4);
    return buffer;
  }

  // Sub or Up per row: Sub suits horizontal gradients, Up text and vertical
  // structure. Adding None and Paeth to the choice gained 1% in size for
  // 15% more time; Paeth alone was 1% larger and 10% slower.
  uint8_t filter(const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n) const {
    const auto [up, sub] = up_sub_costs(cur, prev, n, layout_.bpp);
    if (up < sub) {
      filter_up(cur, prev, out, n);
      return kUp;
    }
    filter_sub(cur, out, n, layout_.bpp);
    return kSub;
  }

  RgbaView image_;
  Layout layout_;
  std::vector<uint8_t> zero_, cur_, prev_;  // zero_: above the first row
};

struct Strip {
  uint32_t y0, y1;
  std::vector<uint8_t> deflate;  // raw deflate; all but the last joinable
  uint32_t adler = 1;
  size_t raw_bytes = 0;
};

// The checksum of a followed by b (b being b_len bytes long).
uint32_t adler32_concat(uint32_t a, uint32_t b, size_t b_len) {
  constexpr uint64_t kMod = 65521;
  const uint64_t a_lo = a & 0xFFFF, a_hi = a >> 16, b_lo = b & 0xFFFF, b_hi = b >> 16;
  const uint64_t lo = (a_lo + b_lo + kMod - 1) % kMod;
  const uint64_t hi = (a_hi + b_hi + (b_len % kMod) * (a_lo + kMod - 1)) % kMod;
  return uint32_t(hi << 16 | lo);
}

bool fully_opaque(RgbaView image) {
  const uint8_t* p = image.pixels.data();
  const size_t n = image.pixels.size();
  // 16 pixels a step; every alpha byte 255 keeps bytes 3, 7, 11, 15 at 255.
  V16 all = ~V16{};
  auto alpha_kept = [&] { return (all[3] & all[7] & all[11] & all[15]) == 255; };
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    all &= load<V16>(p + i) & load<V16>(p + i + 16) & load<V16>(p + i + 32) & load<V16>(p + i + 48);
    if ((i & 0xFFFF) == 0 && !alpha_kept()) return false;
  }
  if (!alpha_kept()) return false;
  for (; i < n; i += 4)
    if (p[i + 3] != 255) return false;
  return true;
}

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Appends chunks to a buffer reserved for all of them.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::vector<uint8_t>& out) : out_(out) {}

  void chunk(const char type[4], const uint8_t* data, size_t size) {
    open(type);
    out_.insert(out_.end(), data, data + size);
    close();
  }
  // IDAT data, split into chunks of at most kIdatMax bytes.
  void idat(const uint8_t* data, size_t size) {
    while (size) {
      if (!open_) open("IDAT");
      const size_t take = std::min(size, kIdatMax - (out_.size() - start_ - 8));
      out_.insert(out_.end(), data, data + take);
      data += take, size -= take;
      if (out_.size() - start_ - 8 == kIdatMax) close();
    }
  }
  void close() {
    if (!open_) return;
    const size_t length = out_.size() - start_ - 8;
    put_be32(out_.data() + start_, uint32_t(length));
    uint8_t crc[4];
    put_be32(crc, libdeflate_crc32(0, out_.data() + start_ + 4, length + 4));
    out_.insert(out_.end(), crc, crc + 4);
    open_ = false;
  }
  static size_t overhead(size_t idat_bytes) { return 12 * (idat_bytes / kIdatMax + 1); }

 private:
  void open(const char type[4]) {
    close();
    start_ = out_.size();
    const uint8_t head[8] = {0, 0, 0, 0, uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
    out_.insert(out_.end(), head, head + 8);
    open_ = true;
  }

  std::vector<uint8_t>& out_;
  size_t start_ = 0;
  bool open_ = false;
};

// Strips of about kStripBytes, at least two when worth a second thread.
std::vector<Strip> plan_strips(const Layout& layout, bool parallel) {
  const uint32_t h = layout.height;
  uint32_t rows = h;
  if (parallel) {
    rows = uint32_t(std::clamp<size_t>(kStripBytes / layout.bytes, 1, h));
    rows = std::min(rows, (h + 1) / 2);
  }
  std::vector<Strip> strips;
  for (uint32_t y = 0; y < h; y += rows) strips.push_back({y, std::min(h, y + rows)});
  return strips;
}

// False when a strip's stream could not be joined.
bool compress_strips(RgbaView image, const Layout& layout, std::vector<Strip>& strips) {
  size_t max_rows = 0;
  for (const Strip& s : strips) max_rows = std::max<size_t>(max_rows, s.y1 - s.y0);
  const size_t max_bytes = max_rows * layout.bytes;
  // Each thread filters and checksums its strips in a buffer of its own.
  auto per_thread = [&]() -> PieceInput {
    auto filter = std::make_shared<RowFilter>(image, layout);
    std::shared_ptr<uint8_t[]> raw(new uint8_t[max_bytes]);
    return [&, filter, raw](size_t i) {
      Strip& s = strips[i];
      s.raw_bytes = size_t(s.y1 - s.y0) * layout.bytes;
      filter->rows(s.y0, s.y1, raw.get());
      s.adler = libdeflate_adler32(1, raw.get(), s.raw_bytes);
      return std::span<const uint8_t>(raw.get(), s.raw_bytes);
    };
  };
  return compress_joinable(strips.size(), kLevel, max_bytes, per_thread, [&](size_t i, std::span<const uint8_t> z) {
    strips[i].deflate.assign(z.begin(), z.end());
  });
}

std::vector<uint8_t> assemble(const Layout& layout, const std::vector<Strip>& strips) {
  size_t stream = 2 + 4;
  for (const Strip& s : strips) stream += s.deflate.size();
  std::vector<uint8_t> out;
  out.reserve(sizeof kSignature + 25 + ChunkWriter::overhead(stream) + stream + 12);
  out.insert(out.end(), kSignature, kSignature + sizeof kSignature);
  ChunkWriter w(out);
  uint8_t ihdr[13];
  put_be32(ihdr, layout.width);
  put_be32(ihdr + 4, layout.height);
  ihdr[8] = 8;                               // bits per channel
  ihdr[9] = layout.bpp == 4 ? 6 : 2;         // RGBA or RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;        // deflate, adaptive filters, no interlace
  w.chunk("IHDR", ihdr, sizeof ihdr);
  const uint8_t zlib_header[2] = {0x78, 0x5E};  // 32 KiB window, a fast level
  w.idat(zlib_header, 2);
  uint32_t adler = 1;
  for (const Strip& s : strips) {
    w.idat(s.deflate.data(), s.deflate.size());
    adler = adler32_concat(adler, s.adler, s.raw_bytes);
  }
  uint8_t trailer[4];
  put_be32(trailer, adler);
  w.idat(trailer, 4);
  w.chunk("IEND", nullptr, 0);
  return out;
}

}  // namespace

std::expected<std::vector<uint8_t>, std::string> encode_png(const RgbaImage& image) {
  return encode_png_view({image.width, image.height, image.pixels});
}

std::expected<std::vector<uint8_t>, std::string> encode_png_view(RgbaView image) {
  if (image.width == 0 || image.height == 0)
    return std::unexpected(std::string("cannot encode an empty image as PNG"));
  if (image.pixels.size() != size_t(image.width) * image.height * 4)
    return std::unexpected(std::string("cannot encode PNG: pixel buffer does not match the size"));
  if (image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF)
    return std::unexpected(std::string("cannot encode PNG: image too large"));
  try {
    // Opaque pixels go out as RGB: a quarter less to filter and compress.
    const size_t bpp = fully_opaque(image) ? 3 : 4;
    const Layout layout{image.width, image.height, bpp, 1 + bpp * image.width};
    std::vector<Strip> strips = plan_strips(layout, image.pixels.size() >= kParallelMinBytes);
    if (!compress_strips(image, layout, strips)) {
      // Not expected from libdeflate; one stream needs no joining.
      strips = plan_strips(layout, false);
      if (!compress_strips(image, layout, strips))
        return std::unexpected(std::string("cannot encode PNG: compression failed"));
    }
    return assemble(layout, strips);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("cannot encode PNG: out of memory"));
  }
}

}  // namespace ostrel
