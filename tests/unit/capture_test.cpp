/*
 * Runs capture cycles against a fake desktop whose monitors, frames, failures and clipboard the
 * tests script through fake->state. A cycle starts from start_capture or
 * start_last_region_capture, part of it runs on a worker, and settle() comes before most results
 * are read. Commands sent with call() then end the cycle, and the tests compare windows, events,
 * stored entries and files on disk. Where a test changes the fake while a worker may be running,
 * it takes the fake's mutex. Later fixtures build on the same two-monitor set-up for the
 * remembered region, the editor and the pins.
 */
#include <atomic>

#include "core/capture/capture.h"
#include "core/capture/last_region.h"
#include "core/capture/overlays.h"
#include "core/capture/region.h"
#include "core/common/base64.h"
#include "core/image/codec.h"
#include "core/settings/settings.h"
#include "tests/unit/fixture.h"
#include "tests/unit/inflate.h"


namespace fs = std::filesystem;

namespace ostrel::test {
namespace {

// A frame that is not blank: a diagonal ramp in every channel.
RgbaImage frame_of(uint32_t w, uint32_t h, uint8_t seed = 0) {
  // The width is widened first, so that the byte count is not worked out in 32 bits.
  RgbaImage f{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &f.pixels[(size_t(y) * w + x) * 4];
      // Values wrap at 256: with seed 2, x = 300 gives red 46. The seed shifts red alone, which is
      // enough to make two frames of one size with different small seeds differ in every pixel.
      p[0] = uint8_t(x + seed), p[1] = uint8_t(y * 3), p[2] = uint8_t(x ^ y), p[3] = 255;
    }
  }
  return f;
}

// A uniform opaque frame, which the grab takes for a blank one unless the fake says its grabs
// cannot be blank.
RgbaImage solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  RgbaImage f{w, h, {}};
  for (size_t i = 0; i < size_t(w) * h; ++i) f.pixels.insert(f.pixels.end(), {r, g, b, 255});
  return f;
}

class CaptureTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // Two monitors, the left one at a negative origin, the second primary.
    fake->state->monitors = {Monitor{"left", -320, 0, 320, 200, 1.0, false},
                             Monitor{"right", 0, 0, 400, 300, 1.25, true}};
    // The keys are the monitors' labels, and the sizes are their physical ones. Different sizes
    // and seeds make a frame delivered for the wrong monitor show up in a pixel comparison.
    fake->state->frames = {{"left", frame_of(320, 200, 1)}, {"right", frame_of(400, 300, 2)}};
    WindowSpec main;
    main.label = "main";
    // Creation order matters: "main" and "pin-1" take places 0 and 1 in the fake's window list, so
    // the tests find the first windows opened later at 2 and 3.
    ASSERT_TRUE(fake->desktop().windows.create(main));
    WindowSpec pin;
    pin.label = "pin-1";
    ASSERT_TRUE(fake->desktop().windows.create(pin));
    // Region mode makes a capture open overlays. Tests of full screen write this file again
    // without capture_mode.
    write_text(settings_file(), R"({"save_dir": ")" + (root / "hist").string() + R"(", "retention": "never",
      "capture_mode": "region"})");
  }
  std::vector<std::string> labels() { return fake->desktop().windows.labels(); }
  // A window that does not exist counts as not visible, so a false result does not prove that it
  // is still there; labels() tells the two apart.
  bool visible(const std::string& label) {
    auto st = fake->desktop().windows.state(label);
    return st && st->visible;
  }
  // The path must name a file that exists and decodes.
  RgbaImage decoded(const fs::path& p) { return *decode_image(*read_file(p)); }
  // A failed assertion here returns from this helper, not from the test that called it, so the
  // test goes on and its own checks run too.
  void capture(CaptureTrigger trigger = CaptureTrigger::NewRegionHotkey) {
    ASSERT_TRUE(start_capture(app, trigger));
    settle();
  }
  // Work done on the worker has to finish inside f, or its lines miss the captured text; callers
  // get that by passing capture(), which settles. GoogleTest allows one stderr capturer at a time,
  // so calls must not be nested.
  std::string stderr_of(const std::function<void()>& f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(CaptureTest, CycleHidesWritesFramesAndOpensHiddenOverlays) {
  capture();
  EXPECT_FALSE(visible("main"));
  EXPECT_TRUE(visible("pin-1"));  // pins stay on screen
  EXPECT_EQ(app.stores().hidden_for_capture.get(), std::vector<std::string>{"main"});
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1", "overlay-0", "overlay-1"}));
  // Place 2 is overlay-0, for the left monitor. It is still hidden here even though the cycle has
  // settled: opening an overlay and showing it are separate steps.
  const auto& w = fake->state->windows[2];
  EXPECT_FALSE(w.state.visible);
  EXPECT_EQ(w.spec.page, "/overlay");
  EXPECT_TRUE(w.spec.always_on_top && w.spec.skip_taskbar);
  EXPECT_FALSE(w.spec.decorations || w.spec.resizable || w.spec.shadow);
  EXPECT_EQ(w.state.position.x, -320);
  EXPECT_EQ(w.state.size.width, 320);
  // The number in the file name is the monitor's index, so 1 is the right one. PNG is lossless, so
  // the pixels can be compared exactly.
  EXPECT_EQ(decoded(root / "data" / "com.maralvetisko.ostrel" / "ostrel-cap-1.png").pixels,
            fake->state->frames["right"].pixels);

  auto state = call("get_overlay_state", {{"label", "overlay-1"}});
  ASSERT_TRUE(state) << state.error();
  // Comparing vectors checks the order of the keys as well as their names.
  std::vector<std::string> keys;
  for (auto& [k, _] : state->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"img_data_url", "width", "height", "scale", "phys_width", "phys_height",
                                            "bypass_fullscreen_auto", "new_selection", "auto_commit", "mon_x",
                                            "mon_y"}));
  EXPECT_EQ((*state)["scale"], 1.25);
  // The page and its window in logical pixels (400 x 300 physical at 1.25), the frame physical.
  EXPECT_EQ((*state)["width"], 320);
  EXPECT_EQ((*state)["height"], 240);
  EXPECT_EQ((*state)["phys_width"], 400);
  EXPECT_EQ(fake->state->windows[3].state.size.width, 320);
  EXPECT_EQ(fake->state->windows[3].state.size.height, 240);
  EXPECT_EQ((*state)["bypass_fullscreen_auto"], true);
  EXPECT_EQ((*state)["new_selection"], false);
  // The prefix "data:image/png;base64," is 22 characters long, and what follows must decode to the
  // bytes of the frame file.
  const std::string url = (*state)["img_data_url"];
  EXPECT_EQ(*base64_decode(url.substr(22)), *read_file(root / "data" / "com.maralvetisko.ostrel" / "ostrel-cap-1.png"));
  EXPECT_EQ((*call("get_overlay_state", {{"label", "overlay-0"}}))["mon_x"], -320);

  EXPECT_EQ(call("get_overlay_state", {{"label", "overlay-7"}}).error(), "holat topilmadi");
  // The command reads the frame file when it is asked, so deleting the file turns a label that
  // worked a moment ago into a read error. This differs from the unknown label above, which has no
  // entry at all.
  fs::remove(root / "data" / "com.maralvetisko.ostrel" / "ostrel-cap-0.png");
  EXPECT_TRUE(call("get_overlay_state", {{"label", "overlay-0"}}).error().starts_with("rasm o'qish: "));
  EXPECT_NE(read_text(root / "config" / "com.maralvetisko.ostrel" / "overlay-focus.log")
                .find("[capture] yangi_overlay_seti monitor_soni=2 labellar=overlay-0,overlay-1"),
            std::string::npos);
}

