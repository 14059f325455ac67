#include "core/app/app.h"

#include <unistd.h>

namespace ostrel {

App make_app(Desktop desktop) { return App{std::make_shared<AppState>(std::move(desktop))}; }

void App::emit(const std::string& event, const Json& payload) const {
  (void)state->desktop.windows.emit(std::nullopt, event, payload);
}

void App::emit_to(const std::string& label, const std::string& event, const Json& payload) const {
  (void)state->desktop.windows.emit(label, event, payload);
}

void diag(const std::string& line) {
  // One write per line keeps lines from different threads whole.
  std::string out = line + "\n";
  const char* p = out.data();
  size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace ostrel
