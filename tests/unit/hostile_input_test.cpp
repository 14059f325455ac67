// What an attacker or a careless user can hand the core: deep JSON, special
// files where images and settings belong, odd names in the history folder,
// a cancel while the worker grabs, absurd window sizes, odd protocol lines.
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "core/capture/capture.h"
#include "core/capture/last_region.h"
#include "core/common/base64.h"
#include "core/image/codec.h"
#include "core/common/json.h"
#include "core/common/os_error.h"
#include "core/settings/settings.h"
#include "core/commands/driver.h"
#include "tests/unit/fixture.h"

namespace fs = std::filesystem;

namespace ostrel::test {
namespace {

// nested(2) gives "[[1]]". The brackets are balanced, so depth is the sole reason to refuse such a
// text.
std::string nested(size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// A flat grey picture of the given size, for tests where only the header's width and height
// matter.
std::string png_b64(uint32_t w, uint32_t h) {
  RgbaImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0x80)};
  return base64_encode(*encode_png(img));
}

TEST(ParseJson, BoundsNestingAndRefusesNulBytes) {
  struct Case {
    std::string text;
    std::string error;  // "" when it parses
  };
  // The first two cases pin the edge: the limit itself parses and one level more does not. The
  // unclosed braces must give the depth error too, not a syntax error. The length 17 is 9 bytes of
  // JSON, the NUL and 7 bytes of "garbage"; without it the string would end at the NUL.
  const std::vector<Case> cases = {
      {nested(kMaxJsonDepth), ""},
      {nested(kMaxJsonDepth + 1), "JSON: 64 darajadan chuqur ichma-ich"},
      {nested(200000), "JSON: 64 darajadan chuqur ichma-ich"},
      {std::string(300000, '{'), "JSON: 64 darajadan chuqur ichma-ich"},
      // Brackets inside strings are text, escaped quotes do not end them.
      {R"({"a": ")" + std::string(1000, '[') + R"(\"[[["})", ""},
      {std::string("{\"id\": 1}\0garbage", 17), "JSON: matnda NUL bayt bor"},
      {"{\"a\": 1} x", "[json.exception.parse_error.101] parse error at line 1, column 10"},
      {" \n{\"a\": [1, {\"b\": null}]}\t", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text.substr(0, 40) << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.text.substr(0, 40);
      // Compares the beginning only, because the JSON library adds its own details after the
      // position.
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
  }
}

using HostileTest = CoreTest;

// Feeds the lines one by one and parses each reply back. A line without a reply would shift the
// later indexes, so callers check the count first.
std::vector<Json> drive(const App& app, const std::vector<std::string>& lines) {
  std::vector<Json> out;
  for (const auto& line : lines) {
    driver_handle_line(app, line, [&](const std::string& reply) { out.push_back(*parse_json(reply)); });
  }
  return out;
}

TEST_F(HostileTest, DriverLinesThatCannotBeTakenAsSentAreRefused) {
  // The depth sits in args here and in the id below. Both lines are refused before an id is taken
  // from them, so even the readable id 1 comes back as null.
  const std::string deep_args = R"({"id": 1, "cmd": "get_settings", "args": )" + nested(200000) + "}";
  const std::string deep_id = R"({"id": )" + nested(200000) + R"(, "cmd": "get_settings"})";
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit number holds. The largest
  // unsigned and the smallest signed value follow as ids that must be taken.
  auto out = drive(app, {
      deep_args,
      deep_id,
      std::string(R"({"id": 2, "cmd": "get_settings"})") + '\0' + R"({"x": 1})",
      R"({"id": 18446744073709551616, "cmd": "get_settings"})",
      R"({"id": 1.5, "cmd": "get_settings"})",
      R"({"id": {"a": 1}, "cmd": "get_settings"})",
      R"({"id": 18446744073709551615, "cmd": "screen_capture_status"})",
      R"({"id": -9223372036854775808, "cmd": "screen_capture_status"})",
      R"({"id": "x", "cmd": ")" + std::string(5 << 20, 'n') + R"("})",
  });
  ASSERT_EQ(out.size(), 9u);
  // The first six lines are the refused ones: two too deep, one with a NUL byte, and three with an
  // id of the wrong kind.
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(out[i]["id"], nullptr) << i;
    EXPECT_TRUE(out[i].contains("err")) << i << ": " << out[i].dump().substr(0, 200);
  }
  EXPECT_EQ(out[0]["err"], "so'rov o'qilmadi: JSON: 64 darajadan chuqur ichma-ich");
  EXPECT_EQ(out[2]["err"], "so'rov o'qilmadi: JSON: matnda NUL bayt bor");
  EXPECT_EQ(out[3]["err"], "so'rov 'id'si null, matn yoki 64 bitli butun son bo'lishi kerak");
  // Ids at both ends of 64 bits come back digit for digit.
  EXPECT_EQ(out[6].dump(), R"({"id":18446744073709551615,"ok":true})");
  // Compared as text, because a detour through a double would round the last digits.
  EXPECT_EQ(out[7].dump(), R"({"id":-9223372036854775808,"ok":true})");
  // An unknown name is cut in its error.
  const std::string err = out[8]["err"];
  // Of 5,242,880 characters the error keeps 80 and an ellipsis, so a long name cannot blow up the
  // reply.
  EXPECT_EQ(err, "noma'lum buyruq: " + std::string(80, 'n') + "…");
}

