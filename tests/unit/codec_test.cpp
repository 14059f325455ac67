/*
 * Builds small PNG and JPEG files in memory and compares what the codec returns for them with
 * values worked out by hand. The colour fixtures come straight from libpng and libjpeg, and
 * encoded PNGs are read back by libpng, so an error mirrored in the codec's own reader and writer
 * cannot cancel itself out. Damaged and oversized inputs start as valid files that are then cut
 * short or patched at known offsets. The tests share no state: the helpers build their data afresh
 * on each call, with pixel values computed from the coordinates.
 */
#include "core/image/codec.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <optional>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

// --- Fixtures written with libpng and libjpeg directly -----------------------

struct PngFixture {
  uint32_t width, height;
  int color_type, bit_depth;
  Bytes rows;  // packed rows as they go into the file
  std::vector<png_color> palette = {};
  Bytes trns = {};  // palette alpha
  std::optional<png_color_16> trns_color = {};
};

// libpng hands over the file in pieces, so this must append rather than assign. The io pointer is
// the Bytes that write_png registered.
void append_bytes(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// A libpng error jumps back to the setjmp, which then returns nonzero, and the result is false.
// The steps sit in their own function, with only plain values as locals, so that the jump skips no
// destructor here; write_png keeps the Bytes and frees the libpng structs on both outcomes.
bool write_png_steps(png_structp png, png_infop info, const PngFixture& f) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, f.width, f.height, f.bit_depth, f.color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty())
    png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.trns.empty())
    png_set_tRNS(png, info, f.trns.data(), static_cast<int>(f.trns.size()), nullptr);
  // tRNS has two forms: a list of alphas for palette images, above, and here one colour that
  // counts as transparent.
  if (f.trns_color) png_set_tRNS(png, info, nullptr, 0, &*f.trns_color);
  png_write_info(png, info);
  // The rows must all have the same packed length. Two 16-bit gray pixels in one row give 4 / 1 =
  // 4 bytes.
  const size_t stride = f.rows.size() / f.height;
  for (uint32_t y = 0; y < f.height; ++y)
    png_write_row(png, const_cast<uint8_t*>(f.rows.data()) + y * stride);
  png_write_end(png, info);
  return true;
}

Bytes write_png(const PngFixture& f) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append_bytes, nullptr);
  const bool ok = write_png_steps(png, info, f);
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(ok) << "libpng could not write the fixture";
  return out;
}