// What each way of ending a cycle does with the windows it hid.
TEST_F(CaptureTest, EndingsAndTheHiddenWindows) {
  // main_shown is whether "main" is back on screen, still_listed whether the store of hidden
  // windows keeps it for later, and cancelled whether the cancel event is the sole event sent.
  struct Case { const char* cmd; Json args; bool main_shown; bool still_listed; bool cancelled; };
  for (const auto& c : std::vector<Case>{
           {"cancel_capture", Json::object(), true, false, true},
           {"close_overlay", {{"label", "overlay-0"}}, true, false, false},
           {"finish_overlay", {{"label", "overlay-0"}}, false, false, false},
           {"dismiss_to_background", Json::object(), false, true, false},
           {"finish_editor_window", Json::object(), false, false, false},
       }) {
    // An earlier case may have left "main" hidden, and a capture lists a window as hidden by it
    // only if the window was visible before.
    ASSERT_TRUE(fake->desktop().windows.show("main"));
    capture();
    // Events from the capture itself must not count towards the command's.
    clear_events();
    ASSERT_TRUE(call(c.cmd, c.args)) << c.cmd;
    EXPECT_EQ(visible("main"), c.main_shown) << c.cmd;
    EXPECT_EQ(!app.stores().hidden_for_capture.get().empty(), c.still_listed) << c.cmd;
    // For finish_editor_window the overlays are not checked, since this cycle opened overlays and
    // no editor.
    if (std::string(c.cmd) != "finish_editor_window") {
      EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1"})) << c.cmd;
    }
    // The list is compared whole, so a cancelling command must send this event and nothing else,
    // while the others may send any different list or none.
    EXPECT_EQ(event_names() == std::vector<std::string>{"ostrel://cancelled"}, c.cancelled) << c.cmd;
    EXPECT_FALSE(app.stores().capture.get().empty()) << c.cmd;  // entries stay until the next set
    // Puts away what the case left, such as the list that dismiss_to_background keeps, so that the
    // next round starts from the same windows.
    call("cancel_capture");
  }
}

// A label that matches no overlay closes all of them. Neither call ends the cycle, so "main" stays
// hidden, and windows that are not overlays are left alone.
TEST_F(CaptureTest, CloseOtherOverlaysKeepsOneOrNone) {
  capture();
  ASSERT_TRUE(call("close_other_overlays", {{"keep", "overlay-1"}}));
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1", "overlay-1"}));
  ASSERT_TRUE(call("close_other_overlays", {{"keep", "nothing"}}));
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1"}));
  EXPECT_FALSE(visible("main"));
}

// Finishing forgets that "main" was hidden by a capture. The second cycle finds it already hidden
// and lists nothing, so cancelling that cycle has nothing to bring back.
TEST_F(CaptureTest, FinishedCycleLeavesMainHiddenAndUnlistedForTheNext) {
  capture();
  ASSERT_TRUE(call("finish_overlay", {{"label", "overlay-1"}}));
  capture();
  EXPECT_TRUE(app.stores().hidden_for_capture.get().empty());
  ASSERT_TRUE(call("cancel_capture"));
  EXPECT_FALSE(visible("main"));
}

TEST_F(CaptureTest, FullScreenFromTheMainPageOpensTheEditorOnThePrimaryFrame) {
  // With capture_mode left out, a capture from the main page is a full-screen one. The settings
  // are written after SetUp and still take effect on the next capture.
  write_text(settings_file(), R"({"save_dir": "/h", "retention": "never"})");
  capture(CaptureTrigger::MainOrTray);
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1", "editor"}));
  // The right monitor is the primary and has index 1, hence file 1. No overlay entries are stored
  // on this path, as the editor reads its image through its own store.
  EXPECT_EQ(app.stores().editor.get(), root / "data" / "com.maralvetisko.ostrel" / "ostrel-cap-1.png");
  EXPECT_TRUE(app.stores().capture.get().empty());
  EXPECT_FALSE(visible("main"));

  // The hotkey's cycle in the same mode opens overlays instead.
  call("finish_editor_window");
  capture(CaptureTrigger::NewRegionHotkey);
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1", "overlay-0", "overlay-1"}));
}

TEST_F(CaptureTest, FullScreenWithoutAPrimaryFails) {
  write_text(settings_file(), R"({"save_dir": "/h", "retention": "never"})");
  // The frame files are written before the primary one is looked up, so the error comes late and
  // the files are there although no editor opens.
  for (auto& m : fake->state->monitors) m.primary = false;
  auto log = stderr_of([&] { capture(CaptureTrigger::MainOrTray); });
  EXPECT_EQ(log, "capture (core) xato: primary kadr topilmadi\n");
  EXPECT_TRUE(fs::exists(root / "data" / "com.maralvetisko.ostrel" / "ostrel-cap-1.png"));
}

