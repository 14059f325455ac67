/*
 * Runs the history commands by name through call() against a real folder, then checks the files on
 * disk and the events sent. HistoryTest names that folder in the settings file, which is how the
 * commands learn of it, and put() plants files with chosen times. A save, a delete or a retention
 * run that removed something is expected to send one history-changed event, while refused or idle
 * calls send none. The HistoryRules tests at the end check the path and extension rules directly,
 * on plain strings.
 */
#include "core/common/base64.h"
#include "core/image/codec.h"
#include "core/outputs/history.h"
#include "core/settings/settings.h"
#include "tests/unit/fixture.h"

namespace fs = std::filesystem;

namespace ostrel::test {
namespace {

// Four bytes per pixel, so the default 3 x 2 picture has 24. The cast to size_t comes first, so
// the product is not worked out in 32 bits.
std::vector<uint8_t> tiny_png(uint32_t w = 3, uint32_t h = 2) {
  RgbaImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0x80)};
  return *encode_png(img);
}

class HistoryTest : public CoreTest {
 protected:
  // The base class has to run first, because history is built from root. Retention starts as
  // "never", so no test loses files unless it asks for that.
  void SetUp() override {
    CoreTest::SetUp();
    history = root / "hist";
    use_settings(R"("retention": "never")");
  }
  // Replaces the whole settings file. extra is bare JSON members placed after save_dir, without
  // braces. The current value of history is written, so a test that changes history must call this
  // again.
  void use_settings(const std::string& extra) {
    write_text(settings_file(), R"({"save_dir": ")" + history.string() + R"(", )" + extra + "}");
  }
  // Creates the history folder as a side effect, so tests about a missing folder must not call it
  // first. Without mtime the file keeps the time of writing.
  fs::path put(const std::string& name, const std::vector<uint8_t>& bytes, std::optional<uint64_t> mtime = {}) {
    fs::create_directories(history);
    auto p = history / name;
    EXPECT_TRUE(write_file(p, bytes));
    if (mtime) set_mtime_ms(p, *mtime);
    return p;
  }
  fs::path history;
};

TEST_F(HistoryTest, SaveCreatesTheFolderWritesBytesAsGivenAndAnnounces) {
  auto list = call("list_history");
  EXPECT_EQ(*list, Json::array());
  EXPECT_FALSE(fs::exists(history));  // listing never creates it

  // Two bytes that are no picture: the save stores what was decoded from Base64 and does not look
  // at the format.
  const std::vector<uint8_t> not_a_png = {'h', 'i'};
  // Read before the call, so the time in the file name cannot be smaller.
  const uint64_t before = now_ms();
  auto r = call("save_to_history", {{"pngB64", base64_encode(not_a_png)}});
  ASSERT_TRUE(r) << r.error();
  const fs::path saved = r->get<std::string>();
  EXPECT_EQ(saved.parent_path(), history);
  const std::string name = saved.filename().string();
  ASSERT_TRUE(name.starts_with("ostrel-") && name.ends_with(".png"));
  // Seven characters skip "ostrel-", and stoull stops at the dot: "ostrel-1700000000000.png" gives
  // 1700000000000.
  EXPECT_GE(std::stoull(name.substr(7)), before);
  EXPECT_EQ(*read_file(saved), not_a_png);
  EXPECT_EQ(event_names(), std::vector<std::string>{"ostrel://history-changed"});
}

