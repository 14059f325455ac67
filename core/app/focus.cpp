/*
 * Decides which window may take keyboard focus, asks the desktop to give it, and records the steps
 * in a log in the config folder. A window that calls focus_self with claim set becomes the holder,
 * and calls without a claim from other windows are refused until clear_focus_claim runs or another
 * window claims. Allowed calls go on to focus_window, which logs what the desktop reported.
 */
#include "core/app/focus.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/app/paths.h"
#include "core/common/files.h"
#include "core/desktop/system.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

const char* boolean(bool b) { return b ? "true" : "false"; }

// The first n Unicode scalar values of valid UTF-8 text.
std::string first_scalars(const std::string& s, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    // Steps over a lead byte, then over its continuation bytes (10xxxxxx), so the cut never splits
    // a character: a three-byte dash counts as one.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

}  // namespace

// UTC time from Unix milliseconds: 90061001 falls on day 1970-01-02 with 3661001 ms left over,
// giving 1970-01-02T01:01:01.001Z.
std::string focus_log_timestamp(uint64_t ms) {
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
  const year_month_day ymd(day);
  const uint64_t in_day = ms - static_cast<uint64_t>(duration_cast<milliseconds>(day.time_since_epoch()).count());
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02llu:%02llu:%02llu.%03lluZ", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), (unsigned long long)(in_day / 3'600'000),
                (unsigned long long)(in_day / 60'000 % 60), (unsigned long long)(in_day / 1000 % 60),
                (unsigned long long)(in_day % 1000));
  return out;
}

void append_focus_log(const App& app, const std::string& source, const std::string& message) {
  const fs::path dir = config_dir(app.folders());
  const fs::path log = dir / "overlay-focus.log";
  std::error_code ec;
  // A missing log sets ec and skips the rotation. Only one older log is kept, as the previous one
  // is removed before the rename.
  if (auto size = fs::file_size(log, ec); !ec && size > kFocusLogRotateAbove) {
    fs::path old = dir / "overlay-focus.log.1";
    fs::remove(old, ec);
    fs::rename(log, old, ec);
  }
  const std::string line = focus_log_timestamp(now_ms()) + " [" + source + "] " + message + "\n";
  if (auto f = open_file(log, OpenMode::append, 0644)) {
    (void)f->write_all(line);
  }
}

void clear_focus_claim(const App& app) { app.stores().overlay_focus_claim.set(std::nullopt); }

void focus_self(const App& app, const std::string& label, bool claim) {
  // A claim always wins and replaces the earlier holder. After overlay-1 has claimed, overlay-0
  // without a claim is refused, while overlay-1 may ask again.
  const bool allowed = app.stores().overlay_focus_claim.with([&](OverlayFocusClaim& c) {
    if (claim) {
      c = label;
      return true;
    }
    return !c || *c == label;
  });
  if (!allowed) {
    append_focus_log(app, "focus", "label=" + label + " claim=false natija=rad_etildi_boshqa_oyna_davo_qilgan");
    return;
  }
  if (!app.desktop().windows.exists(label)) {
    diag("focus_self: '" + label + "' oynasi topilmadi");
    append_focus_log(app, "focus", "label=" + label + " natija=oyna_topilmadi");
    return;
  }
  append_focus_log(app, "focus", "label=" + label + " claim=" + boolean(claim) + " natija=qollanmoqda");
  focus_window(app, label);
}

void diag_focus_log(const App& app, const std::string& line) {
  // Line breaks become spaces so that one call stays one log entry, which is then cut to 400
  // characters.
  std::string clean = line;
  for (auto& c : clean) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  append_focus_log(app, "js", first_scalars(clean, 400));
}

void focus_window(const App& app, const std::string& label) {
  auto& windows = app.desktop().windows;
  auto outcome = windows.focus_window(label);
  if (!outcome) {
    diag("focus_window: HWND olinmadi (" + outcome.error() +
         ") — oynaning o'z fokus so'rovi ishlatiladi");
    (void)windows.focus(label);
    return;
  }
  // Not a reason to stop: the entry below still records the refusal as
  // setForegroundWindow_ok=false.
  if (!outcome->set_foreground_ok) {
    diag("focus_window: SetForegroundWindow rad etdi — oyna ko'rinadi, lekin klaviatura fokusi bo'lmasligi "
         "mumkin");
  }
  std::string movefocus = "ok";
  if (outcome->webview_error) {
    diag("focus_window: webview fokusi: " + *outcome->webview_error);
    movefocus = "xato:" + *outcome->webview_error;
    // Spaces become underscores so the error stays a single field in the space-separated log
    // entry.
    for (auto& c : movefocus) {
      if (c == ' ') c = '_';
    }
  }
  append_focus_log(app, "win",
                   "label=" + label + " fg_was_self=" + boolean(outcome->fg_was_self) +
                       " setForegroundWindow_ok=" + boolean(outcome->set_foreground_ok) +
                       " webview_movefocus=" + movefocus);
}

}  // namespace ostrel
