/*
 * Checks how settings travel between the JSON file, the credential store and the commands that
 * read or change them. Tests call load_settings and save_settings directly, or go through call(),
 * which takes a command name and JSON arguments. Most share the fixture's app, root and fake: a
 * test sets the scene by writing settings_file() or by changing fake->state, then judges the
 * outcome by the returned value, the file's text, the recorded events or the fake's state. Several
 * refusals are proved by the file being absent or unchanged afterwards, so those checks must come
 * after the call.
 */
#include <atomic>
#include <thread>

#include "core/app/paths.h"
#include "core/common/base64.h"
#include "core/common/os_error.h"
#include "core/image/codec.h"
#include "core/settings/settings.h"
#include "tests/unit/fixture.h"

namespace ostrel::test {
namespace {

using SettingsTest = CoreTest;

TEST_F(SettingsTest, DefaultsWithoutAFileAndNothingWritten) {
  auto r = call("get_settings");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["save_dir"], (root / "Pictures" / "Ostrel").string());
  EXPECT_EQ((*r)["export_dir"], (root / "Desktop").string());
  EXPECT_EQ((*r)["hotkey"], "PrintScreen");
  EXPECT_EQ((*r)["hotkey_last_region"], "Ctrl+PrintScreen");
  // Checked after the command has run: a get_settings that saved the defaults it returns would
  // fail here.
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  // Keys in record order.
  std::vector<std::string> keys;
  // This relies on Json keeping insertion order. A JSON type that sorts its keys would put
  // "autostart" first.
  for (auto& [k, _] : r->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"save_dir", "retention", "hotkey", "hotkey_last_region", "autostart",
                                            "theme", "server_url", "server_token", "quick_copy", "export_dir",
                                            "capture_mode", "preselect_auto_open", "toolbar_size",
                                            "disabled_tools"}));
}

TEST(DefaultFolders, FallBackToHomeThenTemp) {
  Folders f = fake::folders_under("/r");
  EXPECT_EQ(default_save_dir(f), "/r/Pictures/Ostrel");
  EXPECT_EQ(default_export_dir(f), "/r/Desktop");
  // Without pictures and desktop both defaults move to the home folder, which is /r itself here.
  // The save folder keeps its own subfolder, while exports go straight into the folder found.
  f.pictures.reset();
  f.desktop.reset();
  EXPECT_EQ(default_save_dir(f), "/r/Ostrel");
  EXPECT_EQ(default_export_dir(f), "/r");
  // The temporary folder is the last resort, with the same subfolder rule: /r/tmp/Ostrel against
  // plain /r/tmp.
  f.home.reset();
  EXPECT_EQ(default_save_dir(f), "/r/tmp/Ostrel");
  EXPECT_EQ(default_export_dir(f), "/r/tmp");
}

TEST_F(SettingsTest, OnlyRequiredKeysTakeTheirPerKeyDefaults) {
  // Only save_dir and retention are required. Each other key that is absent is filled in by
  // itself, without touching the two that were given.
  write_text(settings_file(), R"({"save_dir": "/x/y", "retention": "7"})");
  auto r = call("get_settings");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["save_dir"], "/x/y");
  EXPECT_EQ((*r)["retention"], "7");
  EXPECT_EQ((*r)["theme"], "dark");
  EXPECT_EQ((*r)["preselect_auto_open"], true);
  EXPECT_EQ((*r)["disabled_tools"], Json::array());
  EXPECT_EQ((*r)["export_dir"], (root / "Desktop").string());  // "" means the desktop
}

// Any of these makes the whole file unusable: every field takes its default
// and the file stays as it was.
TEST_F(SettingsTest, UnusableFilesFallBackToDefaultsAndAreLeftAlone) {
  // One wrong type spoils the whole record, even in an optional key: with "autostart": "yes" the
  // valid save_dir "/a" is discarded too. Wrong list elements, a second value after the object and
  // a top level that is not an object count the same as broken syntax.
  const std::vector<std::string> bad = {
      R"({"save_dir": "/a"})",                                     // retention missing
      R"({"retention": "7"})",                                     // save_dir missing
      R"({"save_dir": "/a", "retention": "7", "autostart": "yes"})",
      R"({"save_dir": "/a", "retention": "7", "disabled_tools": "pen"})",
      R"({"save_dir": "/a", "retention": "7", "disabled_tools": [1]})",
      R"({"save_dir": 5, "retention": "7"})",
      R"({"save_dir": "/a", "retention": "7")",                    // not JSON
      R"({"save_dir": "/a", "retention": "7"} {})",                // two values
      R"(["save_dir"])",
      "\xff\xfe",
      "",
  };
  for (const auto& text : bad) {
    write_text(settings_file(), text);
    Settings s = load_settings(app);
    EXPECT_EQ(s, default_settings(app)) << text;
    EXPECT_EQ(read_text(settings_file()), text);
  }
}

