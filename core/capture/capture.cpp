#include "core/capture/capture.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>
#include <thread>

#include "core/app/focus.h"
#include "core/app/paths.h"
#include "core/capture/capture_worker.h"
#include "core/capture/overlays.h"
#include "core/common/files.h"
#include "core/image/codec.h"
#include "core/common/os_error.h"
#include "core/common/trace.h"
#include "core/desktop/system.h"
#include "core/outputs/editor_window.h"
#include "core/settings/settings.h"

namespace ostrel {

OverlayEntry make_overlay_entry(const std::filesystem::path& frame_path, const Monitor& m, const RgbaImage& frame,
                        CaptureTrigger trigger) {
  OverlayEntry e;
  e.frame_path = frame_path;
  e.mon_x = m.x;
  e.mon_y = m.y;
  // The page's size in logical pixels: what the window is given, so that at
  // any scale it covers the monitor exactly.
  const double scale = std::isfinite(m.scale) && m.scale > 0 ? m.scale : 1.0;
  e.width = uint32_t(std::max(1L, std::lround(m.width / scale)));
  e.height = uint32_t(std::max(1L, std::lround(m.height / scale)));
  e.scale = static_cast<float>(scale);
  e.phys_width = frame.width;
  e.phys_height = frame.height;
  e.bypass_fullscreen_auto = trigger != CaptureTrigger::MainOrTray;
  e.new_selection = trigger == CaptureTrigger::LastRegionFallback;
  e.auto_commit = false;
  return e;
}

namespace {

// Encodes the frames side by side (the encoder is the slow step of a
// capture) and writes them as the frame files of their monitor numbers.
Status write_frames(const App& app, const std::vector<RgbaView>& frames) {
  std::vector<std::expected<std::vector<uint8_t>, std::string>> pngs(frames.size());
  {
    std::vector<std::jthread> encoders;
    for (size_t i = 1; i < frames.size(); ++i) {
      try {
        encoders.emplace_back([&, i] { pngs[i] = encode_png_view(frames[i]); });
      } catch (const std::system_error&) {
        pngs[i] = encode_png_view(frames[i]);  // no thread to spare: encode here
      }
    }
    if (!frames.empty()) pngs[0] = encode_png_view(frames[0]);
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!pngs[i]) return std::unexpected("saqlash: " + pngs[i].error());
    if (auto w = write_file(frame_file(app, i), *pngs[i]); !w) {
      return std::unexpected("saqlash: " + os_error_text(w.error()));
    }
  }
  return {};
}

// Whether the frame files can be written, with the error a write would give.
Status check_writable(const App& app) {
  const auto probe = capture_dir(app.folders()) / "ostrel-cap-check.tmp";
  if (auto w = write_file(probe, {}); !w) return std::unexpected("saqlash: " + os_error_text(w.error()));
  std::error_code ec;
  std::filesystem::remove(probe, ec);
  return {};
}

// Each monitor's frame, in monitor order, up to the first that failed. Where
// the facility gains by it, the monitors after the first are grabbed at the
// same time from threads of their own.
std::vector<std::expected<RgbaImage, std::string>> grab_monitors(const App& app, const std::vector<Monitor>& monitors) {
  std::vector<std::expected<RgbaImage, std::string>> frames(monitors.size());
  auto grab = [&](size_t i) {
    frames[i] = grab_monitor(app, monitors[i], i);
    trace_mark("grabbed " + std::to_string(i));
  };
  std::vector<bool> on_thread(monitors.size(), false);
  std::vector<std::jthread> others;
  if (app.desktop().screens.grabs_in_parallel()) {
    for (size_t i = 1; i < monitors.size(); ++i) {
      try {
        others.emplace_back(grab, i);
        on_thread[i] = true;
      } catch (const std::system_error&) {
        break;  // no thread to spare: the rest here
      }
    }
  }
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (on_thread[i]) continue;
    grab(i);
    if (!frames[i] && others.empty()) break;
  }
  others.clear();  // joined
  const auto failed = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return !f.has_value(); });
  if (failed != frames.end()) frames.erase(failed + 1, frames.end());
  return frames;
}

