// The image codec's entries on untrusted bytes: the PNG header reader, the
// header readers behind a file's extension (PNG and JPEG) and the decoder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/image/codec.h"

namespace {

std::filesystem::path scratch(const char* ext) {
  return std::filesystem::temp_directory_path() /
         ("ostrel-fuzz-image-" + std::to_string(::getpid()) + "." + ext);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ostrel::png_header_size({data, size});
  for (const char* ext : {"png", "jpg"}) {
    const auto file = scratch(ext);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    (void)ostrel::read_image_size(file);
    std::filesystem::remove(file);
  }
  if (auto image = ostrel::decode_image({data, size})) {
    if (image->pixels.size() != size_t(image->width) * image->height * 4) std::abort();
  }
  return 0;
}
