/*
 * Checks the hotkey code from its pure functions up to the app's commands. Tables of texts go
 * straight to the accelerator parser and the error explanation; the fixture cases call
 * register_hotkeys or a command by name, then compare the reply with what the fake platform
 * recorded, the saved settings and the captured stderr. The fake's state lasts through a whole
 * case, so events are cleared before a step whose own events are counted.
 */
#include "platform/accelerator.h"
#include "core/hotkeys/hotkeys.h"
#include "tests/unit/fixture.h"

namespace ostrel::test {
namespace {

TEST(HotkeyReport, KeysInTheirOrderAndNoErrorAsNull) {
  const HotkeyStatusReport report{{"PrintScreen", true, std::nullopt}, {"Ctrl+PrintScreen", false, "band"}};
  // Comparing the dumped text, not parsed JSON, makes the order of the keys count, and shows that
  // a missing error is written as null rather than left out.
  EXPECT_EQ(hotkey_report_to_json(report).dump(),
            R"({"new_region":{"accelerator":"PrintScreen","ok":true,"error":null},)"
            R"("last_region":{"accelerator":"Ctrl+PrintScreen","ok":false,"error":"band"}})");
}

TEST(Accelerator, AcceptedTexts) {
  // The modifiers are bits in one number, so a repeated one changes nothing: "Ctrl+Ctrl+5" must
  // give kModControl alone, with the bare 5 named "Digit5".
  struct Case { const char* text; unsigned mods; const char* code; };
  for (const auto& c : std::vector<Case>{
           {"PrintScreen", 0, "PrintScreen"},
           {"Ctrl+PrintScreen", kModControl, "PrintScreen"},
           {"ctrl+printscreen", kModControl, "PrintScreen"},
           {" Ctrl + PrintScreen ", kModControl, "PrintScreen"},
           {"Cmd+Ctrl+Alt+Shift+KeyZ", kModSuper | kModControl | kModAlt | kModShift, "KeyZ"},
           {"CommandOrControl+Option+a", kModControl | kModAlt, "KeyA"},
           {"Ctrl+Ctrl+5", kModControl, "Digit5"},
           {"Super+Digit0", kModSuper, "Digit0"},
           {"Shift+/", kModShift, "Slash"},
           {"Alt+`", kModAlt, "Backquote"},
           {"Esc", 0, "Escape"},
           {"Alt+PauseBreak", kModAlt, "Pause"},
           {"num7", 0, "Numpad7"},
           {"Ctrl+NumPlus", kModControl, "NumpadAdd"},
           {"F24", 0, "F24"},
           {"VolumeMute", 0, "AudioVolumeMute"},
           {"MediaTrackPrev", 0, "MediaTrackPrevious"},
       }) {
    auto a = parse_accelerator(c.text);
    // Has to stop the test on failure, since the next lines read the parsed value.
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(a->modifiers, c.mods) << c.text;
    EXPECT_EQ(a->code, c.code) << c.text;
  }
}

TEST(Accelerator, RefusedTexts) {
  struct Case { const char* text; const char* phrase; };
  // A text without a plus is taken as one key name, so "Ctrl" and "" are unrecognized keys. The
  // complaints about a missing key or an empty piece need a plus: "Ctrl+Shift" has no key,
  // "Ctrl++A" an empty piece.
  for (const auto& c : std::vector<Case>{
           {"  PrintScreen  ", "couldn't recognize"},  // a lone piece is not trimmed
           {"Ctrl", "couldn't recognize"},
           {"F25", "couldn't recognize"},
           {"F0", "couldn't recognize"},
           {"Ctrl+Hyper", "couldn't recognize"},
           {"Ctrl+Shift", "no key"},
           {"A+Ctrl", "after the key"},
           {"Ctrl++A", "empty piece"},
           {"Ctrl+ +A", "empty piece"},
           {"", "couldn't recognize"},
       }) {
    auto a = parse_accelerator(c.text);
    ASSERT_FALSE(a) << c.text;
    EXPECT_NE(a.error().find(c.phrase), std::string::npos) << c.text << ": " << a.error();
  }
}

TEST(HotkeyErrors, EachRowOfTheExplanation) {
  struct Case { const char* acc; const char* failure; std::string text; };
  // The failure is matched whatever its case, but the case of the accelerator counts:
  // "Ctrl+PrintScreen" gets the advice naming likely programs, "ctrl+printscreen" the general one.
  // A failure that fits no row is appended unchanged, as "Bad Format" is.
  for (const auto& c : std::vector<Case>{
           {"Ctrl+PrintScreen", "HotKey ALREADY REGISTERED",
            "«Ctrl+PrintScreen» ni boshqa dastur band qilib turibdi — PrintScreen'ni odatda Lightshot, Greenshot, "
            "OneDrive, Dropbox yoki Yandex Disk ushlab turadi. O'shani chiqing (tray'dan Exit) yoki boshqa "
            "kombinatsiya tanlang."},
           {"ctrl+printscreen", "already registered",
            "«ctrl+printscreen» kombinatsiyasini boshqa dastur (yoki tizim) band qilib turibdi — Sozlamalar → "
            "Capture bo'limida boshqa kombinatsiya tanlang."},
           {"F13", "Couldn't recognize", "«F13» — bu klavishani global hotkey sifatida ishlatib bo'lmaydi. "
                                          "Boshqa kombinatsiya tanlang."},
           {"F13", "key Unsupported here", "«F13» — bu klavishani global hotkey sifatida ishlatib bo'lmaydi. "
                                            "Boshqa kombinatsiya tanlang."},
           {"Ctrl+Shift", "Bad Format", "«Ctrl+Shift» ro'yxatga olinmadi: Bad Format"},
       }) {
    EXPECT_EQ(describe_hotkey_error(c.acc, c.failure), c.text);
  }
}

using HotkeysTest = CoreTest;

// The two slots fail for different reasons in one pass: the first parses but is held by another
// program, the second is refused by the parser because a lone key keeps its spaces.
TEST_F(HotkeysTest, PassReportsStoresAndAnnounces) {
  fake->state->held_elsewhere.push_back(*parse_accelerator("PrintScreen"));
  ::testing::internal::CaptureStderr();
  Settings s = load_settings(app);
  // Changed in memory only; register_hotkeys works from the settings it is handed.
  s.hotkey_last_region = "  PrintScreen  ";
  auto report = register_hotkeys(app, s);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(report.new_region.ok);
  EXPECT_NE(report.new_region.error->find("Lightshot"), std::string::npos);
  // The report and the log both keep the text as given, spaces included.
  EXPECT_EQ(report.last_region.accelerator, "  PrintScreen  ");
  EXPECT_NE(report.last_region.error->find("ishlatib bo'lmaydi"), std::string::npos);
  EXPECT_NE(log.find("hotkey (yangi region) 'PrintScreen': "), std::string::npos) << log;
  EXPECT_NE(log.find("hotkey (oxirgi region) '  PrintScreen  ': couldn't recognize"), std::string::npos) << log;
  auto stored = call("get_hotkey_status");
  EXPECT_EQ((*stored)["new_region"]["ok"], false);
  // One event covers both slots, and its payload must equal the status that the command returns
  // afterwards.
  ASSERT_EQ(event_names(), std::vector<std::string>{"ostrel://hotkey-status"});
  EXPECT_EQ(fake->state->events[0].payload, *stored);
}

TEST_F(HotkeysTest, SetHotkeySavesOrRestores) {
  ASSERT_TRUE(call("set_hotkey", {{"hotkey", "Alt+S"}}));
  EXPECT_EQ(load_settings(app).hotkey, "Alt+S");

  // From here on the platform refuses Alt+T, so the change fails at registration, after the text
  // itself has parsed.
  fake->state->held_elsewhere.push_back(*parse_accelerator("Alt+T"));
  clear_events();
  auto r = call("set_hotkey", {{"hotkey", "Alt+T"}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("«Alt+T»"), std::string::npos);
  EXPECT_EQ(load_settings(app).hotkey, "Alt+S");
  // The failed change announces twice: once for the attempt with Alt+T, then for the pass that
  // puts the saved Alt+S back, which is why the second event is the one examined.
  ASSERT_EQ(event_names().size(), 2u);
  EXPECT_EQ(fake->state->events[1].payload["new_region"]["accelerator"], "Alt+S");

  // Empty switches the hotkey off and is saved; the other slot's text is refused.
  ASSERT_TRUE(call("set_hotkey_last_region", {{"hotkey", ""}}));
  EXPECT_EQ(load_settings(app).hotkey_last_region, "");
  clear_events();
  auto same = call("set_hotkey_last_region", {{"hotkey", "Alt+S"}});
  EXPECT_EQ(same.error(), "Bu klavisha kombinatsiyasi 'Yangi region' hotkeyiga band");
  // No event means the duplicate was refused before any registration pass ran.
  EXPECT_TRUE(event_names().empty());
}

// A page may send any text: the reply and the diagnostic line quote its
// start only.
TEST_F(HotkeysTest, AHugeHotkeyIsQuotedByItsStartOnly) {
  // Ten binary megabytes of the letter A, 10 × 1,048,576, behind a valid modifier.
  const std::string huge = "Ctrl+" + std::string(size_t(10) << 20, 'A');
  ::testing::internal::CaptureStderr();
  auto r = call("set_hotkey", {{"hotkey", huge}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  // The reply quotes 80 characters of the whole accelerator: the 5 of "Ctrl+" and 75 letters.
  EXPECT_EQ(r.error(), "«Ctrl+" + std::string(75, 'A') +
                           "…» — bu klavishani global hotkey sifatida ishlatib bo'lmaydi. Boshqa kombinatsiya tanlang.");
  EXPECT_LT(log.size(), 2000u) << log.substr(0, 300);
  // The parser's message quotes only the piece it could not read, so here all 80 characters are
  // letters.
  EXPECT_NE(log.find("couldn't recognize \"" + std::string(80, 'A') + "…\""), std::string::npos) << log.substr(0, 300);
}

TEST_F(HotkeysTest, SuspendKeepsTheReportAndResumeRegistersAgain) {
  register_hotkeys(app, load_settings(app));
  clear_events();
  ASSERT_TRUE(call("suspend_hotkeys"));
  EXPECT_TRUE(fake->state->hotkeys.empty());
  // Suspending releases the keys but leaves the last report, so the status still shows the
  // accelerator that resuming will register.
  EXPECT_EQ((*call("get_hotkey_status"))["new_region"]["accelerator"], "PrintScreen");
  EXPECT_TRUE(event_names().empty());
  ASSERT_TRUE(call("resume_hotkeys"));
  EXPECT_EQ(fake->state->hotkeys.size(), 2u);
  // The list was still empty after suspending, so this single event comes from resuming.
  EXPECT_EQ(event_names(), std::vector<std::string>{"ostrel://hotkey-status"});
}

TEST_F(HotkeysTest, PressStartsACaptureAndReleaseOnlyLogs) {
  register_hotkeys(app, load_settings(app));
  // Makes the capture fail when it lists the screens, leaving a line in the log that proves the
  // press started one.
  fake->state->failures["screens"] = "no screens here";
  ::testing::internal::CaptureStderr();
  auto press = [&](const char* acc, const char* state) {
    // The callback checks that the fake answered true to the press.
    fake::fake_command(*fake, "fake.press_hotkey", {{"accelerator", acc}, {"state", state}},
                       [](auto r) { EXPECT_EQ(*r, true); });
  };
  press("PrintScreen", "Pressed");
  // Settling between the two presses keeps the capture's error ahead of the release's line, as the
  // exact comparison below needs.
  settle();
  press("PrintScreen", "Released");
  settle();
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The whole log is compared, so a release that also started a capture would show up as a second
  // error line.
  EXPECT_EQ(log,
            "hotkey (yangi region) bosildi: Pressed\n"
            "capture (core) xato: monitor ro'yxati: no screens here\n"
            "hotkey (yangi region) bosildi: Released\n");
}

}  // namespace
}  // namespace ostrel::test
