// encode_png, apart from the decoders so the compressor can change alone.
// The container is written here; rows are filtered here; libdeflate
// compresses horizontal strips on two threads, and png_encode_deflate.cpp
// joins the strips' streams into the one zlib stream a PNG holds.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include <libdeflate.h>

#include "core/common/image_codec.h"

namespace ostrel {

namespace png_deflate {
size_t make_joinable(uint8_t* data, size_t size, size_t capacity);
}

// TEMPORARY tuning knobs for the sweep.
struct PngTuning {
  int level = 2;
  int filter = 5;  // 0 none 1 sub 2 up 4 paeth 5 min{sub,up} 6 min{none,sub,up,paeth}
  size_t strip_bytes = 1 << 20;
  int threads = 2;
  bool force_rgba = false;
};
PngTuning png_tuning;

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Below this many pixel bytes a second thread costs more than it saves.
constexpr size_t kParallelMinBytes = 256 * 1024;
constexpr size_t kSlack = 32;  // what make_joinable reads past a stream
// Decoders stream IDAT, but some cap one chunk's size; 1 MiB is far below.
constexpr size_t kIdatMax = size_t(1) << 20;

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kPaeth = 4 };

using V16 = uint8_t __attribute__((vector_size(16)));
using V8 = uint8_t __attribute__((vector_size(8)));
using S16 = int16_t __attribute__((vector_size(16)));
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

uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Each writes out[i] = cur[i] - predictor for n bytes; prev is the row above
// (zeros for the first row), bpp the bytes per pixel.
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

void filter_paeth(const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp) {
  size_t i = 0;
  for (; i < bpp && i < n; ++i) out[i] = uint8_t(cur[i] - prev[i]);
  for (; i + 8 <= n; i += 8) {
    const S16 a = __builtin_convertvector(load<V8>(cur + i - bpp), S16);
    const S16 b = __builtin_convertvector(load<V8>(prev + i), S16);
    const S16 c = __builtin_convertvector(load<V8>(prev + i - bpp), S16);
    S16 pa = b - c, pb = a - c, pc = pa + pb;
    pa = pa < 0 ? -pa : pa, pb = pb < 0 ? -pb : pb, pc = pc < 0 ? -pc : pc;
    const S16 pred = (pa <= pb) & (pa <= pc) ? a : pb <= pc ? b : c;
    store(out + i, load<V8>(cur + i) - __builtin_convertvector(pred, V8));
  }
  for (; i < n; ++i) out[i] = uint8_t(cur[i] - paeth(cur[i - bpp], prev[i], prev[i - bpp]));
}

// Sum of the bytes as magnitudes of signed values: the classic estimate of
// how well a filtered row compresses.
uint64_t row_cost(const uint8_t* d, size_t n) {
  uint64_t total = 0;
  size_t i = 0;
  while (i + 16 <= n) {
    // 16-bit lanes hold 128 * 255 without overflow.
    U16 sum{};
    for (size_t end = std::min(n - 15, i + 128 * 16); i < end; i += 16) {
      const V16 v = load<V16>(d + i), m = v < V16(-v) ? v : V16(-v);
      sum += __builtin_convertvector(__builtin_shufflevector(m, m, 0, 1, 2, 3, 4, 5, 6, 7), U16) +
             __builtin_convertvector(__builtin_shufflevector(m, m, 8, 9, 10, 11, 12, 13, 14, 15), U16);
    }
    for (int k = 0; k < 8; ++k) total += sum[k];
  }
  for (; i < n; ++i) total += d[i] < 128 ? d[i] : 256 - d[i];
  return total;
}

struct Layout {
  uint32_t width, height;
  size_t bpp;    // 3 or 4
  size_t bytes;  // filtered row: filter type byte and bpp * width
};

// Packs rows to RGB when the alpha is dropped, filters them into `out`.
class RowFilter {
 public:
  RowFilter(const RgbaImage& image, const Layout& layout)
      : image_(image), layout_(layout), zero_(layout.bytes + 16), cur_(layout.bytes + 16),
        prev_(layout.bytes + 16), scratch_(layout.bytes + 16) {}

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
    // buffer has room for the last one's.
    for (uint32_t x = 0; x < image_.width; ++x) std::memcpy(buffer + 3 * x, src + 4 * x, 4);
    return buffer;
  }

  uint8_t filter(const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n) {
    const size_t bpp = layout_.bpp;
    switch (png_tuning.filter) {
      case 0: std::memcpy(out, cur, n); return kNone;
      case 1: filter_sub(cur, out, n, bpp); return kSub;
      case 2: filter_up(cur, prev, out, n); return kUp;
      case 4: filter_paeth(cur, prev, out, n, bpp); return kPaeth;
      case 5: {
        filter_sub(cur, out, n, bpp);
        filter_up(cur, prev, scratch_.data(), n);
        if (row_cost(scratch_.data(), n) < row_cost(out, n)) {
          std::memcpy(out, scratch_.data(), n);
          return kUp;
        }
        return kSub;
      }
      default: {
        uint8_t best_filter = kNone;
        uint64_t best = row_cost(cur, n);
        std::memcpy(out, cur, n);
        for (uint8_t f : {kSub, kUp, kPaeth}) {
          if (f == kSub) filter_sub(cur, scratch_.data(), n, bpp);
          if (f == kUp) filter_up(cur, prev, scratch_.data(), n);
          if (f == kPaeth) filter_paeth(cur, prev, scratch_.data(), n, bpp);
          const uint64_t c = row_cost(scratch_.data(), n);
          if (c < best) best = c, best_filter = f, std::memcpy(out, scratch_.data(), n);
        }
        return best_filter;
      }
    }
  }

  const RgbaImage& image_;
  Layout layout_;
  std::vector<uint8_t> zero_, cur_, prev_, scratch_;
};