TEST_F(CaptureTest, AFailingMonitorAbandonsTheWholeSetAndTellsTheUser) {
  // A complete cycle first, so that there are two stored entries which the failing one could
  // wrongly replace. Finishing leaves "main" hidden, so it is shown again to see whether the
  // failure restores it.
  capture();
  call("finish_overlay", {{"label", "overlay-0"}});
  ASSERT_TRUE(fake->desktop().windows.show("main"));
  // Without a frame for its label the grab of this monitor fails, while the left one still
  // succeeds.
  fake->state->frames.erase("right");
  const size_t events = fake->state->events.size();
  auto log = stderr_of([&] { capture(); });
  const std::string error =
      "capture (monitor 1): no frame for monitor right — macOS'da Screen Recording ruxsati kerak";
  EXPECT_NE(log.find("capture (core) xato: " + error + "\n"), std::string::npos) << log;
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1"}));
  EXPECT_EQ(app.stores().capture.get().size(), 2u);  // the previous set's entries
  // The program does not vanish: its windows come back and a notification says why.
  EXPECT_TRUE(visible("main"));
  EXPECT_TRUE(app.stores().hidden_for_capture.get().empty());
  EXPECT_EQ(fake->state->notifications,
            (std::vector<std::pair<std::string, std::string>>{{"Ostrel", "Skrinshot olinmadi: " + error}}));
  // The failure is told by a notification alone; no event goes to the pages.
  EXPECT_EQ(fake->state->events.size(), events);

  // A notification service that cannot be reached changes nothing else.
  fake->state->failures["notify"] = "no service";
  ASSERT_TRUE(fake->desktop().windows.show("main"));
  stderr_of([&] { capture(); });
  EXPECT_TRUE(visible("main"));
}

// Grabbed one after another or at once, each overlay gets its own monitor's
// frame, and a failing set is told by its first failing monitor.
TEST_F(CaptureTest, GrabsAtOnceKeepTheMonitorsOrderAndTheFirstFailure) {
  const std::string data = (root / "data" / "com.maralvetisko.ostrel").string();
  for (bool at_once : {false, true}) {
    SCOPED_TRACE(at_once ? "at once" : "in turn");
    // Switches the fake between grabbing in turn and at once; the expectations below are the same
    // for both.
    fake->state->grabs_in_parallel = at_once;
    capture();
    EXPECT_EQ(decoded(data + "/ostrel-cap-0.png").pixels, fake->state->frames["left"].pixels);
    EXPECT_EQ(decoded(data + "/ostrel-cap-1.png").pixels, fake->state->frames["right"].pixels);
    call("finish_overlay", {{"label", "overlay-0"}});
    for (auto failing : {std::vector<std::string>{"left"}, {"right"}, {"left", "right"}}) {
      for (const auto& name : failing) fake->state->failures["grab:" + name] = "no " + name;
      // With both monitors failing, "left" is first in the list and the error must name monitor 0,
      // even if the right one fails sooner when they are grabbed at once.
      const std::string first = failing[0] == "left" ? "capture (monitor 0): no left" : "capture (monitor 1): no right";
      auto log = stderr_of([&] { capture(); });
      EXPECT_NE(log.find("capture (core) xato: " + first), std::string::npos) << log;
      EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1"}));
      // Failures stay set until erased, so one left behind would spoil the next combination and
      // the next mode.
      for (const auto& name : failing) fake->state->failures.erase("grab:" + name);
    }
  }
}

TEST_F(CaptureTest, OverlayPagesReadStateAndPixelsFromMemory) {
  capture();
  auto state = overlay_page_resource(app, "/__overlay/overlay-1/state");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->mime, "application/json");
  // The page's state is the command's answer without the image URL and with frame_shown added at
  // the end. The text is compared byte for byte, so the order of the keys counts.
  Json expected = *get_overlay_state(app, "overlay-1");
  expected.erase("img_data_url");
  expected["frame_shown"] = false;  // the fake shell draws no backdrop
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(state->data), state->size), expected.dump());
  auto frame = overlay_page_resource(app, "/__overlay/overlay-1/frame");
  ASSERT_TRUE(frame);
  // The frame is served as bare RGBA bytes with no header, 400 × 300 × 4 = 480000 of them.
  EXPECT_EQ(std::vector<uint8_t>(frame->data, frame->data + frame->size), fake->state->frames["right"].pixels);
  // An overlay that does not exist, a resource that does not exist, a path with no label and a
  // path outside the prefix are all refused.
  for (const char* path : {"/__overlay/overlay-7/state", "/__overlay/overlay-1/other", "/__overlay/", "/index.html"}) {
    EXPECT_FALSE(overlay_page_resource(app, path)) << path;
  }
}