TEST_F(SettingsTest, ExtraKeysAreReadAndDroppedByTheNextSave) {
  // Blanks around the object are allowed, unlike the second value refused above. Reading "30" back
  // shows that the unknown key did not push the load to its defaults.
  write_text(settings_file(), R"(  {"save_dir": "/a", "retention": "30", "future": {"x": 1}}  )");
  EXPECT_EQ(load_settings(app).retention, "30");
  // Changing one setting rewrites the whole file from the record, which has no place for "future".
  ASSERT_TRUE(call("set_capture_mode", {{"mode", "region"}}));
  EXPECT_EQ(read_text(settings_file()).find("future"), std::string::npos);
}

TEST_F(SettingsTest, FileIsByteExact) {
  Settings s = default_settings(app);
  s.save_dir = "C:\\Users\\Ali\\Rasmlar\\Oʻzbek";
  s.disabled_tools = {"blur", "ocr"};
  // The expected text below still has an empty server_token: the key stays in the file, but its
  // value goes to the credential store.
  s.server_token = "t0k";
  ASSERT_TRUE(save_settings(app, s));
  const std::string expected =
      "{\n"
      "  \"save_dir\": \"C:\\\\Users\\\\Ali\\\\Rasmlar\\\\Oʻzbek\",\n"
      "  \"retention\": \"never\",\n"
      "  \"hotkey\": \"PrintScreen\",\n"
      "  \"hotkey_last_region\": \"Ctrl+PrintScreen\",\n"
      "  \"autostart\": false,\n"
      "  \"theme\": \"dark\",\n"
      "  \"server_url\": \"\",\n"
      "  \"server_token\": \"\",\n"
      "  \"quick_copy\": false,\n"
      "  \"export_dir\": \"" + (root / "Desktop").string() + "\",\n"
      "  \"capture_mode\": \"fullscreen\",\n"
      "  \"preselect_auto_open\": true,\n"
      "  \"toolbar_size\": \"m\",\n"
      "  \"disabled_tools\": [\n"
      "    \"blur\",\n"
      "    \"ocr\"\n"
      "  ]\n"
      "}";
  EXPECT_EQ(read_text(settings_file()), expected);
  // An empty list is written as [] on one line. The search includes the closing brace, so it also
  // pins disabled_tools as the last key and the brace following without a comma.
  s.disabled_tools.clear();
  ASSERT_TRUE(save_settings(app, s));
  EXPECT_NE(read_text(settings_file()).find("\"disabled_tools\": []\n}"), std::string::npos);
}

TEST_F(SettingsTest, TokenLivesInTheCredentialStore) {
  Settings s = default_settings(app);
  s.server_token = "secret-token";
  ASSERT_TRUE(save_settings(app, s));
  // The token is looked for in three places: it must be missing from the file, present in the
  // store, and put back into the record by load_settings.
  EXPECT_EQ(read_text(settings_file()).find("secret-token"), std::string::npos);
  EXPECT_EQ(fake->state->token, "secret-token");
  EXPECT_EQ(load_settings(app).server_token, "secret-token");

  // An older file that still holds its token keeps working; the next save
  // moves it out.
  fake->state->token.reset();
  write_text(settings_file(), R"({"save_dir": "/a", "retention": "7", "server_token": "old"})");
  EXPECT_EQ(load_settings(app).server_token, "old");
  // Any save moves the token, even one for an unrelated setting, because the command loads the
  // record with "old" in it and saves it whole.
  ASSERT_TRUE(call("set_capture_mode", {{"mode", "window"}}));
  EXPECT_EQ(fake->state->token, "old");
  EXPECT_EQ(read_text(settings_file()).find("old"), std::string::npos);

  // An empty token removes the stored one.
  s.server_token = "";
  ASSERT_TRUE(save_settings(app, s));
  // The stored token is optional, so this checks that it was removed and not replaced by an empty
  // string.
  EXPECT_FALSE(fake->state->token);
}

