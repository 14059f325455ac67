// The application handle: what every handler, worker and desktop callback
// reaches the running program through. Cheap to copy (a pointer to the state).
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app/stores.h"
#include "core/app/version.h"
#include "core/desktop/desktop.h"

namespace ostrel {

struct AppState {
  explicit AppState(Desktop d) : desktop(std::move(d)) {}
  Desktop desktop;
  Stores stores;
  // One capture worker at a time holds the slot (they write the same frame
  // files); a later one waits for it.
  std::mutex capture_slot_mutex;
  std::condition_variable capture_slot_freed;
  bool capture_slot_taken = false;               // under capture_slot_mutex
  std::atomic<int> capture_workers{0};           // started and not yet ended, waiting ones too
  std::atomic<int> tasks_running{0};             // commands on the task runner, not yet answered
  std::atomic<uint64_t> capture_cycle{0};        // bumped by every capture start and every cancel
  // What text recognition keeps loaded between its calls (core/outputs/ocr.cpp).
  std::once_flag ocr_models_made;
  std::shared_ptr<void> ocr_models;
};

struct App {
  std::shared_ptr<AppState> state;

  Desktop& desktop() const { return state->desktop; }
  Stores& stores() const { return state->stores; }
  const Folders& folders() const { return state->desktop.folders; }

  // Broadcast (to = nullopt) or to one window; delivery failures are dropped.
  void emit(const std::string& event, const Json& payload = nullptr) const;
  void emit_to(const std::string& label, const std::string& event, const Json& payload = nullptr) const;
};

// Builds the handle; the stores start with their initial values.
App make_app(Desktop desktop);

// One line on the diagnostic stream (stderr), written whole.
void diag(const std::string& line);

}  // namespace ostrel
