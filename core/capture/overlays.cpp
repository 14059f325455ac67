#include "core/capture/overlays.h"

#include <algorithm>

#include "core/app/focus.h"
#include "core/capture/capture.h"
#include "core/common/base64.h"
#include "core/image/deflate.h"
#include "core/common/files.h"
#include "core/common/json_record.h"
#include "core/common/os_error.h"
#include "core/desktop/system.h"

namespace ostrel {
namespace {

void close_if_overlay(const App& app, const std::string& label, const std::string& keep = "") {
  if (label.starts_with("overlay-") && label != keep) (void)app.desktop().windows.close(label);
}

void close_window(const App& app, const std::string& label) {
  auto& windows = app.desktop().windows;
  if (windows.exists(label)) (void)windows.close(label);
}

}  // namespace

WindowSpec overlay_window_spec(const std::string& label, const OverlayEntry& e) {
  WindowSpec spec;
  spec.label = label;
  spec.page = "/overlay";
  spec.title = "Ostrel";
  spec.skip_taskbar = true;
  spec.shadow = false;
  spec.resizable = false;
  spec.visible = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.backdrop = true;
  // Windows are placed in logical units: the monitor's origin (desktop
  // pixels) over its scale, and its logical size; so the window covers its
  // monitor exactly, pixel for pixel at scale 1.
  const double scale = e.scale > 0 ? double(e.scale) : 1.0;
  spec.position = Point{e.mon_x / scale, e.mon_y / scale};
  spec.size = Size{double(e.width), double(e.height)};
  return spec;
}

void open_overlay_windows(const App& app, const std::vector<std::pair<std::string, OverlayEntry>>& entries) {
  auto& windows = app.desktop().windows;
  for (const auto& [label, e] : entries) {
    const WindowSpec spec = overlay_window_spec(label, e);
    if (auto r = windows.create(spec); !r) {
      diag("overlay oyna: " + r.error());
      continue;
    }
    (void)windows.set_position(label, *spec.position);
    (void)windows.set_size(label, spec.size);
    // Where the shell can draw the frame itself, the overlay shows now, long
    // before its page could; the page learns it from its state.
    if (e.pixels && windows.show_backdrop(label, e.pixels, e.phys_width, e.phys_height)) {
      app.stores().capture.with([&](CaptureStore& store) {
        if (auto it = store.find(label); it != store.end() && it->second.pixels == e.pixels)
          it->second.frame_shown = true;
      });
    }
  }
}

std::optional<OverlayEntry> find_overlay_entry(const App& app, const std::string& label) {
  return app.stores().capture.with([&](const CaptureStore& store) -> std::optional<OverlayEntry> {
    auto it = store.find(label);
    if (it == store.end()) return std::nullopt;
    return it->second;
  });
}

namespace {

// What an overlay page is told of its frame, in the order the page gets it.
constexpr std::tuple kOverlayStateFields{
    Field{"width", &OverlayEntry::width},
    Field{"height", &OverlayEntry::height},
    Field{"scale", &OverlayEntry::scale},
    Field{"phys_width", &OverlayEntry::phys_width},
    Field{"phys_height", &OverlayEntry::phys_height},
    Field{"bypass_fullscreen_auto", &OverlayEntry::bypass_fullscreen_auto},
    Field{"new_selection", &OverlayEntry::new_selection},
    Field{"auto_commit", &OverlayEntry::auto_commit},
    Field{"mon_x", &OverlayEntry::mon_x},
    Field{"mon_y", &OverlayEntry::mon_y},
};

Json state_fields(const OverlayEntry& e, Json j) {
  j = record_json(e, kOverlayStateFields, std::move(j));
  if (!e.capture_mode.empty()) j["capture_mode"] = e.capture_mode;
  return j;
}

// The worker's stream, waited for while it is still being made.
PackedFrame packed_frame(const OverlayEntry& e) {
  if (!e.packed.valid()) return pack_frame(*e.pixels);
  try {
    return e.packed.get();
  } catch (const std::future_error&) {  // a worker that died before it
    return nullptr;
  }
}

}  // namespace

PackedFrame pack_frame(const std::vector<uint8_t>& pixels) {
  try {
    auto packed = deflate_raw(pixels);
    if (!packed) return nullptr;
    return std::make_shared<const std::vector<uint8_t>>(std::move(*packed));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::optional<PageResource> overlay_page_resource(const App& app, const std::string& path) {
  constexpr std::string_view prefix = "/__overlay/";
  if (!path.starts_with(prefix)) return std::nullopt;
  const std::string rest = path.substr(prefix.size());
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  auto entry = find_overlay_entry(app, rest.substr(0, slash));
  if (!entry) return std::nullopt;
  const std::string what = rest.substr(slash + 1);
  if (what == "state") {
    Json state = state_fields(*entry, Json::object());
    state["frame_shown"] = entry->frame_shown;
    auto text = std::make_shared<std::string>(state.dump());
    return PageResource{"application/json", text, reinterpret_cast<const uint8_t*>(text->data()), text->size()};
  }
  if (what == "frame" && entry->pixels &&
      entry->pixels->size() == size_t(entry->phys_width) * entry->phys_height * 4) {
    return PageResource{"application/octet-stream", entry->pixels, entry->pixels->data(), entry->pixels->size()};
  }
  // The same pixels deflated: the scheme hands a page its bytes in small
  // pieces, so a screen's worth crosses several times faster compressed.
  if (what == "frame.z" && entry->pixels &&
      entry->pixels->size() == size_t(entry->phys_width) * entry->phys_height * 4) {
    PackedFrame packed = packed_frame(*entry);
    if (!packed) return std::nullopt;
    return PageResource{"application/octet-stream", packed, packed->data(), packed->size()};
  }
  return std::nullopt;
}

std::expected<Json, std::string> get_overlay_state(const App& app, const std::string& label) {
  auto entry = find_overlay_entry(app, label);
  if (!entry) return std::unexpected("holat topilmadi");
  // The frame file may still be on its way (it is written after the overlays open).
  if (entry->written.valid()) entry->written.wait();
  auto bytes = read_file(entry->frame_path);
  if (!bytes) return std::unexpected("rasm o'qish: " + os_error_text(bytes.error()));
  std::string url = "data:image/png;base64,";
  base64_encode_append(url, *bytes);
  bytes->clear();
  bytes->shrink_to_fit();
  Json j = Json::object();
  j["img_data_url"] = std::move(url);
  return state_fields(*entry, std::move(j));
}

namespace {

// The pixels of every overlay no longer open (its frame file stays): a page
// reads them once, and a 4K monitor's weigh 33 MB.
void drop_closed_frames(const App& app) {
  const auto open = app.desktop().windows.labels();
  app.stores().capture.with([&](CaptureStore& store) {
    for (auto& [label, e] : store) {
      if (std::find(open.begin(), open.end(), label) != open.end()) continue;
      e.pixels.reset();
      e.packed = {};
    }
  });
}

// A cycle's end: what it freed goes back to the system, not only to the
// allocator, off the main thread (trimming a large heap takes a while).
void return_freed_memory(const App& app) { app.desktop().program.spawn_task(Work::compute, release_free_memory); }

}  // namespace

void close_all_overlays(const App& app) {
  clear_focus_claim(app);
  for (const auto& label : app.desktop().windows.labels()) close_if_overlay(app, label);
  drop_closed_frames(app);
}

namespace {

// The windows a cycle hid stay hidden after an output. Without a tray nothing
// would bring the main window back, so it stays within reach, minimised.
void keep_main_within_reach(const App& app, const HiddenForCapture& hidden) {
  if (std::find(hidden.begin(), hidden.end(), "main") == hidden.end()) return;
  if (!app.desktop().tray.shown()) (void)app.desktop().windows.minimize("main");
}

}  // namespace

void forget_hidden_windows(const App& app) { keep_main_within_reach(app, app.stores().hidden_for_capture.take()); }

void close_other_overlays(const App& app, const std::string& keep) {
  for (const auto& label : app.desktop().windows.labels()) close_if_overlay(app, label, keep);
  drop_closed_frames(app);
  return_freed_memory(app);
}

void close_overlay(const App& app, const std::string& label) {
  close_window(app, label);
  close_all_overlays(app);
  restore_hidden_windows(app);
  return_freed_memory(app);
}

void dismiss_to_background(const App& app) {
  close_all_overlays(app);
  keep_main_within_reach(app, app.stores().hidden_for_capture.get());
  return_freed_memory(app);
}

void finish_overlay(const App& app, const std::string& label) {
  close_window(app, label);
  close_all_overlays(app);
  forget_hidden_windows(app);
  return_freed_memory(app);
}

void cancel_capture(const App& app) {
  abandon_capture_cycle(app);  // a worker still grabbing opens nothing afterwards
  close_all_overlays(app);
  restore_hidden_windows(app);
  app.emit("ostrel://cancelled");
  return_freed_memory(app);
}

}  // namespace ostrel