// frame.z is deflated by the worker (the scheme runs on the main thread), is
// one raw stream a browser inflates to the exact pixels, and goes with its
// cycle. The right frame is past the size that splits the work in two.
TEST_F(CaptureTest, TheWorkerDeflatesEachFrameForItsPage) {
  // 1000 × 750 × 4 makes 3000000 bytes, against 256000 for the left frame, so the two monitors
  // take different routes through the deflating.
  fake->state->frames["right"] = frame_of(1000, 750, 2);
  struct Case { std::string name, label, monitor; std::function<void()> start; };
  const std::vector<Case> cases = {
      {"one thread", "overlay-0", "left", [&] { capture(); }},
      {"two threads", "overlay-1", "right", [&] { capture(); }},
      {"last region", "overlay-1", "right", [&] {  // its single overlay
         // The recorded physical size is that of the enlarged frame. A record that does not fit
         // its monitor starts an ordinary new selection instead, and this case would then miss the
         // path it is meant for.
         ASSERT_TRUE(call("set_last_region", {{"region", {{"label", "overlay-1"}, {"x", 0}, {"y", 0}, {"width", 5},
                                                          {"height", 5}, {"phys_width", 1000}, {"phys_height", 750}}}}));
         ASSERT_TRUE(start_last_region_capture(app));
         settle();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.start();
    auto entry = find_overlay_entry(app, c.label);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->packed.valid());
    // A wait of zero asks without blocking: once the cycle has settled, the compressed copy must
    // be ready already.
    ASSERT_EQ(entry->packed.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    auto served = overlay_page_resource(app, "/__overlay/" + c.label + "/frame.z");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->mime, "application/octet-stream");
    // The addresses are compared, not the contents, since compressing again would give equal bytes
    // in another buffer.
    EXPECT_EQ(served->data, entry->packed.get()->data()) << "compressed again when asked";
    const auto& pixels = fake->state->frames[c.monitor].pixels;
    EXPECT_EQ(test::inflate_raw({served->data, served->size}, pixels.size()), pixels);

    // A finished cycle and the next one leave nothing holding the bytes.
    std::weak_ptr<const void> bytes = served->keep;
    // The response and the entry both hold the bytes, so the test must give up its own references
    // before it can tell whether the program still has one.
    served.reset();
    entry.reset();
    call("finish_overlay", {{"label", c.label}});
    capture();
    EXPECT_TRUE(bytes.expired());
    // The capture above opened a new set of overlays, which is ended here before the next case
    // starts.
    call("finish_overlay", {{"label", "overlay-0"}});
  }
}

// However a cycle ends, the frames' pixels and their deflated copies go with
// it (a 4K monitor's weigh 33 MB); the frame files stay for what reads them later.
TEST_F(CaptureTest, EveryEndOfACycleLetsGoOfItsFrames) {
  struct Case { std::string command; Json args; };
  const std::vector<Case> cases = {
      {"cancel_capture", Json::object()},
      {"finish_overlay", {{"label", "overlay-1"}}},
      {"close_overlay", {{"label", "overlay-1"}}},
      {"dismiss_to_background", Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    capture();
    // Each response dies at the end of its loop turn, so after the loop these weak pointers are
    // all the test has and cannot themselves delay the release.
    std::vector<std::weak_ptr<const void>> held;
    for (const char* path : {"/__overlay/overlay-0/frame", "/__overlay/overlay-1/frame", "/__overlay/overlay-1/frame.z"}) {
      auto served = overlay_page_resource(app, path);
      ASSERT_TRUE(served) << path;
      held.push_back(served->keep);
    }
    call(c.command, c.args);
    for (const auto& bytes : held) EXPECT_TRUE(bytes.expired());
    // The entry outlives its pixels: the page is refused the frame, yet the entry is still found
    // and its path names an existing file.
    EXPECT_FALSE(overlay_page_resource(app, "/__overlay/overlay-1/frame"));
    EXPECT_TRUE(fs::exists(find_overlay_entry(app, "overlay-1")->frame_path));
  }
}

// The editor's overlay keeps its frame while the others let go of theirs.
TEST_F(CaptureTest, ClosingTheOtherOverlaysLetsGoOfTheirFramesOnly) {
  capture();
  call("close_other_overlays", {{"keep", "overlay-1"}});
  // Closing an overlay this way drops its pixels although the cycle goes on, while the kept
  // overlay can still be asked for its own.
  EXPECT_FALSE(overlay_page_resource(app, "/__overlay/overlay-0/frame"));
  EXPECT_TRUE(overlay_page_resource(app, "/__overlay/overlay-1/frame"));
}

// A cycle given up once its entries are out deflates nothing and keeps no
// page waiting: frame.z is refused at once, the raw frame is still there.
TEST_F(CaptureTest, ACycleGivenUpAsItsOverlaysOpenDeflatesNothing) {
  auto on_hand_over = [&](std::function<void()> f) {
    // The hook may be called from the worker's thread, so it is replaced under the fake's mutex.
    std::lock_guard l(fake->state->mutex);
    fake->state->wake = std::move(f);
  };
  // The hook runs when the entries are stored but the overlays are not open yet, which is the
  // moment this test needs.
  on_hand_over([&] { abandon_capture_cycle(app); });  // the worker's first: open the overlays
  capture();
  // Removed before the checks, so that later hand-overs do not abandon anything again.
  on_hand_over(nullptr);
  auto entry = find_overlay_entry(app, "overlay-1");
  ASSERT_TRUE(entry);
  ASSERT_EQ(entry->packed.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  // The future is fulfilled with a null pointer rather than left pending, and that lets a page
  // asking for frame.z be refused instead of waiting.
  EXPECT_EQ(entry->packed.get(), nullptr);
  EXPECT_FALSE(overlay_page_resource(app, "/__overlay/overlay-1/frame.z"));
  EXPECT_TRUE(overlay_page_resource(app, "/__overlay/overlay-1/frame"));
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1"}));
}

TEST_F(CaptureTest, AFolderThatCannotTakeTheFramesStopsTheCycleBeforeAnyOverlay) {
  const auto folder = root / "data" / "com.maralvetisko.ostrel";
  fs::remove_all(folder);
  // A regular file now stands where the data folder should be, so no frame can be written below
  // it. As with a failed grab, no overlay opens and "main" comes back.
  write_text(folder, "not a folder");
  auto log = stderr_of([&] { capture(); });
  EXPECT_NE(log.find("capture (core) xato: saqlash: "), std::string::npos) << log;
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1"}));
  EXPECT_TRUE(visible("main"));
}

TEST_F(CaptureTest, GrabRetriesAndTheirLines) {
  using Script = std::deque<std::expected<RgbaImage, std::string>>;
  const Monitor m = fake->state->monitors[0];
  struct Case { Script script; bool ok; std::string log; };
  // A script gives the answer to each attempt in turn, and there are at most four attempts. Three
  // errors and a frame make three retry lines and then the line naming attempt 4. A frame of zero
  // width is treated like a blank one and tried again.
  const std::vector<Case> cases = {
      {Script{std::unexpected("e1"), std::unexpected("e2"), std::unexpected("e3"), frame_of(320, 200)}, true,
       "capture (monitor 0): xato 'e1', retry 1/4\ncapture (monitor 0): xato 'e2', retry 2/4\n"
       "capture (monitor 0): xato 'e3', retry 3/4\ncapture (monitor 0): 4-urinishda haqiqiy kadr olindi\n"},
      {Script{solid(320, 200, 9, 9, 9), std::unexpected("e2"), std::unexpected("e3"), std::unexpected("e4")}, false,
       "capture (monitor 0): yakrang/bo'sh kadr, retry 1/4\ncapture (monitor 0): xato 'e2', retry 2/4\n"
       "capture (monitor 0): xato 'e3', retry 3/4\ncapture (monitor 0): xato 'e4', retry 4/4\n"},
      {Script{RgbaImage{0, 10, {}}, frame_of(320, 200)}, true,
       "capture (monitor 0): yakrang/bo'sh kadr, retry 1/4\ncapture (monitor 0): 2-urinishda haqiqiy kadr olindi\n"},
  };
  for (const auto& c : cases) {
    fake->state->grab_script["left"] = c.script;
    std::expected<RgbaImage, std::string> got;
    auto log = stderr_of([&] { got = grab_monitor(app, m, 0); });
    EXPECT_EQ(bool(got), c.ok);
    EXPECT_EQ(log, c.log);
  }
  // One blank frame among the attempts decides the final error: it speaks of a blank capture
  // although the last attempt failed with "e4".
  fake->state->grab_script["left"] = Script{solid(320, 200, 9, 9, 9), std::unexpected("e2"),
                                            std::unexpected("e3"), std::unexpected("e4")};
  std::expected<RgbaImage, std::string> blank;
  stderr_of([&] { blank = grab_monitor(app, m, 0); });
  EXPECT_TRUE(blank.error().starts_with("capture blank (DXGI/WGC/GPU) — monitor 0 4 urinishda ham")) << blank.error();

  // A facility that reads what is shown: a uniform screen is taken at once;
  // an empty frame is still refused.
  fake->state->grabs_can_be_blank = false;
  // The script holds a single frame, and the empty log shows that it was taken on the first
  // attempt, without a retry or a success line.
  fake->state->grab_script["left"] = Script{solid(320, 200, 9, 9, 9)};
  std::expected<RgbaImage, std::string> uniform;
  EXPECT_EQ(stderr_of([&] { uniform = grab_monitor(app, m, 0); }), "");
  EXPECT_TRUE(uniform && uniform->pixels == solid(320, 200, 9, 9, 9).pixels);
  fake->state->grab_script["left"] = Script{RgbaImage{0, 10, {}}, frame_of(320, 200)};
  EXPECT_EQ(stderr_of([&] { uniform = grab_monitor(app, m, 0); }),
            "capture (monitor 0): yakrang/bo'sh kadr, retry 1/4\ncapture (monitor 0): 2-urinishda haqiqiy kadr olindi\n");
}

TEST(BlankFrame, SparseGridAndTheSpreadOfSix) {
  // One odd pixel is seen only if the grid samples its column.
  auto with_dot = [](uint32_t w, uint32_t x) {
    RgbaImage f = solid(w, 4, 100, 100, 100);
    // The dot is in row 0, so whether it is seen depends on its column alone. It raises red from
    // 100 to 200, far beyond the tolerated spread.
    f.pixels[x * 4] = 200;
    return f;
  };
  EXPECT_FALSE(is_blank_frame(with_dot(63, 61)));   // step 1
  EXPECT_FALSE(is_blank_frame(with_dot(64, 63)));   // step 1
  // At a width of 128 the sampled columns are 0, 2, 4 and so on up to 126, so a dot at 127 falls
  // between them and one at 126 is hit.
  EXPECT_TRUE(is_blank_frame(with_dot(128, 127)));  // step 2 skips odd columns
  EXPECT_FALSE(is_blank_frame(with_dot(128, 126)));
  // The spread is the largest value less the smallest within a channel: 16 - 10 = 6 still counts
  // as blank, 17 - 10 = 7 does not. Green and blue are used here and red above, so all three are
  // covered.
  RgbaImage spread6 = solid(8, 8, 10, 10, 10), spread7 = solid(8, 8, 10, 10, 10);
  spread6.pixels[1] = 16;
  spread7.pixels[2] = 17;
  EXPECT_TRUE(is_blank_frame(spread6));
  EXPECT_FALSE(is_blank_frame(spread7));
  // Alpha falls from 255 to 0 in one pixel and the frame is still blank, so transparency plays no
  // part.
  RgbaImage alpha_only = solid(8, 8, 10, 10, 10);
  alpha_only.pixels[3] = 0;
  EXPECT_TRUE(is_blank_frame(alpha_only));
}

// PrintScreen pressed again while the last cycle still writes its frame
// files is not refused: the new capture waits for the old worker (they write
// the same files) and the screen it shows is the new one.
TEST_F(CaptureTest, ACaptureStartedWhileTheLastRunsWaitsForItAndShowsTheNewScreen) {
  // There is no settle() after this start on purpose: the second start has to meet a worker that
  // may still be busy.
  ASSERT_TRUE(start_capture(app, CaptureTrigger::NewRegionHotkey));
  const RgbaImage now = frame_of(400, 300, 9);
  {
    // The first worker may be reading the frames at this moment, so the map is changed under the
    // mutex.
    std::lock_guard l(fake->state->mutex);
    fake->state->frames["right"] = now;
  }
  ASSERT_TRUE(start_capture(app, CaptureTrigger::NewRegionHotkey));
  settle();
  // Both the file and the pixels kept in memory must be the new screen's. If the old worker wrote
  // last, the file would hold the earlier frame.
  EXPECT_EQ(decoded(frame_file(app, 1)).pixels, now.pixels);
  auto entry = find_overlay_entry(app, "overlay-1");
  ASSERT_TRUE(entry && entry->pixels);
  EXPECT_EQ(*entry->pixels, now.pixels);
  EXPECT_TRUE(start_capture(app, CaptureTrigger::NewRegionHotkey));
  settle();
}

TEST_F(CaptureTest, FinishCaptureCropsClampsAndRemembers) {
  capture();
  // On the 400 × 300 frame x = 390 leaves 10 columns, so the width of 50 becomes 10. y = 5000 is
  // moved to the last row, 299, where one row is left of the 7.
  auto r = call("finish_capture", {{"label", "overlay-1"}, {"x", 390}, {"y", 5000}, {"width", 50}, {"height", 7}});
  ASSERT_TRUE(r) << r.error();
  const fs::path region = r->get<std::string>();
  EXPECT_EQ(region.filename(), "ostrel-region.png");
  const RgbaImage got = decoded(region);
  EXPECT_EQ(got.width, 10u);
  EXPECT_EQ(got.height, 1u);
  EXPECT_EQ(got.pixels, crop(fake->state->frames["right"], 390, 299, 10, 1).pixels);
  // What is remembered is the clamped rectangle together with the frame's size, not the numbers
  // that were asked for.
  EXPECT_EQ(*call("get_last_region"), (Json{{"label", "overlay-1"}, {"x", 390}, {"y", 299}, {"width", 10},
                                             {"height", 1}, {"phys_width", 400}, {"phys_height", 300}}));
  EXPECT_EQ(decode_image(fake->state->clipboard.png)->pixels, got.pixels);
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1"}));
  EXPECT_EQ(fake->state->events.back().event, "ostrel://captured");

  capture();
  EXPECT_EQ(call("finish_capture", {{"label", "overlay-0"}, {"x", 0}, {"y", 0}, {"width", 0}, {"height", 5}}).error(),
            "bo'sh tanlov");
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1"}));  // an empty selection still closes
  EXPECT_EQ(call("finish_capture", {{"label", "overlay-9"}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}).error(),
            "holat topilmadi");
}

// Asked as soon as the overlays open, before the worker has written this
// capture's frame file: the crop is of this capture, not of the file the
// previous one left.
TEST_F(CaptureTest, FinishCaptureRightAfterTheOverlaysOpenCropsThisCapture) {
  // This first cycle leaves a 400 × 300 file for monitor 1, the stale image that the crop must not
  // come from.
  capture();
  call("cancel_capture");
  fake->state->frames["right"] = frame_of(1600, 1200, 77);  // slow enough to encode that the race is real
  fake->state->monitors[1].width = 1600;
  fake->state->monitors[1].height = 1200;
  // Atomic because the hook below may set it from the worker's thread while the test polls it.
  std::atomic<bool> opening = false;
  {
    std::lock_guard l(fake->state->mutex);
    fake->state->wake = [&] { opening = true; };  // the worker hands the overlays over, then writes
  }
  ASSERT_TRUE(start_capture(app, CaptureTrigger::NewRegionHotkey));
  while (!opening) std::this_thread::sleep_for(std::chrono::microseconds(100));
  {
    std::lock_guard l(fake->state->mutex);
    // The hook refers to a local variable, so it is removed before that variable goes out of
    // scope.
    fake->state->wake = nullptr;
  }
  // 1500 + 100 and 1100 + 100 reach the edges of the 1600 × 1200 frame exactly, so nothing is
  // clamped. This rectangle lies wholly outside the earlier, smaller frame.
  auto r = call("finish_capture", {{"label", "overlay-1"}, {"x", 1500}, {"y", 1100}, {"width", 100}, {"height", 100}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(decoded(r->get<std::string>()).pixels, crop(fake->state->frames["right"], 1500, 1100, 100, 100).pixels);
  settle();
}

// The fake desktop makes no frame the program would not grab: a monitor
// whose RGBA passes the decode limit is refused by both.
TEST_F(CaptureTest, MonitorsTooLargeToGrabAreRefusedByTheFakeAsByTheGrab) {
  const std::string too_large = "monitor juda katta: 16384x16384 (ko'pi bilan " +
                                std::to_string(kDecodeMemoryLimit / 4) + " piksel)";
  struct Case { uint32_t width, height; bool fits; };
  // The limit counts four bytes a pixel. 16384 × 8192 needs 536870912 bytes and fits, and one more
  // row of 65536 bytes is too many.
  for (const auto& c : std::vector<Case>{{16384, 8192, true}, {16384, 8193, false}, {16384, 16384, false}}) {
    EXPECT_EQ(!oversized_monitor(Monitor{"m", 0, 0, c.width, c.height, 1.0, true}), c.fits) << c.width << "x" << c.height;
  }
  // The outer optional tells whether the reply came at all, the inner result whether the command
  // succeeded.
  std::optional<std::expected<Json, std::string>> got;
  ASSERT_TRUE(fake::fake_command(*fake, "fake.set_monitors",
                                 {{"monitors", Json::array({{{"width", 1u}, {"height", 1u}},
                                                            {{"width", 16384u}, {"height", 16384u}}})}},
                                 [&](auto r) { got = r; }));
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error(), "fake.set_monitors: " + too_large);
  // The first monitor of the refused list was fine, yet it was not applied either: the list is
  // taken whole or not at all.
  EXPECT_EQ(fake->state->monitors.size(), 2u);  // the set before stays
  // The fake knows no monitor "big", so the size has to be refused before a frame is asked for;
  // otherwise the error would be about a missing frame.
  auto grabbed = grab_monitor(app, Monitor{"big", 0, 0, 16384, 16384, 1.0, true}, 3);
  ASSERT_FALSE(grabbed);
  EXPECT_EQ(grabbed.error(), "capture (monitor 3): " + too_large);
}

TEST(RegionClamp, SaturatesAtTheFrame) {
  struct Case { Rect32 in; uint32_t w, h; Rect32 out; };
  // The corner is first moved onto the frame, then the size is cut to what is left: 95 + 10 on 100
  // becomes 5, and 500 becomes 99 with size 1. An empty frame gives all zeros. In the last case x
  // + width would wrap around in 32 bits, and the result must still be one pixel at 99.
  for (const auto& c : std::vector<Case>{{{0, 0, 10, 10}, 100, 100, {0, 0, 10, 10}},
                                         {{95, 95, 10, 10}, 100, 100, {95, 95, 5, 5}},
                                         {{500, 500, 10, 10}, 100, 100, {99, 99, 1, 1}},
                                         {{5, 5, 10, 10}, 0, 0, {0, 0, 0, 0}},
                                         {{UINT32_MAX, 0, UINT32_MAX, 1}, 100, 100, {99, 0, 1, 1}}}) {
    Rect32 r = clamp_to_frame(c.in, c.w, c.h);
    EXPECT_EQ(std::tie(r.x, r.y, r.width, r.height), std::tie(c.out.x, c.out.y, c.out.width, c.out.height));
  }
}

TEST_F(CaptureTest, CaptureWindowsAreFiltered) {
  // The program's own windows are recognised by process id as well as by name, so this entry
  // carries an unrelated app name.
  const uint32_t self = static_cast<uint32_t>(::getpid());
  // Besides the program's own two entries, the minimised window, the dock and the one 47 pixels
  // wide are dropped. 48 × 48 is the smallest size kept here, a negative position is no reason to
  // drop a window, and "OSTREL" shows that the name is matched whatever its case.
  fake->state->top_windows = {
      {1, false, 10, 20, 300, 200, 0, "Editor", "gedit"}, {self, false, 0, 0, 300, 300, 1, "Ostrel", "x"},
      {2, true, 0, 0, 300, 300, 2, "min", "a"},           {3, false, 0, 0, 47, 300, 3, "thin", "a"},
      {4, false, 0, 0, 300, 300, 4, "own", "OSTREL"},     {5, false, 0, 0, 300, 300, 5, "dock", "Dock"},
      {6, false, -5, 7, 48, 48, 6, "Term", "xterm"},
  };
  auto r = call("list_capture_windows");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Json::parse(R"([
    {"x": 10, "y": 20, "width": 300, "height": 200, "z": 0, "title": "Editor", "app": "gedit"},
    {"x": -5, "y": 7, "width": 48, "height": 48, "z": 6, "title": "Term", "app": "xterm"}])"));
  fake->state->failures["top_windows"] = "no window list";
  EXPECT_EQ(call("list_capture_windows").error(), "oyna ro'yxati: no window list");
}

class LastRegionTest : public CaptureTest {
 protected:
  // Goes through the command rather than writing the file, so the record is stored as the program
  // stores it. pw and ph are the physical size of the frame the region was chosen on.
  void remember(const std::string& label, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t pw, uint32_t ph) {
    ASSERT_TRUE(call("set_last_region", {{"region", {{"label", label}, {"x", x}, {"y", y}, {"width", w},
                                                     {"height", h}, {"phys_width", pw}, {"phys_height", ph}}}}));
  }
  std::vector<Json> fallbacks() {
    std::vector<Json> out;
    for (const auto& e : fake->state->events) {
      if (e.event == "ostrel://last-region-fallback") out.push_back(e.payload);
    }
    return out;
  }
};

TEST_F(LastRegionTest, FileFormatAndStrictReading) {
  remember("overlay-1", 1, 2, 3, 4, 400, 300);
  // The exact text is pinned: two-space indents, this order of keys and no newline at the end.
  EXPECT_EQ(read_text(root / "config" / "com.maralvetisko.ostrel" / "last_region.json"),
            "{\n  \"label\": \"overlay-1\",\n  \"x\": 1,\n  \"y\": 2,\n  \"width\": 3,\n  \"height\": 4,\n"
            "  \"phys_width\": 400,\n  \"phys_height\": 300\n}");
  // Missing fields, a negative number, 4294967296 (one past the 32-bit range), a fraction and text
  // that is not JSON all read as no record. The reader gets null and no error, whereas setting a
  // bad record through the command fails.
  for (auto bad : {R"({})", R"({"label": "a", "x": 1, "y": 2, "width": 3, "height": 4, "phys_width": 5})",
                   R"({"label": "a", "x": -1, "y": 2, "width": 3, "height": 4, "phys_width": 5, "phys_height": 6})",
                   R"({"label": "a", "x": 4294967296, "y": 2, "width": 3, "height": 4, "phys_width": 5, "phys_height": 6})",
                   R"({"label": "a", "x": 1.5, "y": 2, "width": 3, "height": 4, "phys_width": 5, "phys_height": 6})",
                   "not json"}) {
    write_text(root / "config" / "com.maralvetisko.ostrel" / "last_region.json", bad);
    EXPECT_EQ(*call("get_last_region"), nullptr) << bad;
  }
  auto r = call("set_last_region", {{"region", {{"label", "a"}, {"x", -1}}}});
  EXPECT_FALSE(r);
}

TEST(LastRegionRules, ARecordFailsOnItsFirstBadFieldByName) {
  const std::string range = "' 0…4294967295 oralig'idagi butun son bo'lishi kerak";
  struct Case { const char* key; Json value; std::string error; };  // a null value: the key is left out
  for (const auto& c : std::vector<Case>{{"label", nullptr, "'label' matni yo'q"},
                                         {"label", 7, "'label' matni yo'q"},
                                         {"x", -1, "'x" + range},
                                         {"y", nullptr, "'y" + range},
                                         {"width", 4294967296, "'width" + range},
                                         {"height", 1.5, "'height" + range},
                                         {"phys_width", "6", "'phys_width" + range}}) {
    // phys_height is bad too: the first bad field in the file's order is the one named.
    Json j = {{"label", "overlay-1"}, {"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}, {"phys_width", 5},
              {"phys_height", -6}};
    // A null in the table stands for a missing key, so the key is removed instead of being set to
    // null.
    if (c.value.is_null()) j.erase(c.key);
    else j[c.key] = c.value;
    const auto r = last_region_from_json(j);
    ASSERT_FALSE(r) << c.key;
    EXPECT_EQ(r.error(), c.error) << c.key;
  }
  // 4294967295 is the largest value allowed, and it must come through without being cut.
  const auto whole = last_region_from_json(Json{{"label", "overlay-1"}, {"x", 1}, {"y", 2}, {"width", 3},
                                                {"height", 4}, {"phys_width", 5}, {"phys_height", 4294967295}});
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->phys_height, 4294967295u);
}

TEST(LastRegionRules, MonitorNumberFromTheLabel) {
  struct Case { const char* label; uint64_t n; };
  // A leading plus is accepted, but a minus, a trailing space or no digits at all give 0. So does
  // 18446744073709551616, one past the 64-bit maximum. An unreadable label therefore means the
  // same monitor as "overlay-0".
  for (const auto& c : std::vector<Case>{{"overlay-2", 2}, {"overlay-+2", 2}, {"overlay-x", 0}, {"main", 0},
                                         {"overlay-", 0}, {"overlay--1", 0}, {"overlay-18446744073709551615", UINT64_MAX},
                                         {"overlay-18446744073709551616", 0}, {"overlay-+", 0}, {"overlay-2 ", 0}}) {
    EXPECT_EQ(monitor_number_of(c.label), c.n) << c.label;
  }
}

TEST_F(LastRegionTest, EachFallbackAnnouncesAndStartsANewCycle) {
  struct Case { std::function<void()> setup; std::string message; };
  // A width of 0 counts as no record. "overlay-2" asks for a third monitor where there are two. x
  // = 400 lies just past the last column, 399, so nothing could be cropped, and 1920 × 1080 is not
  // the size of the present frame.
  const std::vector<Case> cases = {
      {[&] { fs::remove(root / "config" / "com.maralvetisko.ostrel" / "last_region.json"); },
       "Hali eslab qolingan region yo'q — yangidan tanlang."},
      {[&] { remember("overlay-1", 0, 0, 0, 5, 400, 300); }, "Hali eslab qolingan region yo'q — yangidan tanlang."},
      {[&] { remember("overlay-2", 0, 0, 5, 5, 400, 300); },
       "Oxirgi region monitori topilmadi (o'chirilgan/almashgan) — yangidan tanlang."},
      {[&] { remember("overlay-1", 400, 0, 5, 5, 400, 300); },
       "Ekran/monitor o'lchami o'zgargan — oxirgi region endi mos kelmaydi, yangidan tanlang."},
      {[&] { remember("overlay-1", 0, 0, 5, 5, 1920, 1080); },
       "Ekran/monitor o'lchami o'zgargan — oxirgi region endi mos kelmaydi, yangidan tanlang."},
  };
  for (const auto& c : cases) {
    c.setup();
    clear_events();
    ASSERT_TRUE(start_last_region_capture(app)) << c.message;
    settle();
    // One announcement is expected in each round; the events were cleared after the set-up so that
    // older ones cannot add to it.
    ASSERT_EQ(fallbacks(), std::vector<Json>{c.message});
    auto state = call("get_overlay_state", {{"label", "overlay-0"}});
    ASSERT_TRUE(state) << c.message;
    EXPECT_EQ((*state)["bypass_fullscreen_auto"], true);
    // This flag sets the fallback apart from a capture by the hotkey, where it is false.
    EXPECT_EQ((*state)["new_selection"], true);
    EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1", "overlay-0", "overlay-1"}));
    call("cancel_capture");
  }
}

TEST_F(LastRegionTest, OverlayPathOpensOneAutoCommittingOverlay) {
  // The suffix "x" is not a number and so means monitor 0. From x = 310 on a frame 320 wide, 10
  // columns are left of the 500. Running past the edge is allowed as long as the corner lies
  // inside.
  remember("overlay-x", 310, 5, 500, 500, 320, 200);  // monitor 0; the width is cut to fit
  ASSERT_TRUE(start_last_region_capture(app));
  settle();
  EXPECT_TRUE(fallbacks().empty());
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1", "overlay-0"}));
  auto state = *call("get_overlay_state", {{"label", "overlay-0"}});
  // These two flags are what makes the page take the remembered region by itself instead of
  // waiting for a new selection.
  EXPECT_EQ(state["auto_commit"], true);
  EXPECT_EQ(state["bypass_fullscreen_auto"], false);
  EXPECT_FALSE(visible("main"));
}

TEST_F(LastRegionTest, QuickCopyGoesToClipboardAndHistoryWithoutWindows) {
  write_text(settings_file(), R"({"save_dir": ")" + (root / "hist").string() + R"(", "retention": "never",
    "quick_copy": true})");
  // The corner is 10 pixels from both far edges of the 400 × 300 frame, so the 500 × 500 request
  // becomes 10 × 10.
  remember("overlay-1", 390, 290, 500, 500, 400, 300);
  ASSERT_TRUE(start_last_region_capture(app));
  settle();
  const auto expected = crop(fake->state->frames["right"], 390, 290, 10, 10);
  EXPECT_EQ(decode_image(fake->state->clipboard.png)->pixels, expected.pixels);
  // Counts the entries of the folder: one capture leaves one file there.
  ASSERT_EQ(std::distance(fs::directory_iterator(root / "hist"), fs::directory_iterator()), 1);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"ostrel://history-changed", "ostrel://captured"}));
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1"}));
  EXPECT_FALSE(visible("main"));
}