TEST(DriverLines, LinesPastTheLimitAreAnsweredAtOnceAndDroppedToTheirNewline) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;  // handed on, the unended last one included
    size_t errors;
  };
  // The limit is 8 bytes without the newline: "12345678" passes, also in two pieces, and a ninth
  // byte is an error. In the fifth case the error comes with "6789"; "abcdef" is then dropped, and
  // "ok" after the newline is a line of its own. An overlong line costs one error however many
  // chunks it has.
  const std::vector<Case> cases = {
      {{"ab\ncd\n\n"}, {"ab", "cd", ""}, 0},
      {{"a", "b\nc", "d\ne"}, {"ab", "cd", "e"}, 0},
      {{"12345678\n", "1234", "5678"}, {"12345678", "12345678"}, 0},
      {{"123456789\nok\n"}, {"ok"}, 1},
      {{"12345", "6789", "abcdef", "\nok"}, {"ok"}, 1},
      {{"123456789", std::string(1000, 'x'), "x\n", "0123456789\n"}, {}, 2},
      {{"123456789"}, {}, 1},
  };
  for (const auto& c : cases) {
    DriverLines in{8};
    std::vector<std::string> lines, errors;
    // The line is copied, because a string_view is good only while the buffer behind it stays as
    // it is. Returning true asks for more, and driver_feed passes that on as its own result.
    auto on_line = [&](std::string_view l) {
      lines.emplace_back(l);
      return true;
    };
    for (const auto& chunk : c.chunks) {
      EXPECT_TRUE(driver_feed(in, chunk, [&](const std::string& e) { errors.push_back(e); }, on_line));
      // Checked after each chunk, so the kept part stays within the limit even while an overlong
      // line is still coming.
      EXPECT_LE(in.partial.size(), 8u);
    }
    // Hands on a last line that had no newline, such as "e" in the second case. An overlong
    // unended line was already answered and is not handed on.
    driver_finish(in, on_line);
    EXPECT_EQ(lines, c.lines) << c.chunks[0];
    ASSERT_EQ(errors.size(), c.errors) << c.chunks[0];
    for (const auto& e : errors) EXPECT_EQ(e, R"({"id":null,"err":"so'rov 8 baytdan uzun"})");
  }
}