// Column x of channel k holds 40 + 60k + x, the same in each row, so an expected colour follows
// from the column alone. At 64 columns the largest value is 40 + 120 + 63 = 223, so nothing wraps.
Bytes write_jpeg(uint32_t width, uint32_t height, bool gray) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long mem_size = 0;
  jpeg_mem_dest(&c, &mem, &mem_size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // Must follow the input colour space, from which libjpeg picks the colour space of the file.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  const int channels = gray ? 1 : 3;
  Bytes row(size_t(width) * channels);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (c.next_scanline < height) {
    for (uint32_t x = 0; x < width; ++x)
      for (int k = 0; k < channels; ++k) row[x * channels + k] = uint8_t(40 + 60 * k + x);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The pointer and size are final only after jpeg_finish_compress. libjpeg allocated the buffer
  // with malloc because mem started null, so it is copied here and then released with free.
  Bytes out(mem, mem + mem_size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// The channels follow different patterns over x and y, so swapped axes, swapped channels or a
// flipped image change the pixels. Alpha varies too, which exposes an encoder that drops it.
RgbaImage test_image(uint32_t width, uint32_t height) {
  RgbaImage img{width, height, Bytes(size_t(width) * height * 4)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &img.pixels[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(x * 7);
      p[1] = uint8_t(y * 11);
      p[2] = uint8_t(x ^ y);
      p[3] = uint8_t(255 - x - y);
    }
  return img;
}

// Decodes with libpng's own reader, independent of decode_image.
RgbaImage libpng_decode(const Bytes& file, png_uint_32* format) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&png, file.data(), file.size())) << png.message;
  *format = png.format;
  // Asks libpng to convert to 8-bit RGBA. The file's own format has to be saved before this, since
  // the same field carries both.
  png.format = PNG_FORMAT_RGBA;
  RgbaImage img{png.width, png.height, Bytes(PNG_IMAGE_SIZE(png))};
  EXPECT_TRUE(png_image_finish_read(&png, nullptr, img.pixels.data(), 0, nullptr)) << png.message;
  return img;
}

// The first chunk after the signature, with its CRC redone.
void set_ihdr_size(Bytes& png, uint32_t width, uint32_t height) {
  // PNG integers are big-endian: 100000 is 0x000186A0 and is stored as 00 01 86 A0.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  // The CRC covers the 4-byte chunk type at 12 and the 13 data bytes after it, 17 in all, and is
  // stored right behind them at 29. Without redoing it, a reader could reject the file for its
  // checksum and never get to the size.
  put(29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
}

// --- decode_image -------------------------------------------------------------

TEST(CodecDecode, PngOfEveryColourTypeBecomesRgba) {
  struct Case {
    const char* name;
    PngFixture png;
    Bytes rgba;
  };
  // Packed samples run from the high bit down: 0b10100000 is white, black, white, and 0b00011011
  // is palette indices 0, 1, 2, 3. For the 16-bit samples used here, dropping the low byte and
  // scaling by 1/257 agree, so 0x1234 gives 0x12 either way. The tRNS key clears only the exact
  // match (10, 20, 30), not its neighbour (11, 20, 30). A tRNS list shorter than the palette
  // leaves the remaining entries opaque, hence 255 for the third pixel.
  const Case cases[] = {
      {"gray 8", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 200}}, {0, 0, 0, 255, 200, 200, 200, 255}},
      {"gray 1", {3, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"gray 16", {2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x80, 0x80, 0xFF, 0xFF}},
       {0x80, 0x80, 0x80, 255, 255, 255, 255, 255}},
      {"gray+alpha 8", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {90, 30}}, {90, 90, 90, 30}},
      {"rgb 16", {1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}},
       {0x12, 0x56, 0x9a, 255}},
      {"rgba 16", {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xff, 0xff}},
       {0x12, 0x56, 0x9a, 255}},
      {"rgb with tRNS key",
       {2, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 11, 20, 30}, {}, {}, png_color_16{0, 10, 20, 30, 0}},
       {10, 20, 30, 0, 11, 20, 30, 255}},
      {"palette 8 with tRNS",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {255, 128}},
       {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255}},
      {"palette 2",
       {4, 1, PNG_COLOR_TYPE_PALETTE, 2, {0b00011011}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}},
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
  };
  for (const auto& c : cases) {
    const auto img = decode_image(write_png(c.png));
    // An ASSERT leaves the whole test, so a case that fails to decode also stops the cases after
    // it; the lines below need a value to read.
    ASSERT_TRUE(img) << c.name << ": " << img.error();
    EXPECT_EQ(img->width, c.png.width) << c.name;
    EXPECT_EQ(img->height, c.png.height) << c.name;
    EXPECT_EQ(img->pixels, c.rgba) << c.name;
  }
}

TEST(CodecDecode, JpegDecodesToItsSizeAndColours) {
  for (bool gray : {false, true}) {
    const auto img = decode_image(write_jpeg(40, 30, gray));
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 40u);
    EXPECT_EQ(img->height, 30u);
    ASSERT_EQ(img->pixels.size(), 40u * 30 * 4);
    // Row 15, column 20: 40 + 20 = 60 for the first channel, then 120 and 180. JPEG is lossy, so
    // the colours may be off by 4, but alpha has to be exactly 255.
    const uint8_t* p = &img->pixels[(15 * 40 + 20) * 4];  // source (60, 120, 180) or 60
    EXPECT_NEAR(p[0], 60, 4) << "gray " << gray;
    EXPECT_NEAR(p[1], gray ? 60 : 120, 4) << "gray " << gray;
    EXPECT_NEAR(p[2], gray ? 60 : 180, 4) << "gray " << gray;
    EXPECT_EQ(p[3], 255);
  }
}

TEST(CodecDecode, DamagedInputGivesAnErrorText) {
  const Bytes png = encode_png(test_image(64, 48)).value();
  const Bytes jpeg = write_jpeg(64, 48, false);
  Bytes bad_crc = png;
  bad_crc[png.size() / 2] ^= 0x55;  // inside IDAT
  struct Case {
    std::string name;
    Bytes bytes;
    std::string prefix;
  };
  // Three bytes of a JPEG are enough to recognise the format, so that case must be reported as
  // corrupt and not as unsupported.
  std::vector<Case> cases = {
      {"empty", {}, "unsupported image format"},
      {"unknown", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "unsupported image format"},
      {"png with a damaged IDAT", bad_crc, "corrupt PNG: "},
      {"jpeg start only", Bytes(jpeg.begin(), jpeg.begin() + 3), "corrupt JPEG: "},
  };
  // Even a file that has lost only its last eighth must be an error, not a partly filled image.
  // libjpeg's stock sources merely warn when data ends early.
  for (size_t eighth = 1; eighth < 8; ++eighth) {
    cases.push_back({"png cut at " + std::to_string(eighth) + "/8",
                     Bytes(png.begin(), png.begin() + png.size() * eighth / 8), "corrupt PNG: "});
    cases.push_back({"jpeg cut at " + std::to_string(eighth) + "/8",
                     Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * eighth / 8), "corrupt JPEG: "});
  }
  for (const auto& c : cases) {
    const auto img = decode_image(c.bytes);
    ASSERT_FALSE(img) << c.name;
    EXPECT_TRUE(img.error().starts_with(c.prefix)) << c.name << ": " << img.error();
    // A prefix ending in a colon and space promises a reason, so some text must follow it; the
    // other message is complete as it stands.
    if (c.prefix.ends_with(": ")) {
      EXPECT_GT(img.error().size(), c.prefix.size()) << c.name << ": no description";
    }
  }
}

