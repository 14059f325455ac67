// The hotkey text parser on any text.
#include "platform/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ostrel::parse_accelerator(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
