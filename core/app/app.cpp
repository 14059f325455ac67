#include "core/app/app.h"

#include <cstdio>

namespace ostrel {

App make_app(Desktop desktop) { return App{std::make_shared<AppState>(std::move(desktop))}; }

void App::emit(const std::string& event, const Json& payload) const {
  (void)state->desktop.windows.emit(std::nullopt, event, payload);
}

void App::emit_to(const std::string& label, const std::string& event, const Json& payload) const {
  (void)state->desktop.windows.emit(label, event, payload);
}

void diag(const std::string& line) {
  // One call per line: stderr is unbuffered and locked for the call, so
  // lines from different threads stay whole.
  const std::string out = line + "\n";
  (void)std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace ostrel