TEST(CodecDecode, HugeDimensionsAreRefusedBeforeAllocating) {
  Bytes png = encode_png(test_image(1, 1)).value();
  // 100000 x 100000 x 4 is 40000000000 bytes, which also overflows 32-bit arithmetic.
  set_ihdr_size(png, 100000, 100000);
  EXPECT_EQ(decode_image(png).error(),
            "image too large: 100000x100000 needs 40000000000 bytes (limit 536870912)");

  // The JPEG frame header sits after SOF0's marker and length and precision.
  Bytes jpeg = write_jpeg(8, 8, false);
  // Starts past the two-byte start-of-image marker and looks for FF C0, the baseline frame header.
  size_t sof = 2;
  while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  // Height is at +5 and width at +7, both big-endian: 0xFDE8 is 65000. That stays below libjpeg's
  // usual limit of 65500 per side, so the byte limit is what gets tested.
  for (size_t at : {sof + 5, sof + 7}) jpeg[at] = 0xFD, jpeg[at + 1] = 0xE8;  // 65000
  EXPECT_EQ(decode_image(jpeg).error(),
            "image too large: 65000x65000 needs 16900000000 bytes (limit 536870912)");
}

// --- encode_png ----------------------------------------------------------------

TEST(CodecEncodePng, LibpngReadsBackTheSamePixels) {
  const RgbaImage img = test_image(37, 23);
  const auto png = encode_png(img);
  ASSERT_TRUE(png) << png.error();
  png_uint_32 format = 0;
  const RgbaImage back = libpng_decode(*png, &format);
  EXPECT_EQ(format, png_uint_32{PNG_FORMAT_RGBA});  // 8-bit RGBA in the file
  EXPECT_EQ(back.width, 37u);
  EXPECT_EQ(back.height, 23u);
  EXPECT_EQ(back.pixels, img.pixels);
  EXPECT_EQ(decode_image(*png).value().pixels, img.pixels);
}

TEST(CodecEncodePng, RefusesEmptyOrInconsistentImages) {
  EXPECT_FALSE(encode_png(RgbaImage{}));
  // A 2x2 image needs 16 bytes; this one is a single byte short.
  EXPECT_FALSE(encode_png(RgbaImage{2, 2, Bytes(15)}));
}

// --- png_header_size -------------------------------------------------------------

// A file's first bytes and the pixel size read from them, or the error.
struct HeaderCase {
  const char* name;
  Bytes head;
  // Decides what is checked: when set, the size must match and error is ignored; when empty, error
  // must match exactly.
  std::optional<ImageSize> size;
  std::string error;
};

// Takes the reader as a pointer so both header functions run through the same checks. It must
// return void, as gtest's ASSERT macros require, and a failed ASSERT leaves only this helper.
void expect_header_sizes(const std::vector<HeaderCase>& cases,
                         std::expected<ImageSize, std::string> (*read)(std::span<const uint8_t>)) {
  for (const auto& c : cases) {
    const auto got = read(c.head);
    if (c.size) {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_EQ(got->width, c.size->width) << c.name;
      EXPECT_EQ(got->height, c.size->height) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), c.error) << c.name;
    }
  }
}

TEST(CodecPngHeaderSize, ReadsTheIhdrAndExplainsBadHeaders) {
  const Bytes png = encode_png(test_image(37, 23)).value();
  Bytes not_ihdr = png;
  // Byte 12 is the first letter of the chunk type. The CRC is left stale, yet the expected error
  // is the one about the type.
  not_ihdr[12] = 'X';
  Bytes huge = png;
  set_ihdr_size(huge, 100000, 100000);
  Bytes no_width = png;
  set_ihdr_size(no_width, 0, 23);
  // The cut at 20 bytes keeps the width at 16 to 19 but loses the height at 20 to 23.
  const std::vector<HeaderCase> cases = {
      {"a PNG", png, ImageSize{37, 23}, ""},
      {"a huge PNG", huge, ImageSize{100000, 100000}, ""},  // only sized, not decoded
      {"empty", {}, {}, "truncated PNG header"},
      {"cut short", Bytes(png.begin(), png.begin() + 20), {}, "truncated PNG header"},
      {"a JPEG", write_jpeg(40, 30, false), {}, "not a PNG file"},
      {"another first chunk", not_ihdr, {}, "corrupt PNG: the first chunk is not IHDR"},
      {"no width", no_width, {}, "corrupt PNG: invalid image size in IHDR"},
  };
  expect_header_sizes(cases, png_header_size);
}

