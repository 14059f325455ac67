/*
 * Tests saving a PNG to the export folder and copying one to the clipboard. The save tests write a
 * settings file with the wanted export_dir, send the bytes as Base64 through call() and compare
 * the path or the error sentence that comes back. Real file-system states, such as a plain file in
 * the way or a read-only or full tmpfs, provoke the errors, while a table checks the mapping from
 * errno to sentence on its own. Mounts made by a test must be gone before the fixture deletes its
 * root.
 */
#include <sys/mount.h>

#include "core/common/base64.h"
#include "core/image/codec.h"
#include "core/outputs/export.h"
#include "tests/unit/fixture.h"

namespace fs = std::filesystem;

namespace ostrel::test {
namespace {

class ExportTest : public CoreTest {
 protected:
  // The folder is put into the JSON as it stands, so it must hold no quote or backslash. save_dir
  // names another place, so a file landing in the expected folder got there through export_dir.
  void use_export_dir(const std::string& dir) {
    write_text(settings_file(), R"({"save_dir": "/unused", "retention": "never", "export_dir": ")" + dir + "\"}");
  }
  Reply export_bytes(const std::vector<uint8_t>& bytes) {
    return call("save_png_to_export_dir", {{"pngB64", base64_encode(bytes)}});
  }
  // A tmpfs of our own; false where mounting is not allowed.
  bool mount_tmpfs(const fs::path& at, const char* options) {
    fs::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) return false;
    mounts.push_back(at);
    return true;
  }
  void TearDown() override {
    // Must come before the base TearDown: a folder that is still a mount point cannot be removed,
    // and the temporary root would be left behind.
    for (auto& m : mounts) ::umount(m.c_str());
    CoreTest::TearDown();
  }
  std::vector<fs::path> mounts;
};