TEST_F(SettingsTest, RefusedTokenFailsTheSaveAndKeepsTheFile) {
  write_text(settings_file(), R"({"save_dir": "/a", "retention": "7"})");
  // An entry in failures makes the fake's calls for that service fail with the given text. Loading
  // still works in this state, and only the save with a token reports the error.
  fake->state->failures["credentials"] = "keyring locked";
  Settings s = load_settings(app);
  s.server_token = "secret";
  auto r = save_settings(app, s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "keyring locked");
  // The old text must survive whole: a token the store refused may neither land in the file as
  // plain text nor leave a half-done save behind.
  EXPECT_EQ(read_text(settings_file()), R"({"save_dir": "/a", "retention": "7"})");
}

// A desktop without a credential store (every call to it fails) still saves
// every setting; only a new token needs the store.
TEST_F(SettingsTest, WithoutACredentialStoreAllButTheTokenSaves) {
  fake->state->failures["credentials"] = "no store";
  Settings s = default_settings(app);
  s.theme = "light";
  // The token in this record is empty, so nothing needs storing and the failing store must not
  // stop the save.
  ASSERT_TRUE(call("set_settings", {{"settings", settings_to_json(s)}}));
  ASSERT_TRUE(call("set_capture_mode", {{"mode", "window"}}));
  ASSERT_TRUE(call("set_hotkey", {{"hotkey", "Alt+K"}}));
  const Settings saved = load_settings(app);
  EXPECT_EQ(saved.theme, "light");
  EXPECT_EQ(saved.capture_mode, "window");
  EXPECT_EQ(saved.hotkey, "Alt+K");

  const std::string before = read_text(settings_file());
  s = saved;
  // Now there is a token that has nowhere to go. The whole save is refused with the store's own
  // text, and the file keeps what the three commands above wrote.
  s.server_token = "tok-without-store";
  auto r = call("set_settings", {{"settings", settings_to_json(s)}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no store");
  EXPECT_EQ(read_text(settings_file()), before);
}

// What the save replaces unread is kept as settings.json.bak, and neither the
// backup nor the temporary file is ever written through a link.
TEST_F(SettingsTest, ReplacedUnreadFilesAreBackedUpNeverThroughALink) {
  const auto folder = settings_file().parent_path();
  const auto victim = root / "victim";
  // The padding alone is kMaxConfigBytes long, so the JSON around it takes the file over the
  // limit. The record is otherwise valid, which leaves size as the only reason not to read it.
  const std::string big = R"({"save_dir": "/a", "retention": "7", "pad": ")" + std::string(kMaxConfigBytes, 'p') +
                          "\"}";
  struct Case { std::string name, old_text; bool link_backup; };
  for (const auto& c : std::vector<Case>{{"valid but over the size limit", big, false},
                                         {"unusable, backup a link", R"({"save_dir": 5})", true},
                                         {"valid, over the limit, backup a link", big, true}}) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, or the backup and links of the case before would
    // still be there. Removing a link leaves its target alone, and victim is rewritten anyway.
    std::filesystem::remove_all(folder);
    write_text(victim, "not yours");
    write_text(settings_file(), c.old_text);
    // Opening this name for writing would follow the link and overwrite victim. The save has to
    // put a new regular file in its place.
    if (c.link_backup) std::filesystem::create_symlink(victim, folder / "settings.json.bak");
    // A link where a temporary file named after this process would go.
    std::filesystem::create_symlink(victim, folder / ("settings.json.tmp-" + std::to_string(::getpid())));
    Settings s = load_settings(app);
    // Getting the defaults shows that the old file was not used, which is the condition for
    // keeping a backup of it.
    EXPECT_EQ(s, default_settings(app));
    s.theme = "light";
    ASSERT_TRUE(save_settings(app, s));
    EXPECT_EQ(load_settings(app).theme, "light");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "settings.json.bak"));
    EXPECT_EQ(read_text(folder / "settings.json.bak"), c.old_text);
    EXPECT_EQ(read_text(victim), "not yours");
    std::vector<std::string> names;
    // Directory order is unspecified, hence the sort. The planted temporary name is still listed
    // and nothing else is left over, so the save got by without that name and cleaned up its own
    // temporary file.
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.json", "settings.json.bak",
                                               "settings.json.tmp-" + std::to_string(::getpid())}));
  }
}