TEST_F(HostileTest, DeepSettingsAndLastRegionFilesCountAsUnusable) {
  // The text says "7" but "never" comes back: one member nested too deeply makes the whole file
  // unusable, not just that member.
  write_text(settings_file(), R"({"save_dir": "/x", "retention": "7", "disabled_tools": )" + nested(100000) + "}");
  EXPECT_EQ((*call("get_settings"))["retention"], "never");
  // An unusable region file counts as no last region, so the answer is null and not an error.
  write_text(settings_file().parent_path() / "last_region.json", nested(100000, "{}"));
  EXPECT_EQ(*call("get_last_region"), nullptr);
}

// Calls fake_command directly. It returns true here even when the reply is an error, and for an
// unknown name that starts with "fake.".
TEST_F(HostileTest, FakeControlsAnswerWrongTypesWithAnError) {
  struct Case {
    std::string cmd;
    std::string args;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"fake.set_monitors", R"({"monitors": [{"width": "wide"}]})", "fake.set_monitors: 'width' 1…16384"},
      {"fake.set_monitors", R"({"monitors": [{"width": -1}]})", "fake.set_monitors: 'width' 1…16384"},
      {"fake.set_monitors", R"({"monitors": [{"height": 1e9}]})", "fake.set_monitors: 'height' 1…16384"},
      {"fake.set_monitors", R"({"monitors": 7})", "fake.set_monitors buyrug'i: 'monitors' argumenti ro'yxat"},
      {"fake.set_top_windows", R"({"windows": [{"pid": "one"}]})", "fake.set_top_windows: argument noto'g'ri"},
      {"fake.press_hotkey", R"({"accelerator": 5})", "fake.press_hotkey buyrug'i: 'accelerator' argumenti matn"},
      {"fake.close_request", R"({"label": [1, 2]})", "fake.close_request buyrug'i: 'label' argumenti matn"},
      {"fake." + std::string(1000, 'z'), "{}", "noma'lum fake buyrug'i: fake.zzz"},
  };
  for (const auto& c : cases) {
    // Counts the callbacks, since a command that answered twice or not at all would put replies
    // out of step with requests.
    int replies = 0;
    std::string error;
    EXPECT_TRUE(fake::fake_command(*fake, c.cmd, *parse_json(c.args), [&](auto r) {
      ++replies;
      if (!r) error = r.error();
    }));
    EXPECT_EQ(replies, 1) << c.cmd.substr(0, 30);
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    // The last case has a name of 1000 characters, so this holds only if the name is cut.
    EXPECT_LT(error.size(), 400u);
  }
}

// ---------------------------------------------------------------- special files

