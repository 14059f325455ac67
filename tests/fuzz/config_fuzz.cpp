// settings.json and last_region.json as the program loads them: through the
// file reader, the JSON parser and the records. A settings record that
// loads is written back and must load as the same record.
#include <cstdlib>
#include <fstream>

#include "core/app/paths.h"
#include "core/capture/last_region.h"
#include "core/settings/settings.h"
#include "tests/fuzz/fuzz_app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& f = ostrel::fuzz::fuzz_app();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto dir = ostrel::config_dir(f.app.folders());
  for (const char* name : {"settings.json", "last_region.json"}) {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
  }
  (void)ostrel::load_settings(f.app);
  (void)ostrel::load_last_region(f.app);
  if (auto s = ostrel::settings_from_text(text)) {
    auto again = ostrel::settings_from_text(ostrel::settings_file_text(*s));
    if (!again || !(*again == *s)) std::abort();
  }
  return 0;
}