// Folders are kept as the absolute paths they mean: "~" is the home folder
// (the test's root); a relative path or the root is refused.
TEST_F(SettingsTest, FolderSettingsAreAbsolute) {
  const std::string not_found = " papkasi topilmadi (o'chirilgan yoki tashqi disk uzilgan?) — Sozlamalarda boshqa "
                                "papka tanlang.";
  const std::string no_right = " papkasiga yozish huquqi yo'q — Sozlamalar → Saqlash (Ctrl+S) papkasini boshqasiga "
                               "o'zgartiring.";
  // An empty error means the save must succeed, and only then are the saved_ fields compared.
  // "~/Shots" becomes root + "/Shots", and " ~/Out " is trimmed before it is expanded. "~other/x"
  // is not expanded and is refused like a relative path. "/tmp/.." means "/", so it gets the
  // root's message. An empty export_dir stays empty.
  struct Case { std::string save_dir, export_dir, error, saved_save, saved_export; };
  const std::string r = root.string();
  for (const auto& c : std::vector<Case>{
           {"~/Shots", "~", "", r + "/Shots", r},
           {"~", " ~/Out ", "", r, r + "/Out"},
           {r + "/abs", "", "", r + "/abs", ""},
           {"rel/dir", "", "«rel/dir»" + not_found, "", ""},
           {"~other/x", "", "«~other/x»" + not_found, "", ""},
           {"/", "", "«/»" + no_right, "", ""},
           {r + "/abs", "./x", "«./x»" + not_found, "", ""},
           {r + "/abs", "/tmp/..", "«/tmp/..»" + no_right, "", ""},
       }) {
    SCOPED_TRACE(c.save_dir + " | " + c.export_dir);
    // Without this, a file saved by an earlier case would make the check after a refusal fail.
    std::filesystem::remove(settings_file());
    Settings s = default_settings(app);
    s.save_dir = c.save_dir;
    s.export_dir = c.export_dir;
    auto got = call("set_settings", {{"settings", settings_to_json(s)}});
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
      EXPECT_FALSE(std::filesystem::exists(settings_file()));
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(load_settings(app).save_dir, c.saved_save);
    EXPECT_EQ(load_settings(app).export_dir, c.saved_export);
  }
  // No case may have created a folder literally called "~" or "rel" in the working folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "~"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "rel"));
}