TEST_F(HistoryTest, BadInputWritesNothing) {
  struct Case { std::string b64, error_part; };
  // In turn: a data URL prefix, a text of 11 characters that lacks its padding, and a space in the
  // middle. The decoder must be strict about each.
  for (const auto& c : std::vector<Case>{{"data:image/png;base64,iVBORw0KGgo=", "Base64"},
                                         {"iVBORw0KGgo", "Base64"},
                                         {"iVBO Rw0KGgo=", "Base64"}}) {
    auto r = call("save_to_history", {{"pngB64", c.b64}});
    ASSERT_FALSE(r) << c.b64;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
  // The text is decoded before the folder is made, so bad input leaves no empty folder behind.
  EXPECT_FALSE(fs::exists(history));
  EXPECT_TRUE(event_names().empty());

  write_text(root / "file", "x");  // the history folder's parent is a file
  history = root / "file" / "hist";
  use_settings(R"("retention": "never")");
  auto r = call("save_to_history", {{"pngB64", base64_encode(tiny_png())}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "papka yaratish (" + history.string() + "): Not a directory (os error 20)");
}

TEST_F(HistoryTest, ListsPngEntriesNewestFirstWithHeaderSizes) {
  put("b.PNG", tiny_png(5, 4), 2'000);
  put("c.png", tiny_png(7, 1), 3'000);
  put("x.png", {0x89, 'P', 'N'}, 1'000);  // damaged: listed with 0 x 0
  // These are newer than the other entries, so one wrongly listed would come first.
  for (auto skipped : {"d.png.tmp", "e.jpg", "noext", "a.pngx"}) put(skipped, tiny_png(), 5'000);
  fs::create_directories(history / "sub.png" / "inner.png");  // folders are entries too, never descended
  // Set after inner.png was created, because adding an entry updates the folder's own time.
  set_mtime_ms(history / "sub.png", 500);
  ASSERT_EQ(::mkfifo((history / "pipe.png").c_str(), 0644), 0);  // must not stall the listing
  set_mtime_ms(history / "pipe.png", 400);

  auto r = call("list_history");
  ASSERT_TRUE(r);
  std::vector<std::string> names;
  for (auto& item : *r) names.push_back(item["name"]);
  // Times 3000, 2000, 1000, 500 and 400, newest first.
  EXPECT_EQ(names, (std::vector<std::string>{"c.png", "b.PNG", "x.png", "sub.png", "pipe.png"}));
  const Json& c = (*r)[0];
  EXPECT_EQ(c["path"], (history / "c.png").string());
  EXPECT_EQ(c["ts"], 3000);
  EXPECT_EQ(c["width"], 7);
  EXPECT_EQ(c["height"], 1);
  EXPECT_EQ(c["size"], fs::file_size(history / "c.png"));
  EXPECT_EQ((*r)[2]["width"], 0);
  // Checks the order of the keys too. It is not alphabetical, so it holds only while Json keeps
  // insertion order.
  std::vector<std::string> keys;
  for (auto& [k, _] : c.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "ts", "width", "height", "size"}));
}

// With equal times the sort must be stable. The expected order is read from the disk, because it
// depends on the file system.
TEST_F(HistoryTest, EqualTimesKeepListingOrder) {
  for (auto n : {"p.png", "q.png", "r.png", "s.png"}) put(n, tiny_png(), 7'000);
  std::vector<std::string> listing;
  for (auto& e : fs::directory_iterator(history)) listing.push_back(e.path().filename());
  const Json list = *call("list_history");
  std::vector<std::string> names;
  for (auto& item : list) names.push_back(item["name"]);
  EXPECT_EQ(names, listing);
}

TEST_F(HistoryTest, ReadImageAnswersAnyFormatAsItsBytes) {
  auto png = tiny_png(4, 3);
  auto p = put("a.png", png);
  auto r = call("read_image", {{"path", p.string()}});
  ASSERT_TRUE(r) << r.error();
  // The Base64 of the original file, so the picture is not encoded anew on its way out.
  EXPECT_EQ((*r)["data_url"], "data:image/png;base64," + base64_encode(png));
  EXPECT_EQ((*r)["width"], 4);
  EXPECT_EQ((*r)["height"], 3);

  auto missing = call("read_image", {{"path", (history / "none.png").string()}});
  EXPECT_EQ(missing.error(), "o'qish: No such file or directory (os error 2)");
  // The file can be read but holds only half of the PNG signature, so the error comes from
  // decoding and has another prefix than a failed read.
  auto damaged = call("read_image", {{"path", put("d.png", {0x89, 'P', 'N', 'G'}).string()}});
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().starts_with("rasm o'qish: ")) << damaged.error();
  auto folder = call("read_image", {{"path", history.string()}});
  EXPECT_TRUE(folder.error().starts_with("o'qish: ")) << folder.error();
}

TEST_F(HistoryTest, DeleteStaysInsideTheFolder) {
  auto inside = put("a.png", tiny_png());
  fs::create_directories(root / "hist-other");
  write_text(root / "hist-other" / "b.png", "x");
  write_text(root / "outside.png", "x");
  fs::create_directories(history / "sub");
  fs::create_directory_symlink(root / "hist-other", history / "link");

  // The four absolute paths name files that exist, so the refusals come from the folder rule and
  // not from a failed lookup.
  for (auto path : {(root / "hist-other" / "b.png").string(),   // sibling sharing the prefix
                    (history / ".." / "outside.png").string(),  // parent component
                    (history / "sub" / ".." / ".." / "outside.png").string(),
                    (history / "link" / "b.png").string(),      // a link out of the folder
                    std::string("outside.png")}) {
    auto r = call("delete_history_item", {{"path", path}});
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), "fayl saqlash papkasidan tashqarida") << path;
  }
  EXPECT_TRUE(fs::exists(root / "hist-other" / "b.png"));
  EXPECT_TRUE(fs::exists(root / "outside.png"));
  EXPECT_TRUE(event_names().empty());

  ASSERT_TRUE(call("delete_history_item", {{"path", inside.string()}}));
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_EQ(event_names(), std::vector<std::string>{"ostrel://history-changed"});

  // A path inside the folder whose file is gone passes the folder rule, so the system's own error
  // is what comes back.
  auto again = call("delete_history_item", {{"path", inside.string()}});
  EXPECT_EQ(again.error(), "o'chirish: No such file or directory (os error 2)");
  auto folder = call("delete_history_item", {{"path", (history / "sub").string()}});
  EXPECT_TRUE(folder.error().starts_with("o'chirish: ")) << folder.error();
  EXPECT_TRUE(fs::is_directory(history / "sub"));
}

TEST_F(HistoryTest, RetentionDeletesOnlyOlderPngFiles) {
  use_settings(R"("retention": "7")");
  // 604,800,000 milliseconds.
  const uint64_t week = 7ull * 86'400'000;
  // A margin keeps "exactly a week" on the kept side while the test runs.
  const uint64_t now = now_ms();
  // One millisecond past the limit, while keep.png below is a minute short of it.
  put("old.png", tiny_png(), now - week - 1);
  put("OLD2.Png", tiny_png(), 1'000);
  put("keep.png", tiny_png(), now - week + 60'000);
  put("old.jpg", tiny_png(), 1'000);
  fs::create_directories(history / "old-folder");
  // Old enough to go, but inside a subfolder, which retention does not enter.
  put("old-folder/deep.png", tiny_png(), 1'000);

  auto r = call("run_retention");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 2);
  EXPECT_FALSE(fs::exists(history / "old.png"));
  EXPECT_FALSE(fs::exists(history / "OLD2.Png"));
  for (auto kept : {"keep.png", "old.jpg", "old-folder/deep.png"}) EXPECT_TRUE(fs::exists(history / kept)) << kept;
  EXPECT_EQ(event_names(), std::vector<std::string>{"ostrel://history-changed"});

  clear_events();
  // With no old file left, a second run reports 0 and stays silent.
  EXPECT_EQ(*call("run_retention"), 0);
  EXPECT_TRUE(event_names().empty());
}

TEST_F(HistoryTest, RetentionNeverAndUnknownValuesDeleteNothing) {
  put("ancient.png", tiny_png(), 1'000);
  // "14" is a number but not an accepted choice, and " 7" is not trimmed to "7". An unknown value
  // has to mean keep, since deleting cannot be undone.
  for (auto value : {"never", "14", "", " 7"}) {
    use_settings(R"("retention": ")" + std::string(value) + "\"");
    EXPECT_EQ(*call("run_retention"), 0) << value;
  }
  EXPECT_TRUE(fs::exists(history / "ancient.png"));
  EXPECT_TRUE(event_names().empty());
}

// Whole components are compared, so "/a/hist" is not in "/a/h" although the text begins alike. A
// ".." is refused even where it would lead back inside, as in "/a/h/x/../y.png".
TEST(HistoryRules, PathContainmentByComponents) {
  struct Case { const char* path; const char* folder; bool inside; };
  for (const auto& c : std::vector<Case>{{"/a/h/x.png", "/a/h", true},
                                         {"/a/h/sub/x.png", "/a/h/", true},
                                         {"/a/hist/x.png", "/a/h", false},
                                         {"/a/h/../x.png", "/a/h", false},
                                         {"/a/h/x/../y.png", "/a/h", false},
                                         {"/a/x.png", "/a/h", false},
                                         {"a/h/x.png", "/a/h", false}}) {
    EXPECT_EQ(is_inside_folder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

TEST(HistoryRules, PngEntryByExtension) {
  // ".png" counts as well, although std::filesystem sees no extension in such a name, so a check
  // built on path::extension() would miss it.
  for (auto yes : {"a.png", "A.PNG", "a.PnG", ".png", "x.y.png"}) EXPECT_TRUE(is_png_entry(yes)) << yes;
  for (auto no : {"a.png.bak", "a.jpeg", "png", "a.pn", "a.pngg", "a."}) EXPECT_FALSE(is_png_entry(no)) << no;
}

}  // namespace
}  // namespace ostrel::test