struct Strip {
  uint32_t y0, y1;
  std::vector<uint8_t> deflate;  // raw deflate; all but the last joinable
  uint32_t adler = 1;
  size_t raw_bytes = 0;
};

// One thread's share: filters, checksums and compresses strips in turn.
class Worker {
 public:
  Worker(const RgbaImage& image, const Layout& layout, size_t max_rows)
      : filter_(image, layout), layout_(layout),
        compressor_(libdeflate_alloc_compressor(png_tuning.level)),
        raw_(new uint8_t[max_rows * layout.bytes]) {
    if (!compressor_) throw std::bad_alloc();
    out_capacity_ = libdeflate_deflate_compress_bound(compressor_.get(), max_rows * layout.bytes) + kSlack;
    out_.reset(new uint8_t[out_capacity_]);
  }

  // False when the stream could not be made joinable.
  bool run(Strip& strip, bool last) {
    const size_t raw = size_t(strip.y1 - strip.y0) * layout_.bytes;
    filter_.rows(strip.y0, strip.y1, raw_.get());
    strip.raw_bytes = raw;
    strip.adler = libdeflate_adler32(1, raw_.get(), raw);
    size_t size = libdeflate_deflate_compress(compressor_.get(), raw_.get(), raw, out_.get(), out_capacity_ - kSlack);
    if (size == 0) return false;
    if (!last) size = png_deflate::make_joinable(out_.get(), size, out_capacity_);
    if (size == 0) return false;
    strip.deflate.assign(out_.get(), out_.get() + size);
    return true;
  }

 private:
  struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  RowFilter filter_;
  Layout layout_;
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor_;
  std::unique_ptr<uint8_t[]> raw_, out_;
  size_t out_capacity_ = 0;
};

// The checksum of a followed by b (b being b_len bytes long).
uint32_t adler32_concat(uint32_t a, uint32_t b, size_t b_len) {
  constexpr uint64_t kMod = 65521;
  const uint64_t a_lo = a & 0xFFFF, a_hi = a >> 16, b_lo = b & 0xFFFF, b_hi = b >> 16;
  const uint64_t lo = (a_lo + b_lo + kMod - 1) % kMod;
  const uint64_t hi = (a_hi + b_hi + (b_len % kMod) * (a_lo + kMod - 1)) % kMod;
  return uint32_t(hi << 16 | lo);
}

bool fully_opaque(const RgbaImage& image) {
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

// Strips of about png_tuning.strip_bytes, at least two when worth a thread.
std::vector<Strip> plan_strips(const Layout& layout, bool parallel) {
  const uint32_t h = layout.height;
  uint32_t rows = h;
  if (parallel) {
    rows = uint32_t(std::clamp<size_t>(png_tuning.strip_bytes / layout.bytes, 1, h));
    rows = std::min(rows, (h + 1) / 2);
  }
  std::vector<Strip> strips;
  for (uint32_t y = 0; y < h; y += rows) strips.push_back({y, std::min(h, y + rows)});
  return strips;
}

// False when a strip's stream could not be joined.
bool compress_strips(const RgbaImage& image, const Layout& layout, std::vector<Strip>& strips) {
  size_t max_rows = 0;
  for (const Strip& s : strips) max_rows = std::max<size_t>(max_rows, s.y1 - s.y0);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false}, out_of_memory{false};
  auto work = [&] {
    try {
      Worker worker(image, layout, max_rows);
      for (size_t i; !failed && (i = next++) < strips.size();)
        if (!worker.run(strips[i], i + 1 == strips.size())) failed = true;
    } catch (const std::bad_alloc&) {
      out_of_memory = failed = true;
    }
  };
  std::thread helper;
  if (strips.size() > 1 && png_tuning.threads > 1) {
    try {
      helper = std::thread(work);
    } catch (const std::system_error&) {
      // No second thread: this one does it all.
    }
  }
  work();
  if (helper.joinable()) helper.join();
  if (out_of_memory) throw std::bad_alloc();
  return !failed;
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
  if (image.width == 0 || image.height == 0)
    return std::unexpected(std::string("cannot encode an empty image as PNG"));
  if (image.pixels.size() != size_t(image.width) * image.height * 4)
    return std::unexpected(std::string("cannot encode PNG: pixel buffer does not match the size"));
  if (image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF)
    return std::unexpected(std::string("cannot encode PNG: image too large"));
  try {
    // Opaque pixels go out as RGB: a quarter less to filter and compress.
    const size_t bpp = !png_tuning.force_rgba && fully_opaque(image) ? 3 : 4;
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
