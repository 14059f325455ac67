// The image codec's entries on untrusted bytes: the PNG header reader and
// the decoder.
#include <cstdlib>

#include "core/image/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ostrel::png_header_size({data, size});
  if (auto image = ostrel::decode_image({data, size})) {
    if (image->pixels.size() != size_t(image->width) * image->height * 4) std::abort();
  }
  return 0;
}
