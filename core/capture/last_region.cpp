/*
 * Repeats the capture of a remembered rectangle: start_last_region_capture reads it from
 * last_region.json, hides the windows and hands run_last_region_capture to the capture worker.
 * That run grabs just the monitor the label names, checks that the rectangle still fits, then
 * either copies the crop straight out or opens a single overlay. When nothing usable is remembered
 * or the screen no longer matches, control goes to fallback and an ordinary selection. The cycle
 * number taken at the start is rechecked along the way, so a later capture or cancel keeps this
 * one from opening its overlay.
 */
#include "core/capture/last_region.h"

#include <thread>

#include "core/app/focus.h"
#include "core/app/paths.h"
#include "core/capture/capture.h"
#include "core/capture/capture_worker.h"
#include "core/capture/overlays.h"
#include "core/common/files.h"
#include "core/image/codec.h"
#include "core/common/json.h"
#include "core/common/json_record.h"
#include "core/common/os_error.h"
#include "core/outputs/export.h"
#include "core/outputs/history.h"
#include "core/settings/settings.h"

namespace ostrel {
namespace {

constexpr const char* kNothingRemembered = "Hali eslab qolingan region yo'q — yangidan tanlang.";
constexpr const char* kMonitorMissing =
    "Oxirgi region monitori topilmadi (o'chirilgan/almashgan) — yangidan tanlang.";
constexpr const char* kSizeChanged =
    "Ekran/monitor o'lchami o'zgargan — oxirgi region endi mos kelmaydi, yangidan tanlang.";

std::filesystem::path last_region_path(const App& app) { return config_dir(app.folders()) / "last_region.json"; }

Status fallback(const App& app, const std::string& message) {
  app.emit("ostrel://last-region-fallback", message);
  return start_capture(app, CaptureTrigger::LastRegionFallback);
}

// Crop to the clipboard and the history folder, with no window at all.
Status quick_copy(const App& app, const RgbaImage& frame, const LastRegion& r, uint32_t w, uint32_t h,
                  uint64_t cycle) {
  const RgbaImage region = crop(frame, r.x, r.y, w, h);
  // One file name, overwritten by each quick copy; the history gets a copy named from the time.
  const auto file = capture_dir(app.folders()) / "ostrel-last-region.png";
  auto png = encode_png(region);
  if (!png) return std::unexpected("region saqlash: " + png.error());
  if (auto wr = write_file(file, *png); !wr) return std::unexpected("region saqlash: " + os_error_text(wr.error()));
  (void)copy_image(app, region);
  // From here on the history is best effort: a failed read or write is only logged, and the
  // captured event still goes out.
  if (auto folder = ensure_history_folder(app)) {
    auto bytes = read_file(file);
    if (!bytes) {
      diag("oxirgi-region: o'qib bo'lmadi: " + os_error_text(bytes.error()));
    } else if (!write_file(*folder / history_file_name(now_ms()), *bytes)) {
      diag("oxirgi-region: tarixga yozib bo'lmadi");
    } else {
      emit_history_changed(app);
    }
  }
  app.emit("ostrel://captured", file.string());
  app.desktop().program.run_on_main([app, cycle] {
    if (is_current_cycle(app, cycle)) dismiss_to_background(app);
  });
  return {};
}

// One overlay on the region's monitor, which its page commits at once.
Status one_overlay(const App& app, const Monitor& m, size_t n, const RgbaImage& frame, uint64_t cycle) {
  const auto path = frame_file(app, n);
  auto png = encode_png(frame);
  if (!png) return std::unexpected("saqlash: " + png.error());
  // Written before the overlay opens, unlike in a full capture, so the entry's written future
  // stays invalid, which means the file is there.
  if (auto wr = write_file(path, *png); !wr) return std::unexpected("saqlash: " + os_error_text(wr.error()));
  // Trigger 0 leaves both page flags off; this overlay commits at once.
  OverlayEntry e = make_overlay_entry(path, m, frame, CaptureTrigger::MainOrTray);
  e.auto_commit = true;
  // A copy of its own, because the overlay page may read the pixels after the worker's frame is
  // gone.
  e.pixels = std::make_shared<const std::vector<uint8_t>>(frame.pixels);
  std::promise<PackedFrame> packing;
  e.packed = packing.get_future().share();
  const std::string label = overlay_label(n);
  app.stores().capture.set(CaptureStore{{label, e}});
  clear_focus_claim(app);
  append_focus_log(app, "capture", "oxirgi_region_overlay label=" + label + " monitor_soni=1");
  app.desktop().program.run_on_main([app, label, e, cycle] {
    if (is_current_cycle(app, cycle)) open_overlay_windows(app, {{label, e}});
  });
  // Compression comes after the overlay is posted so as not to delay it. The promise is fulfilled
  // even when the cycle is over, with null, so a reader waiting on packed gets an answer.
  packing.set_value(is_current_cycle(app, cycle) ? pack_frame(*e.pixels) : nullptr);
  return {};
}

// The worker's run; a fallback goes to the main thread once the worker slot
// is free, since it starts a cycle of its own.
Status run_last_region_capture(const App& app, const LastRegion& r, uint64_t cycle,
                               const std::function<void()>& release, bool hid_windows) {
  auto fall_back = [&](const char* message) -> Status {
    release();
    std::string text = message;
    app.desktop().program.run_on_main([app, text, cycle] {
      // A newer capture may have begun before this task ran; the fallback would open a cycle of
      // its own and supersede it.
      if (!is_current_cycle(app, cycle)) return;
      if (auto f = fallback(app, text); !f) report_capture_failure(app, "oxirgi-region (core) xato: ", f.error());
    });
    // Success as far as the worker is concerned: the posted task reports its own failure, and an
    // error here would notify the user as well.
    return {};
  };
  wait_before_grab(hid_windows);
  const uint64_t n = monitor_number_of(r.label);
  auto monitors = app.desktop().screens.monitors();
  if (!monitors) return std::unexpected("monitor ro'yxati: " + monitors.error());
  // Monitor numbers start at 0, so with two monitors "overlay-2" is already missing.
  if (n >= monitors->size()) return fall_back(kMonitorMissing);
  const Monitor& m = (*monitors)[n];
  auto frame = grab_monitor(app, m, n);
  if (!frame) return std::unexpected(frame.error());
  // The frame must have exactly the remembered size and contain the region's origin. The origin
  // test also keeps the subtractions below from wrapping around.
  if (frame->width <= r.x || frame->height <= r.y || r.phys_width != frame->width ||
      r.phys_height != frame->height) {
    return fall_back(kSizeChanged);
  }
  // Clips the region to the frame: x 1800 and width 300 on a 1920 wide frame give 120. Subtracting
  // x avoids the sum x + width, which could overflow 32 bits.
  const uint32_t w = std::min(frame->width - r.x, r.width), h = std::min(frame->height - r.y, r.height);
  if (!is_current_cycle(app, cycle)) return {};
  if (load_settings(app).quick_copy) return quick_copy(app, *frame, r, w, h, cycle);
  return one_overlay(app, m, n, *frame, cycle);
}

// Every key of last_region.json, in the file's order.
constexpr std::tuple kLastRegionFields{
    Field{"label", &LastRegion::label},
    Field{"x", &LastRegion::x},
    Field{"y", &LastRegion::y},
    Field{"width", &LastRegion::width},
    Field{"height", &LastRegion::height},
    Field{"phys_width", &LastRegion::phys_width},
    Field{"phys_height", &LastRegion::phys_height},
};

}  // namespace

// Inverse of overlay_label: "overlay-12" gives 12, and "overlay-+3" gives 3. A label that does not
// parse, such as "overlay-3a", gives 0, the first monitor.
uint64_t monitor_number_of(const std::string& label) {
  if (!label.starts_with("overlay-")) return 0;
  std::string_view rest = std::string_view(label).substr(8);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return 0;
  uint64_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return 0;
    const uint64_t d = uint64_t(c - '0');
    // Tested before the multiplication, since n * 10 + d would wrap silently and could name an
    // existing monitor.
    if (n > (UINT64_MAX - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

std::expected<LastRegion, std::string> last_region_from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("region obyekt bo'lishi kerak");
  LastRegion r;
  // The result is the key that failed, or null when the whole record was read; it picks the
  // message.
  if (const char* failed = read_record(j, kLastRegionFields, r, /*every_field_required=*/true)) {
    if (std::string_view(failed) == "label") return std::unexpected("'label' matni yo'q");
    return std::unexpected(std::string("'") + failed + "' 0…4294967295 oralig'idagi butun son bo'lishi kerak");
  }
  return r;
}

Json last_region_to_json(const LastRegion& r) { return record_json(r, kLastRegionFields); }

Status save_last_region(const App& app, const LastRegion& r) {
  // With the replace handler, invalid UTF-8 in the label becomes a replacement character; the
  // default handler would throw.
  const std::string text = last_region_to_json(r).dump(2, ' ', false, Json::error_handler_t::replace);
  if (auto w = write_file_atomic(last_region_path(app), text); !w) {
    return std::unexpected("last_region saqlash: " + os_error_text(w.error()));
  }
  return {};
}

// An unreadable file, broken JSON and a bad field all look like nothing remembered, so the caller
// has one case to handle.
std::optional<LastRegion> load_last_region(const App& app) {
  auto text = read_text_file(last_region_path(app), kMaxConfigBytes);
  if (!text) return std::nullopt;
  auto j = parse_json(*text);
  if (!j) return std::nullopt;
  auto r = last_region_from_json(*j);
  if (!r) return std::nullopt;
  return *r;
}

Status start_last_region_capture(const App& app) {
  auto region = load_last_region(app);
  // Decided before any window is hidden or a cycle begun, because start_capture does both itself.
  // An empty region counts as none.
  if (!region || region->width == 0 || region->height == 0) return fallback(app, kNothingRemembered);
  close_all_overlays(app);
  auto hidden = hide_windows_for_capture(app);
  const bool hid_windows = !hidden.empty();
  // Stored before the worker starts, because a failure report takes the labels from this store to
  // show the windows again.
  app.stores().hidden_for_capture.set(std::move(hidden));
  const uint64_t cycle = begin_capture_cycle(app);
  return start_capture_worker(app, cycle,
                              [app, r = *region, cycle, hid_windows](const std::function<void()>& release) {
    if (auto res = run_last_region_capture(app, r, cycle, release, hid_windows); !res) {
      report_capture_failure(app, "oxirgi-region (core) xato: ", res.error());
    }
  });
}

}  // namespace ostrel