TEST(CodecImageHeaderSize, PngAndJpegFromTheirFirstBytes) {
  const Bytes jpeg = write_jpeg(40, 30, false);
  // The 24-byte cut holds the start marker, the 18-byte JFIF segment and the beginning of the next
  // segment, so the frame header with the size is not reached.
  const std::vector<HeaderCase> cases = {
      {"a PNG", encode_png(test_image(37, 23)).value(), ImageSize{37, 23}, ""},
      {"a JPEG", jpeg, ImageSize{40, 30}, ""},
      {"a grey JPEG", write_jpeg(33, 17, true), ImageSize{33, 17}, ""},
      {"a JPEG's first bytes", Bytes(jpeg.begin(), jpeg.begin() + 24), {}, "JPEG: no frame header in the first bytes"},
      {"a GIF", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, {}, "unsupported image format"},
  };
  expect_header_sizes(cases, image_header_size);
}

// --- crop and BMP ------------------------------------------------------------------

TEST(CodecCrop, CopiesTheRectangleAndStaysInside) {
  const RgbaImage img = test_image(5, 4);
  auto pixel = [](const RgbaImage& i, uint32_t x, uint32_t y) {
    return Bytes(i.pixels.begin() + (y * i.width + x) * 4, i.pixels.begin() + (y * i.width + x) * 4 + 4);
  };
  const RgbaImage part = crop(img, 1, 2, 3, 2);
  ASSERT_EQ(part.width, 3u);
  ASSERT_EQ(part.height, 2u);
  ASSERT_EQ(part.pixels.size(), 3u * 2 * 4);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(pixel(part, x, y), pixel(img, x + 1, y + 2));

  // Starts on the last pixel and asks for 10x10, so the result is clipped to 5 - 4 = 1 column and
  // 4 - 3 = 1 row.
  const RgbaImage edge = crop(img, 4, 3, 10, 10);
  EXPECT_EQ(edge.width, 1u);
  EXPECT_EQ(edge.height, 1u);
  EXPECT_EQ(edge.pixels, pixel(img, 4, 3));
}

TEST(CodecBmp, V5HeaderAndBottomUpBgraRows) {
  const RgbaImage img{2, 2, {1, 2, 3, 4, 5, 6, 7, 8,  // top row
                             9, 10, 11, 12, 13, 14, 15, 16}};
  const Bytes bmp = encode_bmp_v5(img);
  // File header, V5 header and 2 x 2 x 4 pixel bytes make 154. The fixed offsets read below depend
  // on this size.
  ASSERT_EQ(bmp.size(), 14u + 124 + 16);
  // Assembles little-endian values byte by byte, whatever the host's byte order. The casts come
  // before the shifts because a byte would otherwise promote to int, and shifting it by 24 could
  // reach the sign bit.
  auto u32 = [&](size_t at) {
    return uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8 | uint32_t(bmp[at + 2]) << 16 |
           uint32_t(bmp[at + 3]) << 24;
  };
  auto u16 = [&](size_t at) { return uint32_t(bmp[at]) | uint32_t(bmp[at + 1]) << 8; };
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // The pixel offset is 14 + 124 = 138. Read as little-endian, the red mask 0x00FF0000 selects the
  // third byte of a pixel, which gives the order B, G, R, A.
  const std::pair<size_t, uint32_t> fields[] = {
      {2, 154},          {6, 0},           {10, 138},        // file size, reserved, pixel offset
      {14, 124},         {18, 2},          {22, 2},          // header size, width, height
      {30, 3},           {34, 16},                           // BI_BITFIELDS, image size
      {54, 0x00FF0000},  {58, 0x0000FF00}, {62, 0x000000FF}, {66, 0xFF000000},  // masks
      {70, 0x73524742},  {122, 4},         {126, 0},         {130, 0},          // sRGB, intent
  };
  for (const auto& [at, value] : fields) EXPECT_EQ(u32(at), value) << "offset " << at;
  // Planes and bit depth are adjacent 16-bit fields, so they are read apart from the 32-bit table.
  EXPECT_EQ(u16(26), 1u);   // planes
  EXPECT_EQ(u16(28), 32u);  // bits per pixel
  const Bytes pixels(bmp.begin() + 138, bmp.end());
  // A positive height means the bottom row comes first: 9, 10, 11, 12 becomes 11, 10, 9, 12, with
  // alpha staying last.
  EXPECT_EQ(pixels, (Bytes{11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8}));
}

}  // namespace
}  // namespace ostrel
