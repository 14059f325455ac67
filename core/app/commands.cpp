/*
 * Turns a command name and its JSON arguments into a call of the matching handler and passes the
 * outcome to a reply callback. One static table holds each command's name, its required arguments
 * and its handler; dispatch searches it, checks the arguments against the entry and only then runs
 * the handler. Handlers rely on that check and read their arguments without testing them again.
 * Most entries wrap a function that answers at once, while an entry with an empty handler is
 * answered with an error.
 */
#include "core/app/commands.h"

#include <algorithm>

#include "core/app/hotkeys.h"
#include "core/app/main_window.h"
#include "core/app/settings.h"
#include "core/capture/capture.h"
#include "core/capture/focus.h"
#include "core/outputs/export.h"
#include "core/outputs/history.h"

namespace ostrel {
namespace {

// WholeNumber takes only JSON integers, negative ones too, so 3.0 is refused; Number takes
// integers and fractions alike.
enum class Arg { Text, Bool, WholeNumber, Number, Object };

// Every listed argument is required, as there is no mark for an optional one. Keys that a command
// does not list are ignored.
struct ArgSpec {
  std::string_view key;
  Arg type;
};

// A handler receives arguments whose presence and JSON type were checked.
using Handler = std::function<void(const App&, const Json& args, const ReplyFn&)>;

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;
  Handler handler;  // empty: its subsystem is not built yet
};

// Success becomes an explicit JSON null, so the caller still gets a value; the error text passes
// through unchanged.
Reply null_or(const Status& s) {
  if (!s) return std::unexpected(s.error());
  return Json(nullptr);
}

// The same for results that carry a value; T has to convert to Json, and the value is copied into
// the reply.
template <typename T>
Reply value_or(const std::expected<T, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return Json(*r);
}

// Wraps a handler that answers at once.
Handler sync(std::function<Reply(const App&, const Json&)> f) {
  // The reply is called once, on the calling thread, before the handler returns. f reports failure
  // through its Reply and never sees the callback.
  return [f = std::move(f)](const App& app, const Json& args, const ReplyFn& reply) { reply(f(app, args)); };
}

Handler always_true() {
  return sync([](const App&, const Json&) -> Reply { return Json(true); });
}

// Both at() and get() throw on a missing key or another type, so key must be declared as Arg::Text
// in the same table entry; rename it in both places.
std::string text(const Json& args, const char* key) { return args.at(key).get<std::string>(); }

// Built on the first call and never changed afterwards, so references into it stay valid. Names
// must be unique: the search stops at the first match, and a second entry of the same name would
// never run.
const std::vector<Command>& table() {
  static const std::vector<Command> commands = {
      {"capture_now", {}, nullptr},
      {"cancel_capture", {}, nullptr},
      {"get_overlay_state", {{"label", Arg::Text}}, nullptr},
      {"close_other_overlays", {{"keep", Arg::Text}}, nullptr},
      {"close_overlay", {{"label", Arg::Text}}, nullptr},
      {"dismiss_to_background", {}, nullptr},
      {"finish_overlay", {{"label", Arg::Text}}, nullptr},
      {"finish_capture",
       {{"label", Arg::Text}, {"x", Arg::WholeNumber}, {"y", Arg::WholeNumber},
        {"width", Arg::WholeNumber}, {"height", Arg::WholeNumber}},
       nullptr},
      {"set_capture_mode", {{"mode", Arg::Text}},
       sync([](const App& app, const Json& a) { return null_or(set_capture_mode(app, text(a, "mode"))); })},
      {"list_capture_windows", {}, nullptr},
      {"set_last_region", {{"region", Arg::Object}}, nullptr},
      {"get_last_region", {}, nullptr},
      {"focus_self", {{"label", Arg::Text}, {"claim", Arg::Bool}},
       sync([](const App& app, const Json& a) -> Reply {
         // The reply is null even when focus is refused or the window is missing; those outcomes
         // go to the focus log.
         focus_self(app, text(a, "label"), a.at("claim").get<bool>());
         return Json(nullptr);
       })},
      {"diag_focus_log", {{"line", Arg::Text}},
       sync([](const App& app, const Json& a) -> Reply {
         diag_focus_log(app, text(a, "line"));
         return Json(nullptr);
       })},
      {"save_to_history", {{"pngB64", Arg::Text}},
       sync([](const App& app, const Json& a) { return value_or(save_to_history(app, text(a, "pngB64"))); })},
      {"list_history", {}, sync([](const App& app, const Json&) -> Reply { return list_history(app); })},
      {"read_image", {{"path", Arg::Text}},
       sync([](const App& app, const Json& a) -> Reply {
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
      {"open_editor_window", {{"path", Arg::Text}}, nullptr},
      {"get_editor_image", {}, nullptr},
      {"finish_editor_window", {}, nullptr},
      {"pin_image", {{"pngB64", Arg::Text}, {"width", Arg::Number}, {"height", Arg::Number}}, nullptr},
      {"get_pin_image", {{"label", Arg::Text}}, nullptr},
      {"close_pin", {{"label", Arg::Text}}, nullptr},
      {"ocr_region", {{"pngB64", Arg::Text}}, nullptr},
      {"upload_image", {{"pngB64", Arg::Text}}, nullptr},
      {"get_settings", {}, sync([](const App& app, const Json&) -> Reply { return get_settings(app); })},
      {"set_settings", {{"settings", Arg::Object}},
       sync([](const App& app, const Json& a) -> Reply {
         // dispatch has only established that 'settings' is an object; its content is parsed here,
         // and a parse error returns before set_settings is called.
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
      {"suspend_hotkeys", {},
       sync([](const App& app, const Json&) -> Reply { suspend_hotkeys(app); return Json(nullptr); })},
      {"resume_hotkeys", {},
       sync([](const App& app, const Json&) -> Reply { resume_hotkeys(app); return Json(nullptr); })},
      {"get_hotkey_status", {},
       sync([](const App& app, const Json&) -> Reply {
         return hotkey_report_to_json(app.stores().hotkey_status.get());
       })},
      {"show_main", {},
       sync([](const App& app, const Json&) -> Reply { show_main_window(app); return Json(nullptr); })},
      {"resize_main", {{"width", Arg::Number}, {"height", Arg::Number}},
       sync([](const App& app, const Json& a) -> Reply {
         resize_main(app, a.at("width").get<double>(), a.at("height").get<double>());
         return Json(nullptr);
       })},
      {"relaunch_app", {},
       [](const App& app, const Json&, const ReplyFn&) { app.desktop().shell.restart(); }},
      {"debug_trigger_new_region_capture", {},
       sync([](const App& app, const Json&) {
         // Answers as soon as start_capture returns: the reply tells whether the capture started,
         // not that it finished.
         return null_or(start_capture(app, CaptureTrigger::NewRegionHotkey));
       })},
      {"debug_trigger_last_region_capture", {},
       sync([](const App& app, const Json&) { return null_or(start_last_region_capture(app)); })},
      {"screen_capture_status", {}, always_true()},
      {"request_screen_capture", {}, always_true()},
  };
  return commands;
}

// JSON null matches none of the types, so an argument sent as null is reported as having the wrong
// type, not as missing.
bool has_type(const Json& v, Arg type) {
  switch (type) {
    case Arg::Text: return v.is_string();
    case Arg::Bool: return v.is_boolean();
    case Arg::WholeNumber: return v.is_number_integer();
    case Arg::Number: return v.is_number();
    case Arg::Object: return v.is_object();
  }
  return false;
}

// The word put into dispatch's type error: a string sent as resize_main's width gives "'width'
// argumenti son bo'lishi kerak".
const char* type_name(Arg type) {
  switch (type) {
    case Arg::Text: return "matn";
    case Arg::Bool: return "true/false";
    case Arg::WholeNumber: return "butun son";
    case Arg::Number: return "son";
    case Arg::Object: return "obyekt";
  }
  return "";
}

}  // namespace

// Names in table order, including commands whose handler is empty.
const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& c : table()) out.push_back(c.name);
    return out;
  }();
  return names;
}

void dispatch(const App& app, std::string_view name, const Json& args, ReplyFn reply) {
  const auto& commands = table();
  auto it = std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
  if (it == commands.end()) {
    reply(std::unexpected("noma'lum buyruq: " + std::string(name)));
    return;
  }
  static const Json kNoArgs = Json::object();
  // Arguments that are not an object, null for instance, count as an empty object: commands
  // without arguments still run, and the others get the missing-argument error.
  const Json& a = args.is_object() ? args : kNoArgs;
  for (const auto& spec : it->args) {
    auto v = a.find(spec.key);
    if (v == a.end()) {
      reply(std::unexpected(std::string(name) + " buyrug'i: '" + std::string(spec.key) + "' argumenti yo'q"));
      return;
    }
    if (!has_type(*v, spec.type)) {
      reply(std::unexpected(std::string(name) + " buyrug'i: '" + std::string(spec.key) + "' argumenti " +
                            type_name(spec.type) + " bo'lishi kerak"));
      return;
    }
  }
  // Tested after the arguments, so ocr_region without pngB64 gets the missing-argument error, and
  // with it this one.
  if (!it->handler) {
    reply(std::unexpected(std::string(name) + ": hali qurilmagan"));
    return;
  }
  // a may refer to the caller's args, so a handler that answers after returning has to copy what
  // it needs. relaunch_app's handler does not call reply at all.
  it->handler(app, a, reply);
}

}  // namespace ostrel
