// The six process-wide stores. Each is one value behind its own mutex; hold
// the lock for one copy, swap, lookup or replace only, never two at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

template <typename T>
class Guarded {
 public:
  explicit Guarded(T initial = {}) : value_(std::move(initial)) {}
  T get() const { std::lock_guard lock(mutex_); return value_; }
  void set(T value) { std::lock_guard lock(mutex_); value_ = std::move(value); }
  T take() { std::lock_guard lock(mutex_); return std::exchange(value_, T{}); }
  // Runs f on the value under the lock; f must not block.
  template <typename F> auto with(F&& f) { std::lock_guard lock(mutex_); return f(value_); }

 private:
  mutable std::mutex mutex_;
  T value_;
};

// One grabbed monitor of the current capture cycle.
struct OverlayEntry {
  std::filesystem::path frame_path;
  int32_t mon_x = 0, mon_y = 0;
  uint32_t width = 0, height = 0;
  float scale = 1.0f;
  uint32_t phys_width = 0, phys_height = 0;
  bool bypass_fullscreen_auto = false;
  bool new_selection = false;
  bool auto_commit = false;
  // The capture mode of this cycle when it is not the setting's (the command
  // line asked for one); empty: the page reads the setting.
  std::string capture_mode;
  // The grabbed pixels (8-bit RGBA, phys_width x phys_height), which the
  // overlay page reads straight from memory; and the frame file's write,
  // which may still run while the overlays open (invalid: written).
  std::shared_ptr<const std::vector<uint8_t>> pixels;
  std::shared_future<void> written;
  // The shell shows the overlay already, with its own picture of the frame
  // until the page is ready.
  bool frame_shown = false;
  // The same pixels as one raw deflate stream, made by the worker once the
  // entry is published (invalid: made when asked; null: compression failed
  // or the cycle was given up first).
  std::shared_future<std::shared_ptr<const std::vector<uint8_t>>> packed;
};

struct HotkeyStatus {
  std::string accelerator;
  bool ok = true;
  std::optional<std::string> error;
  // How the desktop bound it, where it picks the key itself (a portal).
  std::optional<std::string> note;
};

struct HotkeyStatusReport {
  HotkeyStatus new_region;
  HotkeyStatus last_region;
};

using CaptureStore = std::map<std::string, OverlayEntry>;  // by overlay label
using HiddenForCapture = std::vector<std::string>;
using EditorStore = std::optional<std::filesystem::path>;
using OverlayFocusClaim = std::optional<std::string>;
using PinStore = std::map<std::string, std::string>;       // pin label -> data URL

// Declared in registration order.
struct Stores {
  Guarded<CaptureStore> capture;
  Guarded<HiddenForCapture> hidden_for_capture;
  Guarded<EditorStore> editor;
  Guarded<OverlayFocusClaim> overlay_focus_claim;
  Guarded<PinStore> pins;
  Guarded<HotkeyStatusReport> hotkey_status;
};

}  // namespace ostrel
