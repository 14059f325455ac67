/*
 * Turns the program's arguments into one LaunchRequest and, separately, carries such a request
 * out. Parsing needs no App: it reads the words left to right, then checks which flags came
 * together, and stops at the first mistake. Running a request shows the main window or starts a
 * capture, either at once or after a sleep on a separate thread that hands the start back to the
 * main thread.
 */
#include "core/commands/command_line.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "core/capture/capture.h"
#include "core/commands/main_window.h"

namespace ostrel {

namespace {

// Matched exactly, so "Region" is refused; an accepted word goes to start_capture unchanged.
constexpr const char* kModes[] = {"region", "window", "fullscreen"};

bool is_mode(const std::string& v) {
  for (const char* m : kModes)
    if (v == m) return true;
  return false;
}

// The whole text must be one plain decimal number. "1.5" passes; "1,5" and "1e3" stop the
// conversion early, so end falls short of the text's end. from_chars also reads "inf" and "nan",
// and a NaN would slip through both range comparisons, hence isfinite.
std::expected<double, std::string> parse_delay(const std::string& v) {
  double d = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d, std::chars_format::fixed);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d) || d < 0 ||
      d > kMaxLaunchDelay)
    return std::unexpected("--delay soniyalar soni bo'lishi kerak (0 dan 3600 gacha), berilgani: '" + v + "'");
  return d;
}

void start_requested(const App& app, const LaunchRequest& r) {
  if (r.kind == LaunchRequest::Kind::LastRegion) {
    if (auto s = start_last_region_capture(app); !s) diag("capture (buyruq qatori) xato: " + s.error());
    return;
  }
  // Without a mode: what the new-region hotkey does. With one: that mode for
  // this cycle, as a capture asked for from the program itself.
  const auto trigger = r.mode.empty() ? CaptureTrigger::NewRegionHotkey : CaptureTrigger::MainOrTray;
  if (auto s = start_capture(app, trigger, r.mode); !s) diag("capture (buyruq qatori) xato: " + s.error());
}

}  // namespace

std::expected<LaunchRequest, std::string> parse_command_line(const std::vector<std::string>& args) {
  LaunchRequest r;
  bool capture = false, last = false, help = false, delay = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i], value;
    bool has_value = false;
    // Splits "--delay=5" into "--delay" and "5". "--capture=" counts as having a value, an empty
    // one, and is refused as a mode, unlike a bare --capture. "--help=1" matches no branch and
    // ends as unknown.
    if (auto eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a.resize(eq);
      has_value = true;
    }
    // Marks a flag as seen, for the combination checks after the loop too. A repeat leaves its
    // error in ok; the value checks below are skipped then, so the repeat is what gets reported.
    auto once = [&](bool& seen) -> std::expected<void, std::string> {
      if (seen) return std::unexpected(a + " ikki marta berilgan");
      seen = true;
      return {};
    };
    std::expected<void, std::string> ok;
    if (a == "--driver" && !has_value) {
      continue;
    } else if ((a == "--help" || a == "-h") && !has_value) {
      ok = once(help);
    } else if (a == "--last-region" && !has_value) {
      ok = once(last);
    } else if (a == "--capture") {
      ok = once(capture);
      // The mode is optional: a following word that is no flag is it.
      if (!has_value && i + 1 < args.size() && !args[i + 1].starts_with("-")) {
        // Consumes the word, so the loop doesn't read it again as a flag. In "--capture --delay 3"
        // the next word starts with "-", and the mode stays empty.
        value = args[++i];
        has_value = true;
      }
      if (ok && has_value && !is_mode(value))
        return std::unexpected("--capture turi region, window yoki fullscreen bo'lishi kerak, berilgani: '" + value +
                               "'");
      r.mode = value;
    } else if (a == "--delay") {
      ok = once(delay);
      if (!has_value) {
        if (i + 1 >= args.size()) return std::unexpected("--delay dan keyin soniyalar soni kerak");
        // The next word is taken even if it starts with "-": "--delay -1" is refused by
        // parse_delay as out of range.
        value = args[++i];
      }
      if (ok) {
        auto d = parse_delay(value);
        if (!d) return std::unexpected(d.error());
        r.delay = *d;
      }
    } else {
      return std::unexpected("noma'lum parametr: '" + args[i] + "' (ostrel --help)");
    }
    if (!ok) return std::unexpected(ok.error());
  }
  // Help comes before the combination checks, so "--help --delay 5" is still Help; a mistake found
  // in the loop has already returned.
  if (help) {
    r.kind = LaunchRequest::Kind::Help;
    return r;
  }
  if (capture && last) return std::unexpected("--capture va --last-region birga berilmaydi");
  if (delay && !capture && !last) return std::unexpected("--delay faqat --capture yoki --last-region bilan ishlaydi");
  if (capture) r.kind = LaunchRequest::Kind::Capture;
  if (last) r.kind = LaunchRequest::Kind::LastRegion;
  return r;
}

const std::string& command_line_help() {
  static const std::string text =
      "Foydalanish: ostrel [PARAMETRLAR]\n"
      "\n"
      "Parametrsiz: Ostrel'ni ishga tushiradi; u allaqachon ishlayotgan bo'lsa, uning oynasini oldinga chiqaradi.\n"
      "Ostrel ishlayotgan bo'lsa, so'rov unga uzatiladi; ishlamayotgan bo'lsa, avval u ishga tushadi.\n"
      "\n"
      "  --capture [region|window|fullscreen]\n"
      "                   skrinshot olish: region — sohani belgilash, window — oynani tanlash,\n"
      "                   fullscreen — butun ekran muharrirda; turi berilmasa — PrintScreen kabi\n"
      "  --last-region    oxirgi regionni qayta olish (Ctrl+PrintScreen kabi)\n"
      "  --delay SONIYA   olishdan oldin SONIYA kutish (0 dan 3600 gacha, kasr bo'lishi mumkin)\n"
      "  --help           shu yordamni ko'rsatish\n"
      "\n"
      "Klavishalarni kompozitor boshqaradigan muhitlarda (masalan, Wayland) shu buyruqlarni uning\n"
      "sozlamalarida klavishaga bog'lang, masalan: ostrel --capture region\n"
      "\n"
      "Chiqish kodlari: 0 — bajarildi yoki uzatildi, 2 — noto'g'ri parametr.\n";
  return text;
}

void run_launch_request(const App& app, const LaunchRequest& request) {
  if (request.kind == LaunchRequest::Kind::Show || request.kind == LaunchRequest::Kind::Help) {
    show_main_window(app);
    return;
  }
  // Starts on the calling thread, without going through run_on_main, so the caller must already be
  // on the main thread.
  if (request.delay <= 0) {
    start_requested(app, request);
    return;
  }
  try {
    // The thread is detached and outlives this call, so it holds copies of app and request; the
    // inner lambda copies them again because the thread may end before the main loop runs it. If
    // no thread can be started, the request is logged and dropped.
    std::thread([app, request] {
      std::this_thread::sleep_for(std::chrono::duration<double>(request.delay));
      app.desktop().program.run_on_main([app, request] { start_requested(app, request); });
    }).detach();
  } catch (const std::system_error& e) {
    diag(std::string("capture (buyruq qatori) xato: kutish uchun oqim yo'q: ") + e.what());
  }
}

}  // namespace ostrel