class SpecialFilesTest : public CoreTest {
 protected:
  // A FIFO that no one writes: a blocking open or read would wait for good.
  fs::path fifo(const fs::path& p) {
    fs::create_directories(p.parent_path());
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
    return p;
  }
  // Runs f with a limit; a stalled f is released by opening the FIFO's
  // writing end (so the test fails instead of hanging).
  template <typename F>
  auto within_seconds(F f, const fs::path& release) {
    // std::launch::async forces a separate thread. A deferred task would not run during wait_for,
    // and a stall could not be told from it.
    auto fut = std::async(std::launch::async, f);
    if (fut.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "stalled on " << release;
      // O_NONBLOCK makes this open fail at once when no reader is there, so the rescue cannot
      // stall in turn. Opening the writing end lets a blocked open go on, and closing it gives a
      // blocked read its end of file.
      int fd = ::open(release.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    return fut.get();
  }
};

TEST_F(SpecialFilesTest, ImagesAreReadOnlyFromRegularFilesOfSensibleSize) {
  const fs::path dir = root / "hist";
  fs::create_directories(dir / "folder.png");
  fifo(dir / "pipe.png");
  // A link to a device that yields bytes without end. The name looks like a picture, so the kind
  // of file behind the link has to decide.
  fs::create_symlink("/dev/zero", dir / "zero.png");
  {  // sparse: no disk used
    std::ofstream(dir / "huge.png").close();
    // One byte over the read limit.
    fs::resize_file(dir / "huge.png", kMaxReadBytes + 1);
  }
  const auto ok_png = *base64_decode(png_b64(3, 2));
  write_text(dir / "ok.png", std::string(ok_png.begin(), ok_png.end()));
  // A valid 3x2 picture at the head of 200 MB: refused before it is read.
  write_text(dir / "padded.png", std::string(ok_png.begin(), ok_png.end()));
  // Growing the file adds zeros after the picture: 200 * 2^20 = 209715200 bytes. The header still
  // says 3 x 2, which is what makes this size out of proportion.
  fs::resize_file(dir / "padded.png", uint64_t(200) << 20);
  struct Case {
    std::string name, error;  // "": reads
  };
  // The error tells which check refused: the kind of file for the first three, the overall limit
  // for huge.png, and the size compared with the picture for padded.png. ok.png shows that an
  // ordinary file still passes.
  for (const Case& c : {Case{"folder.png", "o'qish: " + os_error_text(EISDIR)},
                        Case{"pipe.png", "o'qish: " + os_error_text(EINVAL)},
                        Case{"zero.png", "o'qish: " + os_error_text(EINVAL)},
                        Case{"huge.png", "o'qish: " + os_error_text(EFBIG)},
                        Case{"padded.png", "rasm o'qish: fayl (209715200 bayt) 3x2 rasm uchun haddan tashqari katta"},
                        Case{"ok.png", ""}}) {
    const auto path = dir / c.name;
    auto r = within_seconds([&] { return call("read_image", {{"path", path.string()}}); }, path);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ((*r)["width"], 3);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error);
    }
    // The editor window reads its image the same way.
    app.stores().editor.set(path);
    auto e = within_seconds([&] { return call("get_editor_image"); }, path);
    EXPECT_EQ(bool(e), c.error.empty()) << c.name;
  }
}

TEST_F(SpecialFilesTest, SettingsAndLastRegionThatAreNotFilesGiveDefaults) {
  // A pipe in place of each file. Opening one for reading in the usual way would wait for a
  // writer.
  fifo(settings_file());
  fifo(settings_file().parent_path() / "last_region.json");
  auto s = within_seconds([&] { return call("get_settings"); }, settings_file());
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)["retention"], "never");
  auto r = within_seconds([&] { return call("get_last_region"); }, settings_file().parent_path() / "last_region.json");
  EXPECT_EQ(*r, nullptr);
}

TEST_F(SpecialFilesTest, RetentionDeletesOnlyRegularFiles) {
  const fs::path dir = root / "hist";
  write_text(settings_file(), R"({"save_dir": ")" + dir.string() + R"(", "retention": "7"})");
  // Eight days, one more than the setting keeps, so age alone would condemn each entry given this
  // time.
  const uint64_t old = now_ms() - 8 * 86'400'000ull;
  write_text(dir / "old.png", "x");
  write_text(root / "elsewhere.png", "keep");
  fs::create_directories(dir / "folder.png");
  fifo(dir / "pipe.png");
  fs::create_symlink(root / "elsewhere.png", dir / "link.png");
  for (const char* name : {"old.png", "folder.png", "pipe.png"}) set_mtime_ms(dir / name, old);
  // The link's target is made old as well. Judging the link by its target would count it as old,
  // and deleting through it would lose a file outside the folder.
  set_mtime_ms(root / "elsewhere.png", old);
  EXPECT_EQ(*call("run_retention"), 1);
  EXPECT_FALSE(fs::exists(dir / "old.png"));
  for (const char* name : {"folder.png", "pipe.png", "link.png"}) {
    // symlink_status looks at the link itself, while a plain fs::exists on the path would follow
    // it and tell only about the target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / name))) << name;
  }
  EXPECT_TRUE(fs::exists(root / "elsewhere.png"));
}

// ---------------------------------------------------------------- settings file

