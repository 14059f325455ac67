// The capture cycle: hide our windows, grab every monitor, open the overlays
// (or, for a full-screen capture from the main page or tray, the editor).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/app/app.h"

namespace ostrel {

// 0: main page or tray; 1: new-region hotkey; 2: fallback of a last-region capture.
enum class CaptureTrigger : int { MainOrTray = 0, NewRegionHotkey = 1, LastRegionFallback = 2 };

inline constexpr auto kAfterHideWait = std::chrono::milliseconds(140);
// Lets a compositor finish taking our hidden windows off the screen. With
// nothing hidden the X server's framebuffer already is what the user sees
// (an open menu or tooltip included), so the grab starts at once.
inline constexpr auto kBeforeGrabWait = std::chrono::milliseconds(160);
void wait_before_grab(bool hid_windows);
inline constexpr auto kGrabRetryWait = std::chrono::milliseconds(90);
inline constexpr int kGrabAttempts = 4;

// Starts a cycle; fails only when its worker cannot start, or while the
// worker of an earlier cycle still grabs (one worker at a time, so no two
// cycles write the same frame files).
// A mode given (the command line's --capture MODE) stands for this cycle
// instead of the setting; empty: the setting.
Status start_capture(const App& app, CaptureTrigger trigger, const std::string& mode = {});
Status start_last_region_capture(const App& app);

// Every start and every cancel opens a new cycle number; a worker whose
// number is no longer current publishes nothing (no frames, no store
// refill, no window), so a cancel that comes while it grabs wins.
uint64_t begin_capture_cycle(const App& app);
void abandon_capture_cycle(const App& app);
bool is_current_cycle(const App& app, uint64_t cycle);

std::vector<std::string> hide_windows_for_capture(const App& app);
void restore_hidden_windows(const App& app);
// A capture worker stopped with an error: the diagnostic line (its prefix
// names the path), then the hidden windows come back and the user is told
// in a desktop notification. Without this the program would simply vanish.
void report_capture_failure(const App& app, const std::string& line_prefix, const std::string& error);
// A monitor is grabbed only when its frame's RGBA fits kDecodeMemoryLimit,
// so that its frame file opens again; else this says why not.
std::optional<std::string> oversized_monitor(const Monitor& m);
std::expected<RgbaImage, std::string> grab_monitor(const App& app, const Monitor& monitor, size_t index);
// Uniform on a sparse ~64 x 64 grid: every channel spans at most 6 levels.
bool is_blank_frame(const RgbaImage& frame);

std::filesystem::path frame_file(const App& app, size_t index);
// The entry of a grabbed monitor, its flags taken from the trigger.
OverlayEntry make_overlay_entry(const std::filesystem::path& frame_path, const Monitor& m, const RgbaImage& frame,
                                CaptureTrigger trigger);
std::string overlay_label(size_t index);

}  // namespace ostrel
