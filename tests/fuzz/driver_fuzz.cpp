// One line of the driver protocol, dispatched like ostrel-headless does,
// with the fake desktop's controls. Left out: what starts capture threads,
// restarts, or points the program at folders outside its temporary home
// (set_settings could aim retention at any folder of this machine).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "core/common/json.h"
#include "core/commands/driver.h"
#include "tests/fuzz/fuzz_app.h"

namespace {

const std::set<std::string_view> kLeftOut = {
    "capture_now", "debug_trigger_new_region_capture", "debug_trigger_last_region_capture", "relaunch_app",
    "set_settings", "fake.set_monitors", "fake.press_hotkey", "fake.tray_menu", "fake.close_request"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& f = ostrel::fuzz::fuzz_app();
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  // Async commands answer from the work pools, so the count outlives this call.
  auto replies = std::make_shared<std::atomic<int>>(0);
  ostrel::driver_handle_line(
      f.app, line,
      [replies](const std::string& out) {
        ++*replies;
        auto j = ostrel::parse_json(out);  // every reply is one JSON object with an id
        if (!j || !j->is_object() || !j->contains("id")) std::abort();
      },
      [&](std::string_view cmd, const ostrel::Json& args, ostrel::ReplyFn reply) {
        if (kLeftOut.contains(cmd)) {
          reply(std::unexpected(std::string("left out")));
          return true;
        }
        return ostrel::fake::fake_command(*f.fake, cmd, args, reply);
      });
  // Every line but white space gets one reply, the async commands' once their
  // work is done (the fuzzer's own timeout catches one that never comes).
  const bool asks = line.find_first_not_of(" \t\r") != std::string_view::npos;
  for (;;) {
    f.fake->run_pending();
    if (*replies > 1) std::abort();
    if (*replies == 1 || !asks) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Each input starts from the same desktop, with no files saved before.
  std::error_code ec;
  for (const char* saved : {"Pictures", "Desktop"}) std::filesystem::remove_all(f.root / saved, ec);
  std::lock_guard l(f.fake->state->mutex);
  f.fake->state->failures.clear();
  f.fake->state->events.clear();
  f.fake->state->windows.erase(std::remove_if(f.fake->state->windows.begin(), f.fake->state->windows.end(),
                                              [](const auto& w) { return w.spec.label != "main"; }),
                               f.fake->state->windows.end());
  f.app.stores().pins.set({});
  return 0;
}