TEST_F(HostileTest, SavingWritesThroughALinkedSettingsFile) {
  // The real file lives elsewhere and the settings path is a link to it, as people do who keep
  // their configuration in one folder.
  const fs::path dotfiles = root / "dotfiles" / "ostrel-settings.json";
  write_text(dotfiles, R"({"save_dir": "/pics", "retention": "30"})");
  fs::create_directories(settings_file().parent_path());
  fs::create_symlink(dotfiles, settings_file());
  ASSERT_TRUE(call("set_capture_mode", {{"mode", "window"}}));
  // Putting a new file in the link's place would break the link and leave the real file behind
  // with old values.
  EXPECT_TRUE(fs::is_symlink(settings_file()));
  const Settings s = *settings_from_text(read_text(dotfiles));
  EXPECT_EQ(s.capture_mode, "window");
  // Only the mode was changed, so the other values must survive the rewrite.
  EXPECT_EQ(s.retention, "30");
  EXPECT_FALSE(fs::exists(settings_file().string() + ".bak"));
}

TEST_F(HostileTest, ReplacingAnUnusableSettingsFileKeepsItAsBak) {
  struct Case {
    std::string before;
    bool backed_up;
  };
  // Valid JSON, but autostart is a string where a boolean belongs. That is enough to make the file
  // unusable as settings.
  const std::string wrong_type = R"({"save_dir": "/mine", "retention": "90", "autostart": "yes"})";
  for (const Case& c : {Case{wrong_type, true}, Case{"{not json", true},
                        Case{R"({"save_dir": "/a", "retention": "7"})", false}}) {
    // Clears the copy left by the case before, which would otherwise hide whether this one made
    // its own.
    fs::remove(settings_file().string() + ".bak");
    write_text(settings_file(), c.before);
    ASSERT_TRUE(call("set_capture_mode", {{"mode", "region"}}));
    EXPECT_EQ(fs::exists(settings_file().string() + ".bak"), c.backed_up) << c.before;
    if (c.backed_up) {
      // The copy must equal the old text byte for byte, so hand-written values can still be
      // recovered.
      EXPECT_EQ(read_text(settings_file().string() + ".bak"), c.before);
    }
    EXPECT_EQ(settings_from_text(read_text(settings_file()))->capture_mode, "region");
  }
}

// ---------------------------------------------------------------- cancel while grabbing

class CancelTest : public CoreTest {
 protected:
  // The fake desktop needs a main window, because cancelling a capture is expected to show it
  // again.
  void SetUp() override {
    CoreTest::SetUp();
    WindowSpec main;
    main.label = "main";
    ASSERT_TRUE(fake->desktop().windows.create(main));
  }
};

TEST_F(CancelTest, ACancelledCyclePublishesNothing) {
  struct Case {
    std::string start;
    std::string settings_extra;
  };
  // A saved region on the first overlay, needed by the two cases that repeat the last capture.
  const std::string region = R"({"label": "overlay-0", "x": 10, "y": 10, "width": 50, "height": 40,
    "phys_width": 1920, "phys_height": 1080})";
  // Four starts of a cycle. The extra text begins with a comma because it is put into an object
  // that already has members, and quick_copy adds the path that ends in the clipboard.
  for (const Case& c : {Case{"debug_trigger_new_region_capture", ""}, Case{"capture_now", ""},
                        Case{"debug_trigger_last_region_capture", R"(, "quick_copy": true)"},
                        Case{"debug_trigger_last_region_capture", ""}}) {
    write_text(settings_file(), R"({"save_dir": ")" + (root / "hist").string() + R"(", "retention": "never")" +
                                    c.settings_extra + "}");
    write_text(settings_file().parent_path() / "last_region.json", region);
    // Empties the capture store and then the event list, so what the checks find comes from this
    // round.
    app.stores().capture.set({});
    clear_events();
    ASSERT_TRUE(call(c.start)) << c.start;
    // The worker waits before it grabs; the user presses Esc meanwhile.
    ASSERT_TRUE(call("cancel_capture"));
    // Waits for the worker to run out after the cancel. Without it the checks could pass merely
    // because nothing had happened yet.
    settle();
    EXPECT_EQ(fake->desktop().windows.labels(), std::vector<std::string>{"main"}) << c.start;
    EXPECT_TRUE(fake->desktop().windows.state("main")->visible) << c.start;
    EXPECT_TRUE(app.stores().capture.get().empty()) << c.start;
    EXPECT_FALSE(fs::exists(root / "data" / "com.maralvetisko.ostrel" / "ostrel-cap-0.png")) << c.start;
    EXPECT_TRUE(fake->state->clipboard.png.empty()) << c.start;
    // The complete list, so a cancelled cycle may announce its cancel and nothing else.
    EXPECT_EQ(event_names(), std::vector<std::string>{"ostrel://cancelled"}) << c.start;
  }
  // A cycle that is not cancelled still opens its overlay.
  write_text(settings_file(), R"({"save_dir": "/x", "retention": "never"})");
  // The control case: without it, a capture that never worked at all would pass the checks above.
  ASSERT_TRUE(call("debug_trigger_new_region_capture"));
  settle();
  EXPECT_EQ(fake->desktop().windows.labels(), (std::vector<std::string>{"main", "overlay-0"}));
}