// The worker's whole run; its error text is the reason it stopped.
Status run_capture(const App& app, CaptureTrigger trigger, const std::string& forced_mode, bool hid_windows,
                   uint64_t cycle) {
  trace_mark("worker start");
  wait_before_grab(hid_windows);
  const std::string mode = forced_mode.empty() ? load_settings(app).capture_mode : forced_mode;
  auto monitors = app.desktop().screens.monitors();
  if (!monitors) return std::unexpected("monitor ro'yxati: " + monitors.error());
  if (monitors->empty()) return std::unexpected("monitor topilmadi");
  (void)capture_dir(app.folders());

  // Every monitor is grabbed before any frame file is written, so a failing
  // monitor leaves the files of the previous set (still in the store) alone.
  std::vector<RgbaImage> frames;
  for (auto& frame : grab_monitors(app, *monitors)) {
    if (!frame) return std::unexpected(frame.error());
    frames.push_back(std::move(*frame));
  }
  if (!is_current_cycle(app, cycle)) return {};
  std::vector<std::pair<std::string, OverlayEntry>> entries;
  for (size_t i = 0; i < frames.size(); ++i) {
    entries.emplace_back(overlay_label(i), make_overlay_entry(frame_file(app, i), (*monitors)[i], frames[i], trigger));
    entries.back().second.capture_mode = forced_mode;
  }

  if (mode == "fullscreen" && trigger == CaptureTrigger::MainOrTray) {
    std::vector<RgbaView> views;
    for (const RgbaImage& f : frames) views.push_back({f.width, f.height, f.pixels});
    if (auto written = write_frames(app, views); !written) return std::unexpected(written.error());
    auto primary = std::find_if(monitors->begin(), monitors->end(), [](const Monitor& m) { return m.primary; });
    if (primary == monitors->end()) return std::unexpected("primary kadr topilmadi");
    const auto path = frame_file(app, static_cast<size_t>(primary - monitors->begin()));
    app.desktop().program.run_on_main([app, path, cycle] {
      if (!is_current_cycle(app, cycle)) return;
      if (auto r = open_editor_window(app, path.string()); !r) diag("to'liq ekran muharrir: " + r.error());
    });
    return {};
  }

  // The overlays read the pixels from memory and open before the frame files
  // are written (encoding is the slow step). A folder that cannot take the
  // files still stops the cycle here, before anything is shown.
  if (auto ok = check_writable(app); !ok) return ok;
  std::promise<void> written_promise;
  std::shared_future<void> written = written_promise.get_future().share();
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> pixels;
  std::vector<std::promise<PackedFrame>> packing(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    pixels.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(frames[i].pixels)));
    entries[i].second.pixels = pixels.back();
    entries[i].second.written = written;
    entries[i].second.packed = packing[i].get_future().share();
  }
  std::string labels;
  if (!is_current_cycle(app, cycle)) return {};
  app.stores().capture.with([&](CaptureStore& store) {
    store.clear();
    for (const auto& [label, entry] : entries) store[label] = entry;
  });
  clear_focus_claim(app);
  for (const auto& [label, _] : entries) labels += (labels.empty() ? "" : ",") + label;
  append_focus_log(app, "capture",
                   "yangi_overlay_seti monitor_soni=" + std::to_string(entries.size()) + " labellar=" + labels);
  trace_mark("published");
  app.desktop().program.run_on_main([app, entries, cycle] {
    if (is_current_cycle(app, cycle)) open_overlay_windows(app, entries);
    trace_mark("overlay windows opened");
  });
  // What is left is for later (the pages ask for the packed frames once they
  // are shown): the shell, the compositor and the pages come first while the
  // overlays are being put on the screen.
  yield_processor_to_others();
  // The pages ask for these first, the frame files are for later.
  for (size_t i = 0; i < packing.size(); ++i) {
    packing[i].set_value(is_current_cycle(app, cycle) ? pack_frame(*pixels[i]) : nullptr);
  }
  trace_mark("frames packed");
  entries.clear();
  // Encoded from the pixels the pages share: no second frame-sized copy.
  std::vector<RgbaView> views;
  for (size_t i = 0; i < frames.size(); ++i) views.push_back({frames[i].width, frames[i].height, *pixels[i]});
  auto stored = write_frames(app, views);
  views.clear();
  pixels.clear();
  written_promise.set_value();
  trace_mark("frame files written");
  if (!stored) {
    app.desktop().program.run_on_main([app] { close_all_overlays(app); });
    return std::unexpected(stored.error());
  }
  return {};
}

}  // namespace

void wait_before_grab(bool hid_windows) {
  if (hid_windows) std::this_thread::sleep_for(kBeforeGrabWait);
}
uint64_t begin_capture_cycle(const App& app) { return ++app.state->capture_cycle; }
void abandon_capture_cycle(const App& app) { ++app.state->capture_cycle; }
bool is_current_cycle(const App& app, uint64_t cycle) { return app.state->capture_cycle == cycle; }

std::string overlay_label(size_t index) { return "overlay-" + std::to_string(index); }

std::filesystem::path frame_file(const App& app, size_t index) {
  return capture_dir(app.folders()) / ("ostrel-cap-" + std::to_string(index) + ".png");
}

