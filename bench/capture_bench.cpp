// The capture path on the in-memory desktop with two 4K monitors of
// realistic content: from start_capture to the overlay windows built (less
// the fixed 160 ms wait before the grab), the 4K overlay state a page asks
// for, the main thread's share of serving it frame.z, and the peak memory a
// cycle adds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/fixtures/screen.h"
#include "core/capture/capture.h"
#include "core/capture/overlays.h"
#include "core/commands/commands.h"
#include "platform/fake/fake_desktop.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

struct Bed {
  fake::FakeDesktop fake{fake::folders_under(fs::temp_directory_path() / "ostrel-bench-capture")};
  App app = make_app(fake.desktop());
  Bed() {
    const auto& screen = sample_screen_4k();
    fake.state->monitors = {Monitor{"a", 0, 0, screen.width, screen.height, 1.0, true},
                            Monitor{"b", int32_t(screen.width), 0, screen.width, screen.height, 1.0, false}};
    fake.state->frames = {{"a", screen}, {"b", screen}};
  }
  // Runs one cycle to its overlay windows; returns the time it took.
  double cycle_ms() {
    const auto t0 = std::chrono::steady_clock::now();
    if (!start_capture(app, CaptureTrigger::NewRegionHotkey)) return -1;
    while (!app.desktop().windows.exists("overlay-1")) {
      fake.run_pending();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    while (app.state->capture_workers > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ms;
  }
};

Bed& bed() {
  static Bed b;
  return b;
}

long rss_peak_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

long rss_now_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// First, in a fresh process, so no earlier cycle's heap hides the peak.
void BM_CapturePeakMemory(benchmark::State& state) {
  Bed& b = bed();
  for (auto _ : state) {
    const long idle = rss_now_kb();
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the high-water mark here
    b.cycle_ms();
    state.counters["peak_above_idle_MB"] = double(rss_peak_kb() - idle) / 1024;
  }
}
BENCHMARK(BM_CapturePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CaptureTwo4KToOverlays(benchmark::State& state) {
  Bed& b = bed();
  for (auto _ : state) {
    const double ms = b.cycle_ms();
    if (ms < 0) state.SkipWithError("the capture did not start");
    state.SetIterationTime((ms - std::chrono::duration<double, std::milli>(kBeforeGrabWait).count()) / 1000);
  }
}
BENCHMARK(BM_CaptureTwo4KToOverlays)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OverlayState4K(benchmark::State& state) {
  Bed& b = bed();
  b.cycle_ms();
  size_t bytes = 0;
  for (auto _ : state) {
    // Built and serialised, as the page's reply travels.
    dispatch(b.app, "get_overlay_state", Json{{"label", "overlay-0"}},
             [&](Reply r) { bytes = r ? r->dump().size() : 0; });
    if (bytes == 0) state.SkipWithError("no overlay state");
  }
  state.counters["reply_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_OverlayState4K)->Unit(benchmark::kMillisecond);

// What the app scheme, on the main thread, spends on a 4K frame.z once the
// cycle's worker is through.
void BM_OverlayFrameZ4K(benchmark::State& state) {
  Bed& b = bed();
  b.cycle_ms();
  size_t bytes = 0;
  for (auto _ : state) {
    auto served = overlay_page_resource(b.app, "/__overlay/overlay-0/frame.z");
    bytes = served ? served->size : 0;
    if (bytes == 0) state.SkipWithError("no frame.z");
  }
  state.counters["served_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_OverlayFrameZ4K)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ostrel
