// GNOME's parts that need no GNOME: the portal's desktop shot cut into
// monitors, the portal's file taken only where it may be, and chords in
// GNOME's accelerator syntax and the portal's shortcuts format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/wayland/gnome.h"

namespace ostrel {
namespace {

// Each pixel says where it is: red/green the x, blue the y.
RgbaImage positions(uint32_t w, uint32_t h) {
  // The size_t cast comes before the multiplications, so the byte count is worked out in size_t
  // rather than in 32 bits.
  RgbaImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
      // x is split over two bytes: 300 becomes red 44 and green 1 (44 + 256). y keeps only its low
      // byte, so rows 256 apart look the same.
      p[0] = uint8_t(x), p[1] = uint8_t(x >> 8), p[2] = uint8_t(y), p[3] = 255;
    }
  return img;
}

// x and y are layout coordinates while w and h are physical pixels; the two differ once scale is
// not 1.
Monitor monitor(const char* name, int32_t x, int32_t y, uint32_t w, uint32_t h, double scale = 1) {
  Monitor m;
  m.name = name, m.x = x, m.y = y, m.width = w, m.height = h, m.scale = scale;
  return m;
}

TEST(GnomeShot, EachMonitorGetsItsOwnPartAtPhysicalSize) {
  struct Case {
    const char* what;
    uint32_t shot_w, shot_h;
    std::vector<Monitor> all;
    size_t pick;
    uint32_t x0, y0;  // where the picked monitor starts in the shot
  };
  // In the third case the layout's top left corner is (-100, -50), so B at (-100, 50) starts at
  // (0, 100) in the shot. In the fourth, B's logical x of 100 becomes 200 at scale 2.
  const Case cases[] = {
      {"one monitor", 300, 200, {monitor("A", 0, 0, 300, 200)}, 0, 0, 0},
      {"the right one of two", 500, 200, {monitor("A", 0, 0, 300, 200), monitor("B", 300, 0, 200, 150)}, 1, 300, 0},
      {"below, from a layout not at 0,0", 200, 300,
       {monitor("A", -100, -50, 200, 100), monitor("B", -100, 50, 200, 200)}, 1, 0, 100},
      {"scale 2: logical layout, physical pixels", 400, 200,
       {monitor("A", 0, 0, 200, 200, 2), monitor("B", 100, 0, 200, 200, 2)}, 1, 200, 0},
  };
  for (const auto& c : cases) {
    const RgbaImage shot = positions(c.shot_w, c.shot_h);
    const Monitor& m = c.all[c.pick];
    auto got = crop_monitor(shot, c.all, m);
    // ASSERT rather than EXPECT: the lines below read through got, which holds no image after a
    // refusal.
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    ASSERT_EQ(got->width, m.width) << c.what;
    ASSERT_EQ(got->height, m.height) << c.what;
    // The four corners are enough to show a wrong offset, size or scale.
    for (uint32_t y : {0u, m.height - 1})
      for (uint32_t x : {0u, m.width - 1}) {
        const uint8_t* p = &got->pixels[(size_t(y) * m.width + x) * 4];
        // Puts x together again from its two bytes: B's last column in the second case is 300 +
        // 199 = 499, stored as 243 and 1.
        EXPECT_EQ(p[0] | p[1] << 8, int(c.x0 + x)) << c.what << " at " << x << "," << y;
        // Both sides wrap at 256, so row 299 of the third case is compared as 43.
        EXPECT_EQ(p[2], uint8_t(c.y0 + y)) << c.what << " at " << x << "," << y;
      }
  }
}

TEST(GnomeShot, AShotSmallerThanTheLayoutIsRefused) {
  const std::vector<Monitor> all = {monitor("A", 0, 0, 300, 200), monitor("B", 300, 0, 300, 200)};
  // Half as wide as the layout: B's part would leave the shot.
  auto got = crop_monitor(positions(300, 100), all, all[1]);
  ASSERT_FALSE(got);
  // The refusal has to name the monitor whose part is missing.
  EXPECT_NE(got.error().find("B"), std::string::npos) << got.error();
}

struct PortalFile : ::testing::Test {
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("ostrel-gnome-test-" + std::to_string(getpid()));
  // Built from root, which must therefore be declared first: members are initialised in the order
  // they are declared.
  std::filesystem::path home = root / "home", elsewhere = root / "elsewhere";
  void SetUp() override {
    std::filesystem::create_directories(home / "Pictures");
    std::filesystem::create_directories(elsewhere);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // test goes on to read it.
  static void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }
};

TEST_F(PortalFile, TheNamedFileInTheUsersFoldersIsReadAndRemoved) {
  // Only home is passed as an allowed folder, so the second path shows that folders below it count
  // too.
  for (const auto& file : {home / "Screenshot.png", home / "Pictures" / "Screenshot-3.png"}) {
    write(file, "png bytes");
    auto got = take_portal_file(file.string(), {home});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(std::string(got->begin(), got->end()), "png bytes");
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
  }
}

TEST_F(PortalFile, AnythingElseIsRefusedAndLeftAlone) {
  const auto outside = elsewhere / "Screenshot.png";
  write(outside, "not ours");
  const auto link = home / "Screenshot.png";
  // The link's own path lies inside home; only following it shows that the file is elsewhere.
  std::filesystem::create_symlink(outside, link);
  const auto folder = home / "Screenshot-1.png";
  std::filesystem::create_directory(folder);
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"outside the user's folders", outside.string()},
      {"a link into elsewhere", link.string()},
      {"a folder", folder.string()},
      {"a relative path", "Screenshot.png"},
      {"a path climbing out", (home / ".." / "elsewhere" / "Screenshot.png").string()},
  };
  for (const auto& c : cases) {
    auto got = take_portal_file(c.path, {home});
    EXPECT_FALSE(got) << c.what;
  }
  // Three of the cases lead to this same file: directly, through the link and through "..". A
  // refusal must not remove what it refused.
  EXPECT_TRUE(std::filesystem::exists(outside));
  // is_symlink looks at the link itself, so this holds only if the link was not removed or
  // replaced.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(GnomeShortcuts, ChordsAreWrittenInGnomesSyntax) {
  // The modifiers come out in a fixed order whatever order they were typed in, and a letter key
  // comes out in lower case.
  const std::pair<const char*, const char*> cases[] = {
      {"PrintScreen", "Print"},
      {"Ctrl+PrintScreen", "<Control>Print"},
      {"Shift+F9", "<Shift>F9"},
      {"Ctrl+Alt+Shift+Cmd+K", "<Super><Alt><Control><Shift>k"},
  };
  for (const auto& [ours, gnomes] : cases) {
    auto got = gnome_accelerator(ours);
    ASSERT_TRUE(got) << ours << ": " << got.error();
    EXPECT_EQ(*got, gnomes) << ours;
  }
  // Modifiers without a key are no chord and are refused.
  EXPECT_FALSE(gnome_accelerator("Ctrl+"));
}

TEST(PortalHotkeys, ChordsAreAskedInTheShortcutsFormat) {
  // The same chords as for GNOME's own syntax, with other modifier names (Cmd is LOGO here) and a
  // digit key, whose name loses its "Digit".
  const std::pair<const char*, const char*> cases[] = {
      {"PrintScreen", "Print"},
      {"Ctrl+PrintScreen", "CTRL+Print"},
      {"Shift+F9", "SHIFT+F9"},
      {"Ctrl+Alt+Shift+Cmd+K", "LOGO+ALT+CTRL+SHIFT+k"},
      {"Alt+Digit1", "ALT+1"},
  };
  for (const auto& [ours, asked] : cases) {
    auto got = portal_trigger(ours);
    ASSERT_TRUE(got) << ours << ": " << got.error();
    EXPECT_EQ(*got, asked) << ours;
  }
  EXPECT_FALSE(portal_trigger("Ctrl+"));
}

}  // namespace
}  // namespace ostrel
