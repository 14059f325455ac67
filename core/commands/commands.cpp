/*
 * Connects command names to the functions that carry them out, and sees that failures come back as
 * replies. A call enters through dispatch, which finds the name in one static table, checks the
 * arguments against that entry's specs and runs its handler under answer_guarded. Handlers are
 * built by small wrappers: some answer before dispatch returns, others work on a pool and answer
 * later from the main thread. The same table yields the list of names and the JSON description of
 * the arguments, so a new entry shows up in both.
 */
#include "core/commands/commands.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/app/focus.h"
#include "core/capture/capture.h"
#include "core/capture/last_region.h"
#include "core/capture/overlays.h"
#include "core/capture/region.h"
#include "core/common/arguments.h"
#include "core/common/text.h"
#include "core/hotkeys/hotkeys.h"
#include "core/outputs/editor_window.h"
#include "core/outputs/export.h"
#include "core/outputs/history.h"
#include "core/outputs/ocr.h"
#include "core/outputs/pins.h"
#include "core/outputs/upload.h"
#include "core/settings/settings.h"
#include "core/commands/main_window.h"
#include "core/commands/settings_change.h"

namespace ostrel {
namespace {

// A handler receives arguments whose presence and JSON type were checked.
using Handler = std::function<void(const App&, const Json& args, const ReplyFn&)>;

// The specs in args are what dispatch checks before the handler runs. A handler reads its keys
// without testing for them, so a key it reads unconditionally must be listed here as required,
// with the matching type.
struct Command {
  std::string_view name;
  ArgSpecs args;
  Handler handler;
};

// Status carries no value on success, so the page gets null; an error passes through unchanged.
Reply null_or(const Status& s) {
  if (!s) return std::unexpected(s.error());
  return Json(nullptr);
}

// Takes the result by const reference, so the value is copied into the Json; handlers that want to
// move a large value build their Reply themselves.
template <typename T>
Reply value_or(const std::expected<T, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return Json(*r);
}

// Wraps a handler that answers at once.
Handler sync(std::function<Reply(const App&, const Json&)> f) {
  // f runs on the thread that called dispatch and holds it until the reply is out; long work
  // belongs in task().
  return [f = std::move(f)](const App& app, const Json& args, const ReplyFn& reply) { reply(f(app, args)); };
}

// Wraps a handler that cannot fail and answers null.
Handler done(std::function<void(const App&, const Json&)> f) {
  // If f throws, the null is never returned, and the answer_guarded around the handler replies
  // with the error instead.
  return sync([f = std::move(f)](const App& app, const Json& a) -> Reply {
    f(app, a);
    return Json(nullptr);
  });
}

// Runs f on the pool for its kind of work and answers from the main thread:
// the loop keeps serving windows, hotkeys and other commands while f works.
Handler task(Work kind, std::function<Reply(const App&, const Json&)> f) {
  // Returns before f has run, so the work captures app, args and reply by value: the references
  // passed in may be gone by the time the pool gets to it.
  return [kind, f = std::move(f)](const App& app, const Json& args, const ReplyFn& reply) {
    // Counted before the hand-over and released after the reply, so the number covers time spent
    // queued, working and waiting for the main thread.
    app.state->tasks_running.fetch_add(1);
    app.desktop().program.spawn_task(kind, [f, app, args, reply] {
      Reply r;
      // dispatch's own guard has been left by the time this runs on the pool, so an exception from
      // f needs a second one here. Its reply function merely stores the result in r, and since f
      // is called synchronously, r is filled before it is moved on below.
      answer_guarded([&r](Reply got) { r = std::move(got); }, [&](const ReplyFn& once) { once(f(app, args)); });
      app.desktop().program.run_on_main([app, reply, r = std::move(r)]() mutable {
        reply(std::move(r));
        app.state->tasks_running.fetch_sub(1);
      });
    });
  };
}

// Answers true without asking the system anything.
Handler always_true() {
  return sync([](const App&, const Json&) -> Reply { return Json(true); });
}

// For keys declared as required Text; there is no fallback for a missing one.
std::string text(const Json& args, const char* key) { return args.at(key).get<std::string>(); }

// Built on the first call and kept for the program's life, which lets others hold references and
// views into it. The order here is the order of command_names.
const std::vector<Command>& table() {
  static const std::vector<Command> commands = {
      {"capture_now", {},
       sync([](const App& app, const Json&) { return null_or(start_capture(app, CaptureTrigger::MainOrTray)); })},
      {"cancel_capture", {}, done([](const App& app, const Json&) { cancel_capture(app); })},
      {"get_overlay_state", {{"label", Arg::Text}},
       sync([](const App& app, const Json& a) { return value_or(get_overlay_state(app, text(a, "label"))); })},
      {"close_other_overlays", {{"keep", Arg::Text}},
       done([](const App& app, const Json& a) { close_other_overlays(app, text(a, "keep")); })},
      {"close_overlay", {{"label", Arg::Text}},
       done([](const App& app, const Json& a) { close_overlay(app, text(a, "label")); })},
      {"dismiss_to_background", {}, done([](const App& app, const Json&) { dismiss_to_background(app); })},
      {"finish_overlay", {{"label", Arg::Text}},
       done([](const App& app, const Json& a) { finish_overlay(app, text(a, "label")); })},
      {"finish_capture",
       {{"label", Arg::Text}, {"x", Arg::U32}, {"y", Arg::U32}, {"width", Arg::U32}, {"height", Arg::U32}},
       sync([](const App& app, const Json& a) {
         Rect32 r{a.at("x").get<uint32_t>(), a.at("y").get<uint32_t>(), a.at("width").get<uint32_t>(),
                  a.at("height").get<uint32_t>()};
         // The rectangle is in the frame's physical pixels. finish_capture refuses a zero width or
         // height and clamps the rest to the frame.
         return value_or(finish_capture(app, text(a, "label"), r));
       })},
      {"set_capture_mode", {{"mode", Arg::Text}},
       sync([](const App& app, const Json& a) { return null_or(set_capture_mode(app, text(a, "mode"))); })},
      {"list_capture_windows", {},
       sync([](const App& app, const Json&) { return value_or(list_capture_windows(app)); })},
      {"set_last_region", {{"region", Arg::Object}},
       sync([](const App& app, const Json& a) -> Reply {
         // The argument check covers only that region is an object; its fields are checked here,
         // and the error is prefixed with the command's name.
         auto r = last_region_from_json(a.at("region"));
         if (!r) return std::unexpected("set_last_region buyrug'i: 'region' argumenti noto'g'ri: " + r.error());
         return null_or(save_last_region(app, *r));
       })},
      {"get_last_region", {},
       sync([](const App& app, const Json&) -> Reply {
         // Having no remembered region is a normal answer, null, not an error.
         auto r = load_last_region(app);
         return r ? last_region_to_json(*r) : Json(nullptr);
       })},
      {"focus_self", {{"label", Arg::Text}, {"claim", Arg::Bool}},
       done([](const App& app, const Json& a) { focus_self(app, text(a, "label"), a.at("claim").get<bool>()); })},
      {"diag_focus_log", {{"line", Arg::Text}},
       done([](const App& app, const Json& a) { diag_focus_log(app, text(a, "line")); })},
      {"save_to_history", {{"pngB64", Arg::Text}},
       sync([](const App& app, const Json& a) { return value_or(save_to_history(app, text(a, "pngB64"))); })},
      {"list_history", {}, sync([](const App& app, const Json&) -> Reply { return list_history(app); })},
      {"read_image", {{"path", Arg::Text}},
       task(Work::compute, [](const App&, const Json& a) -> Reply {
         auto r = load_image_data(text(a, "path"));
         if (!r) return std::unexpected(r.error());
         return std::move(*r);
       })},
      {"delete_history_item", {{"path", Arg::Text}},
       sync([](const App& app, const Json& a) { return null_or(delete_history_item(app, text(a, "path"))); })},
      {"run_retention", {}, sync([](const App& app, const Json&) -> Reply { return apply_retention(app); })},
      {"copy_png", {{"pngB64", Arg::Text}},
       sync([](const App& app, const Json& a) { return null_or(copy_png(app, text(a, "pngB64"))); })},
      {"save_png_to_export_dir", {{"pngB64", Arg::Text}},
       sync([](const App& app, const Json& a) {
         return value_or(save_png_to_export_dir(app, text(a, "pngB64")));
       })},
      {"open_editor_window", {{"path", Arg::Text}},
       sync([](const App& app, const Json& a) { return null_or(open_editor_window(app, text(a, "path"))); })},
      {"get_editor_image", {},
       task(Work::compute, [](const App& app, const Json&) { return value_or(get_editor_image(app)); })},
      {"finish_editor_window", {}, done([](const App& app, const Json&) {
         // Ends the cycle the way finish_overlay does: the list of windows hidden for the capture
         // is taken and they stay hidden, except that a hidden main window is minimised when there
         // is no tray.
         finish_editor_window(app);
         forget_hidden_windows(app);
       })},
      {"pin_image",
       {{"pngB64", Arg::Text}, {"width", Arg::Number}, {"height", Arg::Number}, {"x", Arg::Number, true},
        {"y", Arg::Number, true}},
       sync([](const App& app, const Json& a) {
         std::optional<Point> at;
         // The position counts only as a pair; x without y is ignored, and pin_image gets no
         // position.
         if (a.contains("x") && a.contains("y")) at = Point{a.at("x").get<double>(), a.at("y").get<double>()};
         return null_or(pin_image(app, text(a, "pngB64"), a.at("width").get<double>(), a.at("height").get<double>(), at));
       })},
      {"get_pin_image", {{"label", Arg::Text}},
       sync([](const App& app, const Json& a) { return value_or(get_pin_image(app, text(a, "label"))); })},
      {"close_pin", {{"label", Arg::Text}}, done([](const App& app, const Json& a) { close_pin(app, text(a, "label")); })},
      {"ocr_region", {{"pngB64", Arg::Text}},
       task(Work::compute, [](const App& app, const Json& a) { return value_or(ocr_region(app, text(a, "pngB64"))); })},
      {"upload_image", {{"pngB64", Arg::Text}},
       [](const App& app, const Json& args, const ReplyFn& reply) {
         // The settings as they are when the page asks: a save right after
         // must not send this upload to another server or with another token.
         task(Work::network, [settings = load_settings(app)](const App& app, const Json& a) -> Reply {
           // The wrapper is built afresh for this call and invoked at once, so the settings
           // captured above belong to this upload alone.
           auto r = upload_image(app, settings, text(a, "pngB64"));
           if (!r) return std::unexpected(r.error());
           return resp_to_json(*r);
         })(app, args, reply);
       }},
      {"get_settings", {}, sync([](const App& app, const Json&) -> Reply { return get_settings(app); })},
      {"set_settings", {{"settings", Arg::Object}},
       sync([](const App& app, const Json& a) -> Reply {
         // Nothing is applied unless the whole object converts.
         auto s = settings_from_json(a.at("settings"));
         if (!s) return std::unexpected("set_settings: 'settings' argumenti noto'g'ri: " + s.error());
         return null_or(set_settings(app, std::move(*s)));
       })},
      {"set_hotkey", {{"hotkey", Arg::Text}},
       sync([](const App& app, const Json& a) { return null_or(set_hotkey(app, text(a, "hotkey"))); })},
      {"set_hotkey_last_region", {{"hotkey", Arg::Text}},
       sync([](const App& app, const Json& a) {
         return null_or(set_hotkey_last_region(app, text(a, "hotkey")));
       })},
      {"suspend_hotkeys", {}, done([](const App& app, const Json&) { suspend_hotkeys(app); })},
      {"resume_hotkeys", {}, done([](const App& app, const Json&) { resume_hotkeys(app); })},
      {"get_hotkey_status", {},
       sync([](const App& app, const Json&) -> Reply {
         return hotkey_report_to_json(app.stores().hotkey_status.get());
       })},
      {"show_main", {}, done([](const App& app, const Json&) { show_main_window(app); })},
      {"resize_main", {{"width", Arg::Number}, {"height", Arg::Number}},
       done([](const App& app, const Json& a) {
         resize_main(app, a.at("width").get<double>(), a.at("height").get<double>());
       })},
      {"relaunch_app", {},
       [](const App& app, const Json&, const ReplyFn&) { app.desktop().program.restart(); }},
      {"debug_trigger_new_region_capture", {},
       sync([](const App& app, const Json&) {
         // The trigger is the hotkey's own, so this follows the same path as a command line
         // --capture without a mode.
         return null_or(start_capture(app, CaptureTrigger::NewRegionHotkey));
       })},
      {"debug_trigger_last_region_capture", {},
       sync([](const App& app, const Json&) { return null_or(start_last_region_capture(app)); })},
      {"screen_capture_status", {}, always_true()},
      {"request_screen_capture", {}, always_true()},
  };
  return commands;
}

}  // namespace

// Runs handle and turns an exception into an error reply. A handle that returns without answering
// is left alone, since task() answers later through its copy of once; the shared flag lives as
// long as such a copy does.
void answer_guarded(const ReplyFn& reply, const std::function<void(const ReplyFn&)>& handle) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // exchange returns the old value, so the first reply passes and later ones are dropped. A
  // handler that answers and then throws therefore sends its answer, not the error below as well.
  ReplyFn once = [answered, reply](Reply r) {
    if (!answered->exchange(true)) reply(std::move(r));
  };
  std::string what;
  try {
    handle(once);
    return;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "noma'lum";
  }
  once(std::unexpected("kutilmagan xato: " + clip_text(what, 500)));
}