bool is_blank_frame(const RgbaImage& f) {
  const uint32_t sx = std::max<uint32_t>(f.width / 64, 1), sy = std::max<uint32_t>(f.height / 64, 1);
  uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (uint32_t y = 0; y < f.height; y += sy) {
    const uint8_t* row = f.pixels.data() + size_t(y) * f.width * 4;
    for (uint32_t x = 0; x < f.width; x += sx) {
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], row[x * 4 + c]);
        hi[c] = std::max(hi[c], row[x * 4 + c]);
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    if (hi[c] - lo[c] > 6) return false;
  }
  return true;
}

std::optional<std::string> oversized_monitor(const Monitor& m) {
  if (uint64_t(m.width) * m.height * 4 <= kDecodeMemoryLimit) return std::nullopt;
  return "monitor juda katta: " + std::to_string(m.width) + "x" + std::to_string(m.height) + " (ko'pi bilan " +
         std::to_string(kDecodeMemoryLimit / 4) + " piksel)";
}

std::expected<RgbaImage, std::string> grab_monitor(const App& app, const Monitor& monitor, size_t index) {
  const std::string i = std::to_string(index);
  if (auto too = oversized_monitor(monitor)) return std::unexpected("capture (monitor " + i + "): " + *too);
  const std::string limit = std::to_string(kGrabAttempts);
  std::optional<std::string> last_error;
  bool saw_blank = false;
  // A uniform frame from a facility that reads what is shown is a uniform screen.
  const bool can_be_blank = app.desktop().screens.grabs_can_be_blank();
  for (int n = 1; n <= kGrabAttempts; ++n) {
    auto frame = app.desktop().screens.grab(monitor);
    if (!frame) {
      last_error = frame.error();
      diag("capture (monitor " + i + "): xato '" + frame.error() + "', retry " + std::to_string(n) + "/" + limit);
    } else if (frame->width == 0 || frame->height == 0 ||
               frame->pixels.size() < size_t(frame->width) * frame->height * 4 ||
               (can_be_blank && is_blank_frame(*frame))) {
      diag("capture (monitor " + i + "): yakrang/bo'sh kadr, retry " + std::to_string(n) + "/" + limit);
      saw_blank = true;
    } else {
      if (n > 1) diag("capture (monitor " + i + "): " + std::to_string(n) + "-urinishda haqiqiy kadr olindi");
      return std::move(*frame);
    }
    if (n < kGrabAttempts) std::this_thread::sleep_for(kGrabRetryWait);
  }
  if (saw_blank) {
    return std::unexpected("capture blank (DXGI/WGC/GPU) — monitor " + i + " " + limit +
                           " urinishda ham yakrang/bo'sh kadr qaytardi. Windows'da gibrid grafika (Intel iGPU + "
                           "NVIDIA dGPU) yoki Windows Graphics Capture isinmasligi sabab bo'lishi mumkin.");
  }
  return std::unexpected("capture (monitor " + i + "): " + last_error.value_or("noma'lum xato") +
                         " — macOS'da Screen Recording ruxsati kerak");
}

std::vector<std::string> hide_windows_for_capture(const App& app) {
  auto& windows = app.desktop().windows;
  std::vector<std::string> hidden;
  for (const auto& label : windows.labels()) {
    if (label.starts_with("pin-") || label.starts_with("overlay-")) continue;
    auto st = windows.state(label);
    if (!st || !st->visible) continue;
    (void)windows.hide(label);
    hidden.push_back(label);
  }
  if (!hidden.empty()) std::this_thread::sleep_for(kAfterHideWait);
  return hidden;
}

void report_capture_failure(const App& app, const std::string& line_prefix, const std::string& error) {
  diag(line_prefix + error);
  app.desktop().program.run_on_main([app, error] {
    restore_hidden_windows(app);
    (void)app.desktop().program.notify(kProductName, "Skrinshot olinmadi: " + error);
  });
}

void restore_hidden_windows(const App& app) {
  auto& windows = app.desktop().windows;
  for (const auto& label : app.stores().hidden_for_capture.take()) {
    if (windows.exists(label)) (void)windows.show(label);
  }
}

Status start_capture(const App& app, CaptureTrigger trigger, const std::string& mode) {
  trace_mark("start_capture");
  close_all_overlays(app);
  auto hidden = hide_windows_for_capture(app);
  const bool hid_windows = !hidden.empty();
  for (const auto& label : hidden) trace_mark("hid " + label);
  app.stores().hidden_for_capture.set(std::move(hidden));
  const uint64_t cycle = begin_capture_cycle(app);
  return start_capture_worker(app, cycle, [app, trigger, mode, hid_windows, cycle](const std::function<void()>&) {
    if (auto r = run_capture(app, trigger, mode, hid_windows, cycle); !r) {
      report_capture_failure(app, "capture (core) xato: ", r.error());
    }
  });
}

}  // namespace ostrel
