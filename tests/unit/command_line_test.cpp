/*
 * Checks how command-line words become a LaunchRequest, and how a capture request then drives a
 * capture cycle. The parser and help tests call plain functions and need no desktop. The fixture
 * test at the end skips the parser: it hands LaunchRequest values straight to run_launch_request
 * on a fake one-monitor desktop, lets the capture workers settle, and then looks at which window
 * came up and what the overlay's page is told.
 */
#include "core/capture/capture.h"
#include "core/commands/command_line.h"
#include "tests/unit/fixture.h"

namespace ostrel::test {
namespace {

using Kind = LaunchRequest::Kind;

TEST(CommandLine, AcceptedRequests) {
  // An empty mode means that no word followed --capture. Flags may come in either order:
  // "--delay=3 --capture window" gives Capture, "window" and 3. Both ends of the delay range, 0
  // and 3600, are accepted.
  struct Case { std::vector<std::string> args; Kind kind; const char* mode; double delay; };
  for (const auto& c : std::vector<Case>{
           {{}, Kind::Show, "", 0},
           {{"--driver"}, Kind::Show, "", 0},
           {{"--capture"}, Kind::Capture, "", 0},
           {{"--capture", "region"}, Kind::Capture, "region", 0},
           {{"--capture", "window"}, Kind::Capture, "window", 0},
           {{"--capture=fullscreen"}, Kind::Capture, "fullscreen", 0},
           {{"--capture", "--delay", "2.5"}, Kind::Capture, "", 2.5},
           {{"--delay=3", "--capture", "window"}, Kind::Capture, "window", 3},
           {{"--last-region"}, Kind::LastRegion, "", 0},
           {{"--last-region", "--delay", "0"}, Kind::LastRegion, "", 0},
           {{"--last-region", "--delay", "3600"}, Kind::LastRegion, "", 3600},
           {{"--help"}, Kind::Help, "", 0},
       }) {
    auto r = parse_command_line(c.args);
    ASSERT_TRUE(r) << testing::PrintToString(c.args) << ": " << r.error();
    EXPECT_EQ(r->kind, c.kind) << testing::PrintToString(c.args);
    EXPECT_EQ(r->mode, c.mode) << testing::PrintToString(c.args);
    EXPECT_EQ(r->delay, c.delay) << testing::PrintToString(c.args);
  }
}

TEST(CommandLine, RefusedRequestsSayWhyInOneLine) {
  struct Case { std::vector<std::string> args; const char* phrase; };
  // The phrases are fragments, so a row pins the reason for a refusal and not the whole sentence.
  // 3600 passes in the table above and 3601 fails here; "1e3" is refused although 1000 lies in the
  // range, so exponent notation is not accepted.
  for (const auto& c : std::vector<Case>{
           {{"--some"}, "noma'lum parametr: '--some'"},
           {{"file.png"}, "noma'lum parametr: 'file.png'"},
           {{"--last-region=yes"}, "noma'lum parametr"},
           {{"--capture", "area"}, "region, window yoki fullscreen"},
           {{"--capture="}, "region, window yoki fullscreen"},
           {{"--capture", "region", "window"}, "noma'lum parametr: 'window'"},
           {{"--capture", "--capture"}, "ikki marta"},
           {{"--capture", "--delay"}, "--delay dan keyin"},
           {{"--capture", "--delay", "-1"}, "0 dan 3600 gacha"},
           {{"--capture", "--delay", "3601"}, "0 dan 3600 gacha"},
           {{"--capture", "--delay", "2s"}, "0 dan 3600 gacha"},
           {{"--capture", "--delay", "nan"}, "0 dan 3600 gacha"},
           {{"--capture", "--delay", "1e3"}, "0 dan 3600 gacha"},
           {{"--delay", "2"}, "faqat --capture yoki --last-region bilan"},
           {{"--capture", "--last-region"}, "birga berilmaydi"},
           {{"-h", "--capture", "area"}, "region, window yoki fullscreen"},  // help does not hide a wrong word
       }) {
    auto r = parse_command_line(c.args);
    ASSERT_FALSE(r) << testing::PrintToString(c.args);
    EXPECT_NE(r.error().find(c.phrase), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find('\n'), std::string::npos) << r.error();
  }
}

TEST(CommandLine, HelpNamesEveryRequest) {
  for (const char* flag : {"--capture [region|window|fullscreen]", "--last-region", "--delay", "--help"})
    EXPECT_NE(command_line_help().find(flag), std::string::npos) << flag;
}

class CommandLineCapture : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    fake->state->monitors = {Monitor{"one", 0, 0, 400, 300, 1.0, true}};
    RgbaImage f{400, 300, std::vector<uint8_t>(400 * 300 * 4)};
    // The product wraps at 256, so byte 36 is 252 and byte 37 is 3; the frame is not one flat
    // colour.
    for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint8_t(i * 7);
    fake->state->frames = {{"one", f}};
    // The stored mode is fullscreen, so an overlay opened for "region" or "window" can only come
    // from the request.
    write_text(settings_file(), R"({"capture_mode": "fullscreen", "retention": "never"})");
  }
};

// The mode asked for stands for that cycle in place of the setting, and
// the page is told; without one, the overlay reads the setting as a hotkey's does.
TEST_F(CommandLineCapture, ModeStandsForTheCycle) {
  struct Case { const char* mode; bool overlay; bool bypass; };
  for (const auto& c : std::vector<Case>{{"region", true, false}, {"window", true, false},
                                         {"", true, true}, {"fullscreen", false, false}}) {
    run_launch_request(app, LaunchRequest{Kind::Capture, c.mode, 0});
    settle();
    auto state = call("get_overlay_state", {{"label", "overlay-0"}});
    // Fullscreen needs no selection: the editor opens directly and the overlay's reply is not
    // looked at. Nothing here closes that editor, and the row is the last one.
    if (!c.overlay) {
      EXPECT_TRUE(fake->desktop().windows.exists("editor")) << c.mode;
      continue;
    }
    ASSERT_TRUE(state) << c.mode << ": " << state.error();
    // The default tells a missing key from an empty one: for the "" row the page must get no
    // capture_mode at all, not an empty string.
    EXPECT_EQ(state->value("capture_mode", std::string("(none)")), *c.mode ? c.mode : "(none)");
    EXPECT_EQ((*state)["bypass_fullscreen_auto"], c.bypass) << c.mode;
    // Ends this cycle, so that the next row starts a new one instead of meeting an open overlay.
    ASSERT_TRUE(call("cancel_capture", Json::object()));
    settle();
  }
}

}  // namespace
}  // namespace ostrel::test