// The views point at names held by the static table, so they stay valid.
const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& c : table()) out.push_back(c.name);
    return out;
  }();
  return names;
}

Json command_table_json() {
  Json out = Json::object();
  for (const auto& c : table()) {
    Json args = Json::object();
    // An optional key gets a "?" after its type, as x and y of pin_image do; a command without
    // arguments gets an empty object.
    for (const auto& spec : c.args)
      args[std::string(spec.key)] = std::string(arg_kind(spec.type)) + (spec.optional ? "?" : "");
    out[std::string(c.name)] = std::move(args);
  }
  return out;
}

void dispatch(const App& app, std::string_view name, const Json& args, ReplyFn reply) {
  const auto& commands = table();
  auto it = std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
  if (it == commands.end()) {
    reply(std::unexpected("noma'lum buyruq: " + clip_text(name)));
    return;
  }
  // Anything but an object, such as null, counts as no arguments: commands without required keys
  // still run, and the others fail in check_arguments. Static, because a may refer to it.
  static const Json kNoArgs = Json::object();
  const Json& a = args.is_object() ? args : kNoArgs;
  if (auto checked = check_arguments(name, it->args, a); !checked) {
    reply(std::unexpected(checked.error()));
    return;
  }
  // Capturing by reference is enough, as answer_guarded calls this before it returns.
  answer_guarded(reply, [&](const ReplyFn& once) { it->handler(app, a, once); });
}

}  // namespace ostrel
