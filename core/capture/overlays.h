// Overlay windows: one per monitor, hidden until their page shows them, and
// the operations that end or thin out an overlay set.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/app/app.h"

namespace ostrel {

void open_overlay_windows(const App& app, const std::vector<std::pair<std::string, OverlayEntry>>& entries);
std::optional<OverlayEntry> find_overlay_entry(const App& app, const std::string& label);
std::expected<Json, std::string> get_overlay_state(const App& app, const std::string& label);

void close_all_overlays(const App& app);
void forget_hidden_windows(const App& app);

void close_other_overlays(const App& app, const std::string& keep);
void close_overlay(const App& app, const std::string& label);
void dismiss_to_background(const App& app);
void finish_overlay(const App& app, const std::string& label);
void cancel_capture(const App& app);

}  // namespace ostrel