TEST_F(ExportTest, WritesToTheDesktopWhenTheSettingIsBlank) {
  use_export_dir("   ");
  auto r = export_bytes({1, 2, 3});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(fs::path(r->get<std::string>()).parent_path(), root / "Desktop");
  // The three bytes are no PNG and still arrive unchanged, so exporting does not decode the image.
  // Other tests here rely on that and send any bytes.
  EXPECT_EQ(*read_file(r->get<std::string>()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(event_names().empty());  // exports are not history
}

TEST_F(ExportTest, NamesNeverReplaceAnExistingFile) {
  const fs::path dir = root / "exports";
  fs::create_directories(dir);
  EXPECT_EQ(pick_export_path(dir, "ostrel-5"), dir / "ostrel-5.png");
  write_text(dir / "ostrel-5.png", "a");
  EXPECT_EQ(pick_export_path(dir, "ostrel-5"), dir / "ostrel-5-1.png");
  fs::create_directory(dir / "ostrel-5-1.png");  // an entry of any kind counts
  EXPECT_EQ(pick_export_path(dir, "ostrel-5"), dir / "ostrel-5-2.png");
  // Together with the file and the folder made above, this takes the plain name and the suffixes 1
  // to 9999. The next pick then falls back to the process id.
  for (int n = 2; n <= 9999; ++n) write_text(dir / ("ostrel-5-" + std::to_string(n) + ".png"), "");
  EXPECT_EQ(pick_export_path(dir, "ostrel-5"), dir / ("ostrel-5-" + std::to_string(::getpid()) + ".png"));
}

TEST_F(ExportTest, CreatesAMissingFolderWithItsParents) {
  use_export_dir((root / "a" / "b" / "c").string());
  auto r = export_bytes({9});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(fs::path(r->get<std::string>()).parent_path(), root / "a" / "b" / "c");
}

TEST_F(ExportTest, FolderFailuresAreExplained) {
  write_text(root / "plain-file", "x");
  use_export_dir((root / "plain-file").string());
  auto is_file = export_bytes({1});
  // The path exists but is not a folder, which gets the general sentence with the system's text
  // and number. A path below that file gets the missing-folder sentence instead.
  EXPECT_EQ(is_file.error(), "«" + (root / "plain-file").string() + "» ga saqlab bo'lmadi: File exists (os error 17)");

  use_export_dir((root / "plain-file" / "below").string());
  auto under_file = export_bytes({1});
  EXPECT_EQ(under_file.error(), "«" + (root / "plain-file" / "below").string() +
                                    "» papkasi topilmadi (o'chirilgan yoki tashqi disk uzilgan?) — Sozlamalarda "
                                    "boshqa papka tanlang.");
  // "@" is not in the Base64 alphabet, so the error is about decoding and not about the folder,
  // which is still the bad one set above.
  auto bad_b64 = call("save_png_to_export_dir", {{"pngB64", "@@@@"}});
  EXPECT_NE(bad_b64.error().find("Base64"), std::string::npos);
}

TEST_F(ExportTest, ReadOnlyAndFullDisksGiveTheirSentences) {
  const fs::path ro = root / "ro", full = root / "full";
  // Mounting usually needs privileges, so the test is skipped without them. If the first mount
  // works and the second fails, TearDown still undoes the first.
  if (!mount_tmpfs(ro, "size=64k") || !mount_tmpfs(full, "size=16k")) GTEST_SKIP() << "cannot mount tmpfs here";
  ASSERT_EQ(::mount("tmpfs", ro.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);

  use_export_dir(ro.string());
  EXPECT_EQ(export_bytes({1}).error(), "«" + ro.string() +
                                           "» papkasiga yozish huquqi yo'q — Sozlamalar → Saqlash (Ctrl+S) "
                                           "papkasini boshqasiga o'zgartiring.");
  use_export_dir(full.string());
  // 1 << 20 is 1048576 bytes, far more than the 16 KiB this tmpfs holds, so the write runs out of
  // space.
  EXPECT_EQ(export_bytes(std::vector<uint8_t>(1 << 20, 7)).error(),
            "Diskda joy yetarli emas («" + full.string() + "») — joy bo'shating yoki boshqa papka tanlang.");
}

TEST(ExportErrors, ClassesOfSystemErrors) {
  struct Case { int errnum; const char* start; };
  // Four groups: the folder is not there, writing is not allowed, there is no room, and the rest.
  // EIO stands for the rest, where the system's own text and number are shown.
  for (const auto& c : std::vector<Case>{{ENOENT, "«F» papkasi topilmadi"}, {ENOTDIR, "«F» papkasi topilmadi"},
                                         {ENODEV, "«F» papkasi topilmadi"}, {ENXIO, "«F» papkasi topilmadi"},
                                         {EACCES, "«F» papkasiga yozish"}, {EPERM, "«F» papkasiga yozish"},
                                         {EROFS, "«F» papkasiga yozish"}, {ENOSPC, "Diskda joy yetarli emas («F»)"},
                                         {EDQUOT, "Diskda joy yetarli emas («F»)"},
                                         {EIO, "«F» ga saqlab bo'lmadi: Input/output error (os error 5)"}}) {
    EXPECT_TRUE(export_folder_error("F", c.errnum).starts_with(c.start)) << c.errnum << ": "
                                                                         << export_folder_error("F", c.errnum);
  }
}

TEST_F(ExportTest, CopyPngOffersPngAndBitmap) {
  // The alphas are 255, 128, 0 and 4. Comparing the pixels exactly shows that colour survives
  // under low or zero alpha: the third pixel stays blue although it is fully transparent.
  RgbaImage img{2, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4}};
  auto png = *encode_png(img);
  ASSERT_TRUE(call("copy_png", {{"pngB64", base64_encode(png)}}));
  const auto& clip = fake->state->clipboard;
  auto back = decode_image(clip.png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, img.pixels);
  EXPECT_EQ(clip.bmp, encode_bmp_v5(img));
}

TEST_F(ExportTest, CopyPngFailuresLeaveTheClipboardAlone) {
  ASSERT_TRUE(call("copy_png", {{"pngB64", base64_encode(*encode_png({1, 1, {1, 2, 3, 4}}))}}));
  // A successful copy comes first, so that "left alone" means the old image is still there and not
  // merely that the clipboard is empty.
  const auto before = fake->state->clipboard.png;

  auto not_image = call("copy_png", {{"pngB64", base64_encode(std::vector<uint8_t>{1, 2, 3})}});
  EXPECT_TRUE(not_image.error().starts_with("rasm o'qish: ")) << not_image.error();
  // This time the image is valid and the clipboard itself refuses. The two failures have different
  // prefixes, which tell the user which step went wrong.
  fake->state->failures["clipboard"] = "held by another program";
  auto held = call("copy_png", {{"pngB64", base64_encode(*encode_png({1, 1, {9, 9, 9, 9}}))}});
  EXPECT_EQ(held.error(), "clipboard set: held by another program");
  EXPECT_EQ(fake->state->clipboard.png, before);
}

}  // namespace
}  // namespace ostrel::test
