// list_history over a folder of 10,000 screenshots, through the command as a
// page sends it (settings read, folder walk, one header read per file).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "core/image/codec.h"
#include "core/commands/commands.h"
#include "platform/fake/fake_desktop.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

void BM_ListHistory10k(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / "ostrel-bench-history";
  const fs::path folder = root / "history";
  RgbaImage thumb{320, 200, std::vector<uint8_t>(320 * 200 * 4, 90)};
  const auto png = encode_png(thumb).value();
  // Files are written in ascending order, so the last name stands for the whole set: a later run
  // reuses the folder, while one that stopped early is filled again from 0.
  if (!fs::exists(folder / "ostrel-9999.png")) {
    fs::create_directories(folder);
    for (int i = 0; i < 10000; ++i) {
      std::ofstream(folder / ("ostrel-" + std::to_string(i) + ".png"), std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
  }
  fake::FakeDesktop fake(fake::folders_under(root));
  App app = make_app(fake.desktop());
  fs::create_directories(root / "config" / "com.maralvetisko.ostrel");
  // Points the listing at the prepared folder. The temporary stream closes at the end of this
  // statement, so the settings are written out before the timed loop starts.
  std::ofstream(root / "config" / "com.maralvetisko.ostrel" / "settings.json")
      << R"({"save_dir": ")" << folder.string() << R"(", "retention": "never"})";
  for (auto _ : state) {
    size_t items = 0;
    // items is read right after the call, so the reply has to arrive before dispatch returns; an
    // error reply leaves 0 and fails the check below.
    dispatch(app, "list_history", Json::object(), [&](Reply r) { items = r ? r->size() : 0; });
    if (items != 10000) state.SkipWithError("the listing lost items");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_ListHistory10k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
