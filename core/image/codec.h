// The image codec: decode any supported format (recognised by content),
// read a file's pixel size from its header alone, encode PNG, crop, and build
// the 32-bit BITMAPV5HEADER bitmap the clipboard offers next to the PNG.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/image/image.h"

namespace ostrel {

// Decoding refuses images whose decoded RGBA buffer would pass this, before
// allocating it.
inline constexpr uint64_t kDecodeMemoryLimit = 512ull * 1024 * 1024;

struct ImageSize { uint32_t width = 0, height = 0; };

// PNG and JPEG (at least), to 8-bit RGBA. Error texts are the codec's own
// description of the fault.
std::expected<RgbaImage, std::string> decode_image(std::span<const uint8_t> bytes);

// Pixel size from the first 24 bytes of a PNG file (signature and IHDR).
std::expected<ImageSize, std::string> png_header_size(std::span<const uint8_t> head);

// Pixel size of a PNG or JPEG file from its first bytes; an error when they
// are not enough to tell (a JPEG's frame header may come after large
// metadata) or name no image.
std::expected<ImageSize, std::string> image_header_size(std::span<const uint8_t> head);

// More bytes than any PNG or JPEG file of this pixel size can need: 16-bit
// RGBA stored without compression, twice over, and 16 MiB of metadata.
uint64_t most_file_bytes(ImageSize size);

// The one PNG encoder of the program (frames, regions, clipboard); tuned for
// speed at a size close to zlib's default level.
std::expected<std::vector<uint8_t>, std::string> encode_png(const RgbaImage& image);
// The same for pixels held elsewhere, without a copy.
std::expected<std::vector<uint8_t>, std::string> encode_png_view(RgbaView image);

// Pixels inside the rectangle; the caller has clamped it to the image.
RgbaImage crop(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// A .bmp file (BITMAPFILEHEADER + BITMAPV5HEADER, 32 bpp BI_BITFIELDS with an
// alpha mask, sRGB, rows bottom-up) holding the pixels.
std::vector<uint8_t> encode_bmp_v5(const RgbaImage& image);

}  // namespace ostrel
