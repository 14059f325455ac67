/*
 * Exercises the command layer from name lookup and argument decoding to the single reply, along
 * with the main window, tray and setup behaviour behind it. Most tests go through the fixture's
 * call(), which dispatches a command and pumps the fake main-thread queue until the reply arrives.
 * Tests that care when a reply comes, or whether it comes at all, use dispatch directly. Failures
 * are provoked through the fake's failures map or through facilities that throw, and the results
 * are read from the fake's recorded windows, events and tray.
 */
#include <stdexcept>

#include "core/common/base64.h"
#include "core/image/codec.h"
#include "core/settings/settings.h"
#include "core/commands/driver.h"
#include "tests/unit/fixture.h"

namespace ostrel::test {
namespace {

using CommandsTest = CoreTest;

// The 43 of the page contract; what the shell alone knows (whether a tray
// shows the icon, say) is a shell operation, not a command.
TEST_F(CommandsTest, TheTableHoldsAll43Names) {
  const auto& names = command_names();
  // Adding or removing a command must change this number too. The names below are a sample, not
  // the full list.
  EXPECT_EQ(names.size(), 43u);
  for (auto name : {"capture_now", "finish_capture", "save_to_history", "upload_image", "get_settings",
                    "relaunch_app", "request_screen_capture"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

TEST_F(CommandsTest, NamesAreExact) {
  // Neither case nor a trailing space is forgiven, and the empty name is refused like an unknown
  // one. The name is echoed exactly as it was given.
  for (auto name : {"Get_settings", "get_settings ", "GET_SETTINGS", ""}) {
    auto r = call(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "noma'lum buyruq: " + std::string(name));
  }
}

// Argument decoding rejects before the handler runs and names the command
// and the argument.
TEST_F(CommandsTest, MissingOrMistypedArgumentsNeverReachTheHandler) {
  struct Case { const char* cmd; Json args; std::string error; };
  // Each row has one bad argument. Whole-number arguments such as x refuse both a fraction and a
  // negative value with the same range message, whose upper end is 2^32 - 1. The width of
  // resize_main is merely a number, which is why a later test can pass 700.5 as its height.
  const std::vector<Case> cases = {
      {"pin_image", {{"pngB64", "x"}, {"width", 3}}, "pin_image buyrug'i: 'height' argumenti yo'q"},
      {"save_to_history", {{"png_b64", "x"}}, "save_to_history buyrug'i: 'pngB64' argumenti yo'q"},
      {"save_to_history", {{"pngB64", 5}}, "save_to_history buyrug'i: 'pngB64' argumenti matn bo'lishi kerak"},
      {"focus_self", {{"label", "a"}, {"claim", "true"}}, "focus_self buyrug'i: 'claim' argumenti true/false bo'lishi kerak"},
      {"finish_capture", {{"label", "a"}, {"x", 1.5}, {"y", 0}, {"width", 1}, {"height", 1}},
       "finish_capture buyrug'i: 'x' argumenti 0…4294967295 oralig'idagi butun son bo'lishi kerak"},
      {"finish_capture", {{"label", "a"}, {"x", -1}, {"y", 0}, {"width", 1}, {"height", 1}},
       "finish_capture buyrug'i: 'x' argumenti 0…4294967295 oralig'idagi butun son bo'lishi kerak"},
      {"resize_main", {{"width", "900"}, {"height", 700}}, "resize_main buyrug'i: 'width' argumenti son bo'lishi kerak"},
      {"set_settings", {{"settings", "{}"}}, "set_settings buyrug'i: 'settings' argumenti obyekt bo'lishi kerak"},
  };
  for (const auto& c : cases) {
    auto r = call(c.cmd, c.args);
    ASSERT_FALSE(r) << c.cmd;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(fake->state->windows.empty());  // no pin window was opened
  EXPECT_TRUE(event_names().empty());
}

TEST_F(CommandsTest, ExtraKeysAreIgnoredAndErrorsPassUnchanged) {
  // Alt+X already belongs to the last-region hotkey, so set_hotkey itself must refuse it. Getting
  // that refusal, and not a complaint about "unused", shows that the extra key was passed over and
  // that the handler's own error arrived without a prefix.
  write_text(settings_file(), R"({"save_dir": "/a", "retention": "7", "hotkey_last_region": "Alt+X"})");
  auto r = call("set_hotkey", {{"hotkey", "Alt+X"}, {"unused", 1}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Bu klavisha kombinatsiyasi 'Oxirgi region' hotkeyiga band");
}

TEST_F(CommandsTest, PermissionQueriesAnswerTrue) {
  // Even with the screens failing, both queries answer true, so the answer does not depend on a
  // working screen.
  fake->state->failures["screens"] = "no screen";
  EXPECT_EQ(*call("screen_capture_status"), true);
  EXPECT_EQ(*call("request_screen_capture"), true);
}

// ocr_region works on the task runner and answers later on the main thread.
TEST_F(CommandsTest, OcrRegionAnswersFromTheMainThreadLater) {
  std::optional<Reply> got;
  bool on_main = false;
  dispatch(app, "ocr_region", {{"pngB64", "x"}}, [&](Reply r) {
    got = std::move(r);
    on_main = app.desktop().program.on_main_thread();
  });
  // Still empty right after dispatch: the reply must not be made inside the call. It arrives from
  // run_pending below, on this thread, which stands for the main thread.
  EXPECT_FALSE(got);
  // Waits at most 3000 rounds of 10 ms, about 30 seconds, and stops as soon as the reply is in.
  for (int i = 0; i < 3000 && !got; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fake->run_pending();
  }
  ASSERT_TRUE(got);
  EXPECT_TRUE(on_main);
  // "x" is no usable image, so the reply is an error. It still has to come by the same route, and
  // the count of running tasks must be back at zero by then.
  EXPECT_FALSE(*got);
  EXPECT_EQ(app.state->tasks_running, 0);
}

TEST_F(CommandsTest, RelaunchRestartsWithoutAReply) {
  int replies = 0;
  // Uses dispatch because call() expects exactly one reply and would wait through all its rounds
  // for one that never comes.
  dispatch(app, "relaunch_app", Json::object(), [&](Reply) { ++replies; });
  EXPECT_EQ(replies, 0);
  EXPECT_EQ(fake->state->restarts, 1);
}

TEST_F(CommandsTest, EventsToOneWindowReachOnlyIt) {
  WindowSpec editor;
  editor.label = "editor";
  ASSERT_TRUE(fake->desktop().windows.create(editor));
  app.emit_to("editor", "ostrel://editor-reload");
  app.emit_to("gone", "ostrel://editor-reload");  // delivery failure: dropped
  ASSERT_EQ(fake->state->events.size(), 1u);
  EXPECT_EQ(fake->state->events[0].to, "editor");
}

// A core with its main window already open when run_setup runs. The sizes matter to the resize
// test: the window opens at 720 by 620 and may not go below 520 by 480.
class MainWindowTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    WindowSpec main;
    main.label = "main";
    main.size = {720, 620};
    main.min_size = Size{520, 480};
    ASSERT_TRUE(fake->desktop().windows.create(main));
    ASSERT_TRUE(run_setup(app));
  }
  // Returns a copy taken at the moment of the call, so each check asks again. The window must
  // exist, since the result is dereferenced unchecked.
  WindowState main_state() { return *fake->desktop().windows.state("main"); }
};

TEST_F(MainWindowTest, CloseHidesAndShowBringsItBack) {
  auto& windows = fake->desktop().windows;
  ASSERT_TRUE(fake::fake_command(*fake, "fake.close_request", {{"label", "main"}}, [](auto r) { EXPECT_EQ(*r, true); }));
  EXPECT_TRUE(windows.exists("main"));
  EXPECT_FALSE(main_state().visible);
  // Index 0 is the main window, the first one SetUp creates. Marking it minimised by hand makes
  // the tray's "show" undo two things at once, hidden and minimised.
  fake->state->windows[0].state.minimized = true;
  fake->state->tray_on_menu("show");
  EXPECT_TRUE(main_state().visible);
  EXPECT_FALSE(main_state().minimized);
  EXPECT_TRUE(main_state().focused);
  // Hidden a second time so that the show_main command is tested apart from the tray item, which
  // has just shown the window.
  ASSERT_TRUE(windows.hide("main"));
  ASSERT_TRUE(call("show_main"));
  EXPECT_TRUE(main_state().visible);
}

// Without a tray a hidden main window could not come back: closing it, and a
// cycle that leaves the windows it hid put away, minimise it instead.
TEST_F(MainWindowTest, WithoutATrayTheMainWindowIsMinimisedNotHidden) {
  for (bool tray : {true, false}) {
    fake->state->tray_shown = tray;
    ASSERT_TRUE(fake::fake_command(*fake, "fake.close_request", {{"label", "main"}}, [](auto) {}));
    // Both expectations are !tray: with a tray the window is hidden and not minimised, without one
    // it stays visible but minimised.
    EXPECT_EQ(main_state().visible, !tray) << tray;
    EXPECT_EQ(main_state().minimized, !tray) << tray;
    ASSERT_TRUE(call("show_main"));
    for (const char* end : {"finish_overlay", "dismiss_to_background"}) {
      ASSERT_TRUE(fake->desktop().windows.hide("main"));
      // Sets up by hand what a capture cycle leaves behind, a list of the windows it hid. Both
      // commands that end a cycle must then treat "main" by the same tray rule as closing does.
      app.stores().hidden_for_capture.set({"main"});
      ASSERT_TRUE(std::string(end) == "finish_overlay" ? call(end, {{"label", "overlay-0"}}) : call(end));
      EXPECT_EQ(main_state().visible, !tray) << end << " " << tray;
      EXPECT_EQ(main_state().minimized, !tray) << end << " " << tray;
      ASSERT_TRUE(call("show_main"));
    }
  }
}

TEST_F(MainWindowTest, TrayHasItsThreeItemsAndQuitExits) {
  std::vector<std::string> menu;
  // Id and text are joined into one string, so that a single comparison covers order, ids and
  // labels.
  for (auto& i : fake->state->tray_menu) menu.push_back(i.id + "=" + i.text);
  EXPECT_EQ(menu, (std::vector<std::string>{"show=Oynani ko'rsatish", "capture=Ostrel ol", "quit=Chiqish"}));
  EXPECT_EQ(fake->state->tray_tooltip, "Ostrel");
  // An id that is not in the menu must not end the program; exit_code stays empty until "quit"
  // sets it to 0.
  fake->state->tray_on_menu("unknown");
  EXPECT_FALSE(fake->state->exit_code);
  fake->state->tray_on_menu("quit");
  EXPECT_EQ(fake->state->exit_code, 0);
}

TEST_F(MainWindowTest, ResizeIsClampedByTheWindowAndCentred) {
  ASSERT_TRUE(call("resize_main", {{"width", 900}, {"height", 700.5}}));
  EXPECT_EQ(main_state().size.width, 900);
  EXPECT_EQ(main_state().size.height, 700.5);
  // Centred on a screen 1920 wide: (1920 - 900) / 2 = 510. The 100 by 100 request below ends at
  // the minimum, 520 by 480.
  EXPECT_EQ(main_state().position.x, (1920 - 900) / 2.0);
  ASSERT_TRUE(call("resize_main", {{"width", 100}, {"height", 100}}));
  EXPECT_EQ(main_state().size.width, 520);
  EXPECT_EQ(main_state().size.height, 480);
}

TEST_F(CoreTest, SetupFailsWhenTheTrayCannotBeMade) {
  fake->state->failures["tray"] = "no tray host";
  auto r = run_setup(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no tray host");
}

TEST_F(CoreTest, SetupRunsRetentionOnceAndWritesNoSettings) {
  const auto history = root / "h";
  write_text(settings_file(), R"({"save_dir": ")" + history.string() + R"(", "retention": "7"})");
  write_text(history / "ostrel-1.png", "old");
  // One second after the epoch, so the file is far past the retention set above and must be
  // deleted at setup.
  set_mtime_ms(history / "ostrel-1.png", 1000);
  const std::string before = read_text(settings_file());
  ASSERT_TRUE(run_setup(app));
  EXPECT_FALSE(std::filesystem::exists(history / "ostrel-1.png"));
  // The exact list also pins the order and shows that history-changed is sent once. The settings
  // are compared as text, so even rewriting them in another layout would fail.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"ostrel://hotkey-status", "ostrel://history-changed"}));
  EXPECT_EQ(read_text(settings_file()), before);
}

// Facilities that throw, as a library under them might.
struct ThrowingClipboard final : Clipboard {
  Status set_image(std::vector<uint8_t>, std::vector<uint8_t>) override { throw std::runtime_error("clipboard gone"); }
  Status set_text(const std::string&) override { throw std::runtime_error("clipboard gone"); }
};
// The text of bad_alloc belongs to the standard library, so the test using this type checks just
// the prefix of the error. The clipboard above carries its own text and is compared in full.
struct ThrowingCredentials final : CredentialStore {
  std::expected<std::optional<std::string>, std::string> get_token() override { throw std::bad_alloc(); }
  Status set_token(const std::string&) override { throw std::bad_alloc(); }
  Status delete_token() override { throw std::bad_alloc(); }
};

// A handler that throws, on the main thread or on the task runner, answers
// one error and leaves the program serving the next command.
TEST_F(CommandsTest, AThrowingHandlerAnswersOneErrorAndTheNextCommandRuns) {
  ThrowingClipboard clipboard;
  ThrowingCredentials credentials;
  Desktop d = fake->desktop();
  // Everything but the clipboard and the credentials is still the fixture's, so call() and
  // run_pending go on working with the new app.
  app = make_app(Desktop{d.program, d.windows, d.screens, clipboard, d.hotkeys, credentials, d.autostart, d.opener,
                         d.tray, d.folders});
  // A real one-pixel PNG gets through decoding, so the error comes from the clipboard and not from
  // a bad image.
  RgbaImage pixel{1, 1, {1, 2, 3, 255}};
  auto copied = call("copy_png", {{"pngB64", base64_encode(*encode_png(pixel))}});
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "kutilmagan xato: clipboard gone");

  write_text(settings_file(), R"({"save_dir": "/a", "retention": "never", "server_url": "http://127.0.0.1:9"})");
  std::mutex m;
  std::vector<Reply> replies;
  dispatch(app, "upload_image", {{"pngB64", "AAAA"}}, [&](Reply r) {
    // The lock allows for a reply made on a worker thread while this thread polls the list.
    std::lock_guard l(m);
    replies.push_back(std::move(r));
  });
  for (int i = 0; i < 5000 && [&] { std::lock_guard l(m); return replies.empty(); }(); ++i) {
    fake->run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Runs what is still queued before counting, so that a second reply waiting there would show up
  // in the size.
  settle();
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_FALSE(replies[0]);
  EXPECT_EQ(replies[0].error().rfind("kutilmagan xato: ", 0), 0u) << replies[0].error();
  // The next command must still be answered after both throws.
  EXPECT_TRUE(call("get_hotkey_status"));
}

// The driver's own controls beside the commands are guarded the same way:
// a throw answers {err} under the request's id, never a second reply.
TEST_F(CommandsTest, TheDriverAnswersAThrowingControlOnce) {
  std::vector<std::string> lines;
  auto write = [&](const std::string& line) { lines.push_back(line); };
  // Two controls, one throwing before it has replied and one after. For id 4 the throw becomes the
  // reply; for id 5 the reply is already written, so the throw must add no line.
  auto throws_before = [](std::string_view, const Json&, ReplyFn) -> bool { throw std::runtime_error("gone"); };
  auto throws_after = [](std::string_view, const Json&, ReplyFn reply) -> bool {
    reply(Json(1));
    throw std::runtime_error("late");
  };
  driver_handle_line(app, R"({"id": 4, "cmd": "x.control"})", write, throws_before);
  driver_handle_line(app, R"({"id": 5, "cmd": "x.control"})", write, throws_after);
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"id":4,"err":"kutilmagan xato: gone"})", R"({"id":5,"ok":1})"}));
}

}  // namespace
}  // namespace ostrel::test
