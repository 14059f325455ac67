// Base64: the strict decoder either refuses or gives bytes that encode back
// to the very same text; any bytes survive encode then decode.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/common/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = ostrel::base64_decode(text)) {
    if (ostrel::base64_encode(*bytes) != text) std::abort();
  }
  const std::string encoded = ostrel::base64_encode({data, size});
  auto back = ostrel::base64_decode(encoded);
  if (!back || back->size() != size || !std::equal(back->begin(), back->end(), data)) std::abort();
  return 0;
}
