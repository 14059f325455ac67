// encode_png against libpng's and zlib's own readers, and the joining of
// deflate streams that lets strips be compressed in parallel.
#include "core/image/deflate.h"
#include "core/image/codec.h"
#include "tests/fixtures/screen.h"
#include "tests/unit/inflate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

namespace ostrel {

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t hash(uint32_t x, uint32_t y) {
  uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
  h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
  return h;
}

enum class Content { kMixed, kNoise, kFlat, kScreen };

// kMixed: a gradient, noise and flat stripes side by side. Alpha is 255
// unless `alpha` is set, then it varies over the image.
RgbaImage make_image(uint32_t w, uint32_t h, Content content, bool alpha) {
  RgbaImage img = content == Content::kScreen ? sample_screen(w, h)
                                              : RgbaImage{w, h, Bytes(size_t(w) * h * 4, 255)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
      const uint32_t r = hash(x, y);
      if (content == Content::kNoise || (content == Content::kMixed && x % 90 >= 30 && x % 90 < 60)) {
        p[0] = uint8_t(r), p[1] = uint8_t(r >> 8), p[2] = uint8_t(r >> 16);
      } else if (content == Content::kMixed && x % 90 < 30) {
        p[0] = uint8_t(x * 3), p[1] = uint8_t(y), p[2] = uint8_t(x + y);
      } else if (content == Content::kMixed) {
        p[0] = p[1] = p[2] = y % 8 < 4 ? 240 : 30;
      } else if (content == Content::kFlat) {
        p[0] = 12, p[1] = 34, p[2] = 56;
      }
      if (alpha) p[3] = uint8_t(x * 5 + y * 3);
    }
  return img;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

struct Chunk {
  std::string type;
  const uint8_t* data;
  uint32_t size;
};

// The chunks after the signature, each with its CRC checked.
std::vector<Chunk> read_chunks(const Bytes& png) {
  std::vector<Chunk> chunks;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t size = be32(&png[at]);
    if (at + 12 + size > png.size()) break;
    const uint8_t* type = &png[at + 4];
    EXPECT_EQ(be32(type + 4 + size), uint32_t(crc32(0, type, size + 4)))
        << "CRC of chunk " << chunks.size();
    chunks.push_back({std::string(type, type + 4), type + 4, size});
    at += 12 + size;
  }
  EXPECT_EQ(at, png.size()) << "bytes after the last whole chunk";
  return chunks;
}

// Checks the file's layout and its zlib stream (zlib verifies the Adler-32),
// then decodes it with libpng and compares every pixel.
void expect_round_trip(const std::string& name, const RgbaImage& img) {
  SCOPED_TRACE(name);
  const auto png = encode_png(img);
  ASSERT_TRUE(png) << png.error();
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_GE(png->size(), 8u);
  ASSERT_EQ(std::memcmp(png->data(), kSignature, 8), 0);

  const std::vector<Chunk> chunks = read_chunks(*png);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  Bytes stream;
  int ihdr = 0, iend = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    ihdr += chunks[i].type == "IHDR", iend += chunks[i].type == "IEND";
    if (chunks[i].type == "IDAT") {
      EXPECT_TRUE(i > 0 && (chunks[i - 1].type == "IHDR" || chunks[i - 1].type == "IDAT"))
          << "IDATs in one run after IHDR";
      stream.insert(stream.end(), chunks[i].data, chunks[i].data + chunks[i].size);
    }
  }
  EXPECT_EQ(ihdr, 1);
  EXPECT_EQ(iend, 1);
  bool opaque = true;
  for (size_t i = 3; i < img.pixels.size(); i += 4) opaque &= img.pixels[i] == 255;
  const size_t channels = opaque ? 3 : 4;
  const uLongf raw_size = uLongf(img.height * (1 + channels * img.width));
  Bytes raw(raw_size + 1);
  uLongf got = uLongf(raw.size());
  EXPECT_EQ(uncompress(raw.data(), &got, stream.data(), uLong(stream.size())), Z_OK);
  EXPECT_EQ(got, raw_size);

  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&reader, png->data(), png->size())) << reader.message;
  EXPECT_EQ(reader.format, opaque ? png_uint_32{PNG_FORMAT_RGB} : png_uint_32{PNG_FORMAT_RGBA});
  EXPECT_EQ(reader.width, img.width);
  EXPECT_EQ(reader.height, img.height);
  reader.format = PNG_FORMAT_RGBA;
  Bytes back(PNG_IMAGE_SIZE(reader));
  ASSERT_TRUE(png_image_finish_read(&reader, nullptr, back.data(), 0, nullptr)) << reader.message;
  EXPECT_TRUE(back == img.pixels) << "pixels differ";
}

