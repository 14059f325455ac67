#include "core/capture/capture_worker.h"

#include <memory>
#include <system_error>
#include <thread>

#include "core/desktop/system.h"

namespace ostrel {

Status start_capture_worker(const App& app, std::function<void(const std::function<void()>&)> body) {
  bool expected = false;
  if (!app.state->capture_worker_busy.compare_exchange_strong(expected, true)) {
    return std::unexpected("capture: oldingi suratga olish hali tugamadi");
  }
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto release = [app, released] {
    if (!released->exchange(true)) app.state->capture_worker_busy = false;
  };
  try {
    std::thread([body = std::move(body), release] {
      body(release);
      release();
      // The grabs, their copies and the encoders' buffers are freed by now.
      release_free_memory();
    }).detach();
  } catch (const std::system_error& e) {
    release();
    return std::unexpected(std::string("capture: ish oqimini boshlab bo'lmadi: ") + e.what());
  }
  return {};
}

}  // namespace ostrel