// A file written by hand: "~/" is the home folder, a relative folder is
// never used (it would follow the working folder).
TEST_F(SettingsTest, HandWrittenFoldersAreReadTheSameWay) {
  // Writing the file directly skips the checks in set_settings, so the commands that use the
  // folders have to resolve "~/" themselves.
  write_text(settings_file(), R"({"save_dir": "~/Hist", "retention": "never", "export_dir": "~/Out"})");
  const std::string png = base64_encode(*encode_png({1, 1, {1, 2, 3, 255}}));
  auto saved = call("save_to_history", {{"pngB64", png}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(std::filesystem::path(saved->get<std::string>()).parent_path(), root / "Hist");
  EXPECT_EQ((*call("list_history")).size(), 1u);
  auto exported = call("save_png_to_export_dir", {{"pngB64", png}});
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(std::filesystem::path(exported->get<std::string>()).parent_path(), root / "Out");

  // With a relative folder both saves fail, each with its own message, while list_history returns
  // an empty list and no error.
  write_text(settings_file(), R"({"save_dir": "rel-hist", "retention": "never", "export_dir": "rel-out"})");
  auto refused = call("save_to_history", {{"pngB64", png}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "papka yaratish (rel-hist): " + os_error_text(ENOENT));
  EXPECT_EQ(*call("list_history"), Json::array());
  EXPECT_EQ(call("save_png_to_export_dir", {{"pngB64", png}}).error(),
            "«rel-out» papkasi topilmadi (o'chirilgan yoki tashqi disk uzilgan?) — Sozlamalarda boshqa papka "
            "tanlang.");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "rel-hist"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "rel-out"));
}

// Without a private folder for its files the program does not start.
TEST(OwnFolders, TheSetupRefusesToStartWithoutThem) {
  // The app is built here and not taken from the fixture, because the config, local data and home
  // folders must all be missing before setup runs.
  auto root = fresh_dir("own-folders");
  Folders f = fake::folders_under(root);
  f.config.reset();
  f.local_data.reset();
  f.home.reset();
  fake::FakeDesktop fake(f);
  App app = make_app(fake.desktop());
  auto r = run_setup(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Foydalanuvchining shaxsiy papkasi topilmadi (HOME o'rnatilmagan) — Ostrel sozlamalarni boshqa "
            "foydalanuvchilar yoza oladigan papkada saqlamaydi. HOME ni o'rnatib, qayta ishga tushiring.");
  // Setup must refuse before it creates anything, so the root is still empty.
  EXPECT_TRUE(std::filesystem::is_empty(root));
  std::filesystem::remove_all(root);
}

TEST_F(SettingsTest, WriteFailureIsTheSystemTextUnprefixed) {
  std::filesystem::create_directories(settings_file());  // a folder where the file goes
  auto r = save_settings(app, default_settings(app));
  ASSERT_FALSE(r);
  // On Linux error 21 is EISDIR. The text stands alone, without a leading context such as the one
  // the history folder's error carries.
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
}

// A reader racing a writer sees the old file or the new one, never a part.
TEST_F(SettingsTest, ReadersNeverSeeATornFile) {
  Settings a = default_settings(app), b = default_settings(app);
  a.theme = "light";
  b.theme = "dark";
  // The names alone come to 2000 × 37 = 74,000 characters, which gives a reader time to catch a
  // write halfway. The file must still stay within kMaxConfigBytes, or loading b would give the
  // defaults.
  b.disabled_tools.assign(2000, "a-long-tool-name-to-make-the-file-big");
  // A file must exist before the first read. Without one load_settings returns the defaults, which
  // equal neither a nor b.
  ASSERT_TRUE(save_settings(app, a));
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) (void)save_settings(app, i % 2 ? a : b);
    done = true;
  });
  int reads = 0;
  while (!done) {
    Settings got = load_settings(app);
    // A torn file would not parse and would load as the defaults. These have the dark theme and no
    // disabled tools, so they match neither record and the tear shows up here.
    EXPECT_TRUE(got == a || got == b);
    ++reads;
  }
  writer.join();
  // Guards against a run in which the writer finished before the first read and nothing was
  // tested.
  EXPECT_GT(reads, 0);
}

