#include "core/capture/capture_worker.h"

#include <memory>
#include <system_error>
#include <thread>

#include "core/capture/capture.h"
#include "core/desktop/system.h"

namespace ostrel {

Status start_capture_worker(const App& app, uint64_t cycle,
                            std::function<void(const std::function<void()>&)> body) {
  AppState& state = *app.state;
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto release = [app, released] {
    if (released->exchange(true)) return;
    {
      std::lock_guard lock(app.state->capture_slot_mutex);
      app.state->capture_slot_taken = false;
    }
    app.state->capture_slot_freed.notify_all();
  };
  ++state.capture_workers;
  try {
    std::thread([app, cycle, body = std::move(body), release] {
      {
        std::unique_lock lock(app.state->capture_slot_mutex);
        app.state->capture_slot_freed.wait(lock, [&] { return !app.state->capture_slot_taken; });
        app.state->capture_slot_taken = true;
      }
      // A newer capture or a cancel came while this one waited: its grab
      // would be thrown away.
      if (is_current_cycle(app, cycle)) body(release);
      release();
      // The grabs, their copies and the encoders' buffers are freed by now.
      release_free_memory();
      --app.state->capture_workers;
    }).detach();
  } catch (const std::system_error& e) {
    --state.capture_workers;
    return std::unexpected(std::string("capture: ish oqimini boshlab bo'lmadi: ") + e.what());
  }
  return {};
}

}  // namespace ostrel