// Rows per strip, as the encoder plans them for large images.
uint32_t strip_rows(uint32_t width, uint32_t channels) { return (1u << 20) / (1 + channels * width); }

TEST(PngEncode, LibpngReadsBackEveryImageExactly) {
  struct Case {
    std::string name;
    uint32_t w, h;
    Content content;
    bool alpha;
  };
  const Case cases[] = {
      {"1x1 opaque", 1, 1, Content::kMixed, false},
      {"1x1 translucent", 1, 1, Content::kMixed, true},
      {"1x700 column", 1, 700, Content::kMixed, false},
      {"700x1 row", 700, 1, Content::kMixed, true},
      {"odd width opaque", 37, 23, Content::kMixed, false},
      {"odd width translucent", 101, 7, Content::kMixed, true},
      // Around the size where a second thread starts: 256 KiB of pixels.
      {"just below two threads", 256, 255, Content::kMixed, false},
      {"just two threads", 256, 256, Content::kMixed, false},
      {"two uneven strips", 513, 129, Content::kMixed, true},
      // Several strips, the last of one row; noise makes stored blocks.
      {"strips of noise", 1000, 2 * strip_rows(1000, 3) + 1, Content::kNoise, false},
      {"translucent strips", 1000, 2 * strip_rows(1000, 4) + 1, Content::kMixed, true},
      {"one flat colour", 1500, 900, Content::kFlat, false},
      {"sample screen with alpha", 1920, 1080, Content::kScreen, true},
      {"4K sample screen", 3840, 2160, Content::kScreen, false},
  };
  for (const Case& c : cases) expect_round_trip(c.name, make_image(c.w, c.h, c.content, c.alpha));
}

TEST(PngEncode, RefusesImagesWithoutPixels) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{0, 0}, {0, 5}, {5, 0}};
  for (auto [w, h] : sizes) {
    const auto png = encode_png(RgbaImage{w, h, {}});
    EXPECT_FALSE(png) << w << "x" << h;
  }
}

void append_png(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Guards the filters and the level: at most 1.3x what libpng writes with
// zlib's default level and its own filter choice.
TEST(PngEncode, StaysNearLibpngDefaultSize) {
  const RgbaImage img = sample_screen(1280, 720);
  Bytes reference;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &reference, append_png, nullptr);
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (uint32_t y = 0; y < img.height; ++y)
    png_write_row(png, const_cast<uint8_t*>(img.pixels.data()) + size_t(y) * img.width * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);

  const auto ours = encode_png(img);
  ASSERT_TRUE(ours) << ours.error();
  EXPECT_LE(double(ours->size()), 1.3 * double(reference.size()));
}

// --- joining deflate streams ----------------------------------------------------

constexpr int kPieceKinds = 6;

Bytes piece(int kind, size_t size, uint32_t seed) {
  if (kind == 5) {  // a desktop's pixels from where text, panels and a photo meet
    static const RgbaImage img = sample_screen(256, 256);
    return Bytes(img.pixels.begin() + 30000, img.pixels.begin() + 30000 + std::ptrdiff_t(size));
  }
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) {
    const uint32_t r = hash(uint32_t(i), seed);
    switch (kind) {
      case 0: b[i] = uint8_t(r); break;                               // stored blocks
      case 1: b[i] = uint8_t(i / 300); break;                         // long runs
      case 2: b[i] = uint8_t("the quick brown fox "[r % 20]); break;  // matches
      case 3: b[i] = uint8_t(r % 7 == 0 ? r >> 8 : i % 13); break;
      // Halving odds per value: literal codes of every length up to 15.
      default: b[i] = uint8_t(r ? std::countr_zero(r) * 7 : 255); break;
    }
  }
  return b;
}