TEST_F(SettingsTest, SetSettingsRefusesTheSameHotkeyTwice) {
  Settings s = default_settings(app);
  s.hotkey = s.hotkey_last_region = "Ctrl+PrintScreen";
  auto r = call("set_settings", {{"settings", settings_to_json(s)}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Ikkala hotkey bir xil bo'lishi mumkin emas ('Yangi region' va 'Oxirgi region')");
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(SettingsTest, SetSettingsRejectsBadRecordsBeforeAnythingHappens) {
  // In turn: save_dir missing, retention as a number and not a string, and a value that is not an
  // object.
  for (Json bad : {Json{{"retention", "7"}}, Json{{"save_dir", "/a"}, {"retention", 7}}, Json("x")}) {
    auto r = call("set_settings", {{"settings", bad}});
    EXPECT_FALSE(r) << bad.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  // No events means that neither the theme nor the hotkeys were touched before the record was
  // refused.
  EXPECT_TRUE(event_names().empty());
}

TEST_F(SettingsTest, ThemeChangeIsAnnouncedOnceAndOnlyWhenItChanges) {
  Settings s = default_settings(app);
  s.theme = "light";
  // Neither "new" nor "history" exists yet; the command creates the whole path, as checked below.
  s.save_dir = (root / "new" / "history").string();
  ASSERT_TRUE(call("set_settings", {{"settings", settings_to_json(s)}}));
  EXPECT_EQ(event_names(), std::vector<std::string>{"ostrel://theme-changed"});  // hotkeys untouched
  EXPECT_TRUE(std::filesystem::is_directory(root / "new" / "history"));
  clear_events();
  // The same record again changes nothing, so nothing is announced. The events had to be cleared
  // first, or the earlier one would be counted.
  ASSERT_TRUE(call("set_settings", {{"settings", settings_to_json(s)}}));
  EXPECT_TRUE(event_names().empty());
}

TEST_F(SettingsTest, TakenHotkeyIsReportedAndTheOldOneRestored) {
  // The fake refuses to register accelerators in this list, as if another program held them.
  fake->state->held_elsewhere.push_back(*parse_accelerator("Alt+A"));
  Settings s = default_settings(app);
  s.hotkey = "Alt+A";
  // The theme changes as well, yet no theme event is expected below: a hotkey that fails stops the
  // rest of the change.
  s.theme = "light";
  auto r = call("set_settings", {{"settings", settings_to_json(s)}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "«Alt+A» kombinatsiyasini boshqa dastur (yoki tizim) band qilib turibdi — Sozlamalar → Capture "
            "bo'limida boshqa kombinatsiya tanlang.");
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  // Two reports arrive, and the last one names the old accelerator again, so a listener that keeps
  // the latest report ends up with what is really registered.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"ostrel://hotkey-status", "ostrel://hotkey-status"}));
  EXPECT_EQ(fake->state->events.back().payload["new_region"]["accelerator"], "PrintScreen");
  std::vector<std::string> registered;
  for (auto& [text, _] : fake->state->hotkeys) registered.push_back(text);
  EXPECT_EQ(registered, (std::vector<std::string>{"PrintScreen", "Ctrl+PrintScreen"}));
}

TEST_F(SettingsTest, BothHotkeysFailingJoinTheirTexts) {
  fake->state->held_elsewhere = {*parse_accelerator("Alt+A"), *parse_accelerator("Alt+B")};
  Settings s = default_settings(app);
  s.hotkey = "Alt+A";
  s.hotkey_last_region = "Alt+B";
  auto r = call("set_settings", {{"settings", settings_to_json(s)}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("«Alt+A»"), std::string::npos);
  // Searching with the separator included also fixes the order: the new-region text comes first
  // and the last-region text follows.
  EXPECT_NE(r.error().find(" | «Alt+B»"), std::string::npos);
}

TEST_F(SettingsTest, EmptyHotkeysAndSpacesInExportDirAreStoredAsGiven) {
  Settings s = default_settings(app);
  s.hotkey = s.hotkey_last_region = "";
  s.export_dir = "   ";
  ASSERT_TRUE(call("set_settings", {{"settings", settings_to_json(s)}}));
  EXPECT_TRUE(fake->state->hotkeys.empty());
  auto report = call("get_hotkey_status");
  // An empty accelerator means no hotkey is wanted, so it is reported as ok with a null error and
  // not as a failure.
  EXPECT_EQ((*report)["new_region"], (Json{{"accelerator", ""}, {"ok", true}, {"error", nullptr}}));
  EXPECT_EQ(load_settings(app).export_dir, "   ");
  // The blank value is kept in the record, but get_settings resolves it to the desktop, just as it
  // does an empty one.
  EXPECT_EQ((*call("get_settings"))["export_dir"], (root / "Desktop").string());
}

TEST_F(SettingsTest, AutostartFollowsTheSetting) {
  Settings s = default_settings(app);
  s.autostart = true;
  ASSERT_TRUE(call("set_settings", {{"settings", settings_to_json(s)}}));
  EXPECT_TRUE(fake->state->autostart);
  s.autostart = false;
  fake->state->failures["autostart"] = "no autostart folder";  // ignored
  // The rest of the record is still saved, so a failure to switch autostart off does not fail the
  // command.
  EXPECT_TRUE(call("set_settings", {{"settings", settings_to_json(s)}}));
}

TEST_F(SettingsTest, CaptureModeIsCheckedAndStored) {
  // Mode names are case-sensitive: "Region" is refused although "region" is a valid mode.
  auto bad = call("set_capture_mode", {{"mode", "Region"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "noma'lum rejim: Region");
  // A long one is cut in the error, as unknown command names are.
  auto huge = call("set_capture_mode", {{"mode", std::string(5 << 20, 'r')}});
  ASSERT_FALSE(huge);
  // Of the 5 << 20 = 5,242,880 letters sent, the error keeps 80 and an ellipsis.
  EXPECT_EQ(huge.error(), "noma'lum rejim: " + std::string(80, 'r') + "…");
  ASSERT_TRUE(call("set_capture_mode", {{"mode", "window"}}));
  EXPECT_EQ(load_settings(app).capture_mode, "window");
}

}  // namespace
}  // namespace ostrel::test