TEST_F(LastRegionTest, QuickCopyWithAnUnwritableHistoryStillCopies) {
  write_text(root / "blocker", "x");
  // The history folder would lie below a regular file, so it cannot be created. The copy still
  // succeeds, and the sole difference for the pages is that no history-changed event is sent.
  write_text(settings_file(), R"({"save_dir": ")" + (root / "blocker" / "hist").string() +
                                  R"(", "retention": "never", "quick_copy": true})");
  remember("overlay-0", 0, 0, 4, 4, 320, 200);
  ASSERT_TRUE(start_last_region_capture(app));
  settle();
  EXPECT_FALSE(fake->state->clipboard.png.empty());
  EXPECT_EQ(event_names(), std::vector<std::string>{"ostrel://captured"});
}

class OutputsTest : public CaptureTest {};

TEST_F(OutputsTest, EditorWindowIsOneAndReloads) {
  EXPECT_EQ(call("get_editor_image").error(), "muharrir rasmi o'rnatilmagan");
  const auto a = root / "a.png", b = root / "b.png";
  // The two images differ in width, so the width reported later tells which one the editor has.
  ASSERT_TRUE(write_file(a, *encode_png(frame_of(5, 4))));
  ASSERT_TRUE(write_file(b, *encode_png(frame_of(7, 3))));
  ASSERT_TRUE(call("open_editor_window", {{"path", a.string()}}));
  const auto& spec = fake->state->windows.back().spec;
  EXPECT_EQ(spec.title, "Ostrel — Muharrir");
  EXPECT_EQ(spec.page, "/editor");
  // A newly opened window asks for its image by itself, so an event is needed only when an open
  // editor must load another one.
  EXPECT_TRUE(event_names().empty());
  // Stands for a user who resized and minimised the window. Opening another image must restore it
  // but keep the new size.
  ASSERT_TRUE(fake->desktop().windows.set_size("editor", {1200, 800}));
  fake->state->windows.back().state.minimized = true;
  ASSERT_TRUE(call("open_editor_window", {{"path", b.string()}}));
  EXPECT_EQ(labels(), (std::vector<std::string>{"main", "pin-1", "editor"}));
  auto st = *fake->desktop().windows.state("editor");
  EXPECT_FALSE(st.minimized);
  EXPECT_EQ(st.size.width, 1200);
  ASSERT_EQ(fake->state->events.size(), 1u);
  EXPECT_EQ(fake->state->events[0].to, "editor");
  EXPECT_EQ((*call("get_editor_image"))["width"], 7);
  ASSERT_TRUE(call("finish_editor_window"));
  EXPECT_EQ((*call("get_editor_image"))["width"], 7);  // the last image stays
  // The store keeps the path and the image is read on request, so a deleted file shows up as a
  // read error.
  fs::remove(b);
  EXPECT_TRUE(call("get_editor_image").error().starts_with("o'qish: "));
}