// ---------------------------------------------------------------- window sizes

TEST_F(HostileTest, WindowSizesFromPagesAreClampedBeforeAnyWindowIsMade) {
  // One monitor of 1920 x 1080 at scale 1 (the fake's default), another of
  // 2560 x 1600 at scale 2 (1280 x 800 logical).
  fake->state->monitors.push_back(Monitor{"hidpi", 1920, 0, 2560, 1600, 2.0, false});
  const std::string image = png_b64(800, 600);
  struct Case {
    Json width, height;
    std::string png;
    double want_w, want_h;
  };
  // The bound is the image's size, or the monitors' when the header cannot be read. Monitors count
  // in logical pixels: 2560 / 2 = 1280 is less than 1920, so 1920 x 1080 wins. The minimum of 60 x
  // 40 comes last and beats the image, as the 10 x 5 picture shows.
  const std::vector<Case> cases = {
      {12000, 12000, image, 800, 600},               // no larger than its image
      {1e9, 1e9, "AAAA", 1920, 1080},                // no image header: the monitors bound it
      {1e308, -1e308, "AAAA", 1920, 40},
      {-5, 0, image, 60, 40},                        // still at least 60 x 40
      {300.5, 200, image, 300.5, 200},               // sizes that fit are kept, fractions too
      {20, 10, png_b64(10, 5), 60, 40},
  };
  for (const auto& c : cases) {
    const size_t before = fake->state->windows.size();
    ASSERT_TRUE(call("pin_image", {{"pngB64", c.png}, {"width", c.width}, {"height", c.height}}));
    // Each call must open exactly one window, and the newest stands at the back of the list read
    // below.
    ASSERT_EQ(fake->state->windows.size(), before + 1);
    const auto& size = fake->state->windows.back().state.size;
    EXPECT_EQ(size.width, c.want_w) << c.width;
    EXPECT_EQ(size.height, c.want_h) << c.height;
  }
  WindowSpec main;
  main.label = "main";
  ASSERT_TRUE(fake->desktop().windows.create(main));
  // The main window has its own range, from 520 x 480 up to the monitor bound: 100 becomes 520 and
  // -3 becomes 480, while 1000 x 700 fits and stays.
  for (auto [w, h, want_w, want_h] : {std::tuple{1e9, 1e308, 1920.0, 1080.0}, {100.0, -3.0, 520.0, 480.0},
                                      {1000.0, 700.0, 1000.0, 700.0}}) {
    ASSERT_TRUE(call("resize_main", {{"width", w}, {"height", h}}));
    EXPECT_EQ(fake->desktop().windows.state("main")->size.width, want_w);
    EXPECT_EQ(fake->desktop().windows.state("main")->size.height, want_h);
  }
}

}  // namespace
}  // namespace ostrel::test
