/*
 * Tests which overlay window may take keyboard focus, and the log that records each attempt.
 * focus_self requests go through call(), and a stored claim decides whether a later unclaimed
 * request is carried out or refused. Log lines are read back from the file without their
 * timestamps, so they can be compared exactly. The remaining tests cover line cutting, rotation to
 * a ".1" file, the timestamp format and the fallback when focusing fails.
 */
#include "core/app/focus.h"
#include "tests/unit/fixture.h"

namespace ostrel::test {
namespace {

class FocusTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    for (auto label : {"overlay-0", "overlay-1"}) {
      WindowSpec w;
      w.label = label;
      w.visible = false;  // overlays start hidden
      ASSERT_TRUE(fake->desktop().windows.create(w));
    }
  }
  std::filesystem::path log_file() const { return root / "config" / "com.maralvetisko.ostrel" / "overlay-focus.log"; }
  std::vector<std::string> log_messages() {
    std::vector<std::string> out;
    std::istringstream in(read_text(log_file()));
    // A timestamp has 24 characters and a space follows it. A line shorter than 25 would make
    // substr throw.
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(25));  // past the timestamp
    return out;
  }
};

TEST_F(FocusTest, LastClaimWinsOverUnclaimedRequests) {
  ::testing::internal::CaptureStderr();
  // With no claim stored, both unclaimed requests go through. Once overlay-0 claims, the unclaimed
  // request from overlay-1 is refused. The claim by overlay-9 is stored although no such window
  // exists, so it replaces overlay-0's until clear_focus_claim empties the store.
  ASSERT_TRUE(call("focus_self", {{"label", "overlay-0"}, {"claim", false}}));
  ASSERT_TRUE(call("focus_self", {{"label", "overlay-1"}, {"claim", false}}));
  ASSERT_TRUE(call("focus_self", {{"label", "overlay-0"}, {"claim", true}}));
  ASSERT_TRUE(call("focus_self", {{"label", "overlay-1"}, {"claim", false}}));
  ASSERT_TRUE(call("focus_self", {{"label", "overlay-9"}, {"claim", true}}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "focus_self: 'overlay-9' oynasi topilmadi\n");
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{
                "[focus] label=overlay-0 claim=false natija=qollanmoqda",
                "[win] label=overlay-0 fg_was_self=false setForegroundWindow_ok=true webview_movefocus=ok",
                "[focus] label=overlay-1 claim=false natija=qollanmoqda",
                "[win] label=overlay-1 fg_was_self=false setForegroundWindow_ok=true webview_movefocus=ok",
                "[focus] label=overlay-0 claim=true natija=qollanmoqda",
                "[win] label=overlay-0 fg_was_self=false setForegroundWindow_ok=true webview_movefocus=ok",
                "[focus] label=overlay-1 claim=false natija=rad_etildi_boshqa_oyna_davo_qilgan",
                "[focus] label=overlay-9 natija=oyna_topilmadi",
            }));
  EXPECT_EQ(app.stores().overlay_focus_claim.get(), "overlay-9");
  clear_focus_claim(app);
  EXPECT_FALSE(app.stores().overlay_focus_claim.get());
}

TEST_F(FocusTest, JsLinesAreFlattenedAndCutAt400Characters) {
  std::string line = "a\r\nb";
  for (int i = 0; i < 1000; ++i) line += "ʻ";  // two bytes each
  ASSERT_TRUE(call("diag_focus_log", {{"line", line}}));
  auto messages = log_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("[js] a  b"));
  // The limit counts characters, not bytes. CR and LF each become a space, so "a  b" takes 4 of
  // the 400; the other 396 take two bytes each, which makes 4 + 792 = 796 bytes after the prefix.
  EXPECT_EQ(messages[0].size(), std::string("[js] ").size() + 4 + 396 * 2);
}

TEST_F(FocusTest, RotatesOnlyAboveTheLimit) {
  // Exactly at the limit, so the first append must not rotate. It pushes the size over, and the
  // second append moves the file to ".1" before writing.
  write_text(log_file(), std::string(kFocusLogRotateAbove, 'x'));
  append_focus_log(app, "js", "one");
  EXPECT_FALSE(std::filesystem::exists(log_file().string() + ".1"));
  EXPECT_GT(std::filesystem::file_size(log_file()), kFocusLogRotateAbove);
  write_text(log_file().string() + ".1", "older generation");
  append_focus_log(app, "js", "two");
  // The timestamp here just supplies the length, which is the same for any time of writing. The
  // size also proves that the older ".1" file was replaced and not added to.
  EXPECT_EQ(std::filesystem::file_size(log_file().string() + ".1"), kFocusLogRotateAbove + std::string("2026-03-05T08:09:10.042Z [js] one\n").size());
  EXPECT_EQ(log_messages(), std::vector<std::string>{"[js] two"});
}

TEST(FocusLog, TimestampFormat) {
  EXPECT_EQ(focus_log_timestamp(0), "1970-01-01T00:00:00.000Z");
  // The last three digits of the input, 042, are the milliseconds and keep their leading zero.
  EXPECT_EQ(focus_log_timestamp(1772698150042), "2026-03-05T08:09:10.042Z");
}

TEST_F(FocusTest, WindowFocusFailuresAreLogged) {
  fake->state->failures["focus"] = "not realised";
  ::testing::internal::CaptureStderr();
  focus_window(app, "overlay-1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "focus_window: HWND olinmadi (not realised) — oynaning o'z fokus so'rovi ishlatiladi\n");
  // The window ends up focused all the same, through its own focus request. The failure is told on
  // stderr alone; the focus log is not even created.
  EXPECT_TRUE(fake->desktop().windows.state("overlay-1")->focused);
  EXPECT_FALSE(std::filesystem::exists(log_file()));
}

}  // namespace
}  // namespace ostrel::test