TEST_F(OutputsTest, PinsGetTheirOwnLabelsAndSizes) {
  // "AAAA" is valid Base64 but no PNG. The pin takes it anyway, since the text is kept and handed
  // back as it came.
  ASSERT_TRUE(call("pin_image", {{"pngB64", "AAAA"}, {"width", 20}, {"height", 10}}));
  ASSERT_TRUE(call("pin_image", {{"pngB64", "BBBB"}, {"width", 300.5}, {"height", 200}}));
  std::vector<std::string> pins;
  for (const auto& w : fake->state->windows) {
    // "pin-1" comes from the fixture and has no stored image, so it is left out.
    if (w.spec.label.starts_with("pin-") && w.spec.label != "pin-1") pins.push_back(w.spec.label);
  }
  ASSERT_EQ(pins.size(), 2u);  // distinct even within one millisecond
  const auto& first = fake->state->windows[2];
  // A small image gets a window of at least 60 × 40, so 20 × 10 is raised on both sides. The
  // larger one keeps its size, fraction included.
  EXPECT_EQ(first.state.size.width, 60);
  EXPECT_EQ(first.state.size.height, 40);
  EXPECT_TRUE(first.spec.always_on_top && first.spec.skip_taskbar && !first.spec.decorations);
  EXPECT_EQ(fake->state->windows[3].state.size.width, 300.5);
  EXPECT_EQ(*call("get_pin_image", {{"label", pins[0]}}), "data:image/png;base64,AAAA");
  EXPECT_EQ(*call("get_pin_image", {{"label", pins[1]}}), "data:image/png;base64,BBBB");
  ASSERT_TRUE(call("close_pin", {{"label", pins[0]}}));
  // Closing a pin drops its image from the store and leaves the other pin's alone. Closing a label
  // that does not exist still succeeds.
  EXPECT_EQ(call("get_pin_image", {{"label", pins[0]}}).error(), "pin rasmi topilmadi");
  EXPECT_EQ(*call("get_pin_image", {{"label", pins[1]}}), "data:image/png;base64,BBBB");
  EXPECT_TRUE(call("close_pin", {{"label", "nothing"}}));
}

}  // namespace
}  // namespace ostrel::test
