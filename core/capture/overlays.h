// Overlay windows: one per monitor, hidden until their page shows them, and
// the operations that end or thin out an overlay set.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/app/app.h"

namespace ostrel {

// The attributes of an overlay window, on its entry's monitor.
WindowSpec overlay_window_spec(const std::string& label, const OverlayEntry& e);
void open_overlay_windows(const App& app, const std::vector<std::pair<std::string, OverlayEntry>>& entries);
std::optional<OverlayEntry> find_overlay_entry(const App& app, const std::string& label);
std::expected<Json, std::string> get_overlay_state(const App& app, const std::string& label);

// What the app's own URI scheme serves the overlay page beside the commands,
// so a frame reaches it without a PNG or Base64 round trip:
//   /__overlay/<label>/state  the overlay state without `img_data_url` (JSON)
//   /__overlay/<label>/frame  the frame's RGBA pixels
//   /__overlay/<label>/frame.z  the same pixels as one raw deflate stream
struct PageResource {
  std::string mime;
  std::shared_ptr<const void> keep;  // owns the bytes
  const uint8_t* data = nullptr;
  size_t size = 0;
};
std::optional<PageResource> overlay_page_resource(const App& app, const std::string& path);
// A frame as frame.z serves it; null when compression fails. Capture workers
// make it right after publishing their entries, so the main thread, which
// runs the scheme, seldom waits for it.
using PackedFrame = std::shared_ptr<const std::vector<uint8_t>>;
PackedFrame pack_frame(const std::vector<uint8_t>& pixels);

void close_all_overlays(const App& app);
void forget_hidden_windows(const App& app);

void close_other_overlays(const App& app, const std::string& keep);
void close_overlay(const App& app, const std::string& label);
void dismiss_to_background(const App& app);
void finish_overlay(const App& app, const std::string& label);
void cancel_capture(const App& app);

}  // namespace ostrel