// zlib reads `stream` as one raw deflate stream that ends where the bytes do.
void expect_inflates_to(const Bytes& stream, const Bytes& input) {
  auto back = test::inflate_raw(stream, input.size());
  ASSERT_TRUE(back) << "not one whole raw deflate stream";
  EXPECT_TRUE(*back == input);
}

TEST(PngEncodeJoin, JoinedStreamsInflateToTheJoinedInputs) {
  // Level 0 stores; tiny pieces get fixed codes; the rest dynamic ones.
  for (int level : {0, 1, 2, 6})
    for (size_t size : {size_t(1), size_t(40), size_t(5000), size_t(100000)}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", pieces of " + std::to_string(size));
      libdeflate_compressor* c = libdeflate_alloc_compressor(level);
      ASSERT_NE(c, nullptr);
      Bytes input, stream;
      for (int kind = 0; kind < kPieceKinds; ++kind) {
        const Bytes in = piece(kind, size + size_t(kind) * 7, uint32_t(level * 10 + kind));
        Bytes out(libdeflate_deflate_compress_bound(c, in.size()) + 32);
        size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size() - 32);
        ASSERT_GT(n, 0u);
        n = png_deflate::make_joinable(out.data(), n, out.size());
        ASSERT_GT(n, 0u) << "kind " << kind;
        input.insert(input.end(), in.begin(), in.end());
        stream.insert(stream.end(), out.begin(), out.begin() + n);
      }
      uint8_t end[16];  // an empty stream ends the joined ones
      stream.insert(stream.end(), end, end + libdeflate_deflate_compress(c, nullptr, 0, end, sizeof end));
      libdeflate_free_compressor(c);

      expect_inflates_to(stream, input);
    }
}

// The overlay's frame: one thread below the split, two joined halves above it.
TEST(PngEncodeJoin, DeflateRawIsOneStreamOfTheWholeInput) {
  for (size_t size : {size_t(1), size_t(70000), size_t(3) << 20}) {
    SCOPED_TRACE("size " + std::to_string(size));
    Bytes input;
    for (int kind = 0; input.size() < size; kind = (kind + 1) % kPieceKinds) {
      const Bytes in = piece(kind, 50000, uint32_t(kind));
      input.insert(input.end(), in.begin(), in.end());
    }
    input.resize(size);
    auto stream = deflate_raw(input);
    ASSERT_TRUE(stream);
    expect_inflates_to(*stream, input);
  }
}

TEST(PngEncodeJoin, RefusesWhatIsNotOneWholeStream) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  const Bytes in = piece(2, 3000, 1);
  Bytes whole(libdeflate_deflate_compress_bound(c, in.size()) + 32);
  const size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), whole.data(), whole.size() - 32);
  libdeflate_free_compressor(c);
  struct Case {
    std::string name;
    Bytes bytes;
    size_t size;
  };
  Bytes reserved(40, 0);
  reserved[0] = 0x07;  // a final block of the reserved type
  Bytes cut = whole;
  Bytes trailing = whole;
  trailing[n] = 0x55;
  const Case cases[] = {
      {"reserved block type", reserved, 1},
      {"cut short", cut, n / 2},
      {"bytes after the end", trailing, n + 1},
      {"no room to read ahead", whole, whole.size() - 8},
  };
  for (Case c : cases) EXPECT_EQ(png_deflate::make_joinable(c.bytes.data(), c.size, c.bytes.size()), 0u) << c.name;
}

}  // namespace
}  // namespace ostrel
