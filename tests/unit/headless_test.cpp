// ostrel-headless end to end: JSON lines in, replies and events out.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include "core/commands/driver.h"
#include "core/common/base64.h"
#include "core/image/codec.h"
#include "tests/unit/child.h"
#include "tests/unit/fixture.h"

namespace ostrel::test {
namespace {

// What one finished process left behind, gathered by run_headless so that a test can check exit
// code, output and log together.
struct Run {
  // Stays -1 when the command did not end by a normal exit; a real exit status lies between 0 and
  // 255, so the two cannot be mixed up.
  int exit_code = -1;
  // Standard output in the order printed. Events and replies share this list, so a fixed index is
  // right only where the order is known.
  std::vector<Json> lines;
  std::string stderr_text;
};

// Feeds the lines to a fresh ostrel-headless whose folders live under root.
Run run_headless(const std::filesystem::path& root, const std::vector<std::string>& input) {
  // The input goes through a file, so the program meets end of input right after the last line and
  // can exit by itself.
  std::string in_text;
  for (const auto& l : input) in_text += l + "\n";
  write_text(root / "in.jsonl", in_text);
  // env -i drops the caller's environment, so settings or folders of the person running the tests
  // cannot leak in. The quotes keep paths with spaces in one piece.
  const std::string cmd = "env -i HOME='" + root.string() + "' XDG_CONFIG_HOME='" + (root / "cfg").string() +
                          "' XDG_DATA_HOME='" + (root / "data").string() + "' TMPDIR='" + root.string() + "' '" +
                          OSTREL_HEADLESS + "' < '" + (root / "in.jsonl").string() + "' > '" +
                          (root / "out.jsonl").string() + "' 2> '" + (root / "err.txt").string() + "'";
  Run run;
  int status = std::system(cmd.c_str());
  // std::system returns a wait status, not an exit code, and WEXITSTATUS has a meaning only when
  // WIFEXITED holds.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream out(read_text(root / "out.jsonl"));
  // Json::parse throws on malformed text, so a stray line on standard output fails the test that
  // ran the program.
  for (std::string line; std::getline(out, line);) run.lines.push_back(Json::parse(line));
  run.stderr_text = read_text(root / "err.txt");
  return run;
}

// Seven requests give nine lines: the hotkey event, the history event caused by the save, and
// seven replies. The indexes below depend on that order.
TEST(Headless, AnswersEveryRequestAndPrintsEvents) {
  auto root = fresh_dir("headless");
  // One row of two RGBA pixels, 2 * 1 * 4 = 8 bytes.
  const std::string png = base64_encode(*encode_png({2, 1, {1, 2, 3, 255, 4, 5, 6, 255}}));
  auto run = run_headless(root, {
      R"({"id": 1, "cmd": "save_to_history", "args": {"pngB64": ")" + png + R"("}})",
      R"(not json)",
      R"({"id": "two", "cmd": "get_settings"})",
      R"({"id": 3, "args": {}})",
      R"({"id": 4, "cmd": "copy_png", "args": {"pngB64": ")" + png + R"("}})",
      R"({"id": 5, "cmd": "fake.clipboard"})",
      R"({"id": 6, "cmd": "no_such_command"})",
  });
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  // The setup step's hotkey report comes first, then one reply per request.
  ASSERT_EQ(run.lines.size(), 9u) << run.stderr_text;
  EXPECT_EQ(run.lines[0]["event"], "ostrel://hotkey-status");
  // The event is printed before the reply to the save that caused it, so the reply to id 1 is at
  // index 2.
  EXPECT_EQ(run.lines[1], (Json{{"event", "ostrel://history-changed"}, {"payload", nullptr}, {"to", nullptr}}));
  const std::string saved = run.lines[2]["ok"];
  EXPECT_TRUE(saved.starts_with((root / "Ostrel" / "ostrel-").string())) << saved;  // no Pictures folder: home
  // The line "not json" has no id to echo, so its reply carries null. The requests after it are
  // still served.
  EXPECT_EQ(run.lines[3]["id"], nullptr);
  EXPECT_TRUE(run.lines[3].contains("err"));
  EXPECT_EQ(run.lines[4]["id"], "two");
  // With no other folder set, exports go to HOME, which is root here.
  EXPECT_EQ(run.lines[4]["ok"]["export_dir"], root.string());
  // This request has an id but no cmd, so the error can still name the request it belongs to.
  EXPECT_EQ(run.lines[5]["id"], 3);
  EXPECT_TRUE(run.lines[5].contains("err"));
  EXPECT_EQ(run.lines[6], (Json{{"id", 4}, {"ok", nullptr}}));
  // Depends on request 4 having run first: the PNG it copied is what the fake clipboard hands
  // back.
  EXPECT_EQ(run.lines[7]["ok"]["png_b64"].is_string(), true);
  EXPECT_EQ(run.lines[8], (Json{{"id", 6}, {"err", "noma'lum buyruq: no_such_command"}}));
  EXPECT_NE(run.stderr_text.find("hotkey (yangi region) ro'yxatga olindi: PrintScreen"), std::string::npos);
  std::filesystem::remove_all(root);
}

// Follows one capture from trigger to cancel. The right monitor starts at x = 640, where the left
// one ends, so a mix-up of the two shows in position as well as in size.
TEST(Headless, CaptureOnTwoMonitors) {
  auto root = fresh_dir("headless-capture");
  // fake.settle has to stand between the trigger and the queries, because the trigger is answered
  // before the capture work is done.
  auto run = run_headless(root, {
      R"({"id": 1, "cmd": "fake.set_monitors", "args": {"monitors": [)"
      R"({"name": "L", "x": 0, "y": 0, "width": 640, "height": 360},)"
      R"({"name": "R", "x": 640, "y": 0, "width": 800, "height": 600, "primary": true}]}})",
      R"({"id": 2, "cmd": "debug_trigger_new_region_capture"})",
      R"({"id": 3, "cmd": "fake.settle"})",
      R"({"id": 4, "cmd": "fake.windows"})",
      R"({"id": 5, "cmd": "get_overlay_state", "args": {"label": "overlay-1"}})",
      R"({"id": 6, "cmd": "cancel_capture"})",
      R"({"id": 7, "cmd": "fake.windows"})",
  });
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  // Keyed by id, since events may fall between the replies and make line numbers unreliable.
  std::map<int, Json> replies;
  for (const auto& l : run.lines) {
    if (l.contains("id")) replies[l["id"].get<int>()] = l;
  }
  EXPECT_EQ(replies[2], (Json{{"id", 2}, {"ok", nullptr}}));
  std::vector<std::string> shown;
  // A plus marks a visible window and a minus a hidden one, so one comparison covers labels, order
  // and visibility.
  for (const auto& w : replies[4]["ok"]) shown.push_back(w["label"].get<std::string>() + (w["visible"] ? "+" : "-"));
  EXPECT_EQ(shown, (std::vector<std::string>{"main-", "overlay-0-", "overlay-1-"}));
  // Index 2 is overlay-1, placed at the left edge of the monitor it covers.
  EXPECT_EQ(replies[4]["ok"][2]["x"], 640);
  EXPECT_EQ(replies[5]["ok"]["phys_width"], 800);
  // A PNG signature turned into Base64 begins with iVBOR, so this shows real PNG data without
  // fixing the pixels.
  EXPECT_TRUE(replies[5]["ok"]["img_data_url"].get<std::string>().starts_with("data:image/png;base64,iVBOR"));
  EXPECT_EQ(replies[7]["ok"].size(), 1u);
  EXPECT_EQ(replies[7]["ok"][0]["visible"], true);  // cancel shows the main window again
  std::filesystem::remove_all(root);
}

// A line that never ends is answered once it passes the limit, while its
// bytes still come; the next line is served as usual.
TEST(Headless, AnEndlessLineIsAnsweredAtTheLimit) {
  // Uses Child instead of run_headless, because the reply has to be read while the input line is
  // still open.
  auto root = fresh_dir("headless-endless");
  Child headless({OSTREL_HEADLESS}, {"HOME=" + root.string(), "XDG_CONFIG_HOME=" + (root / "cfg").string(),
                                     "XDG_DATA_HOME=" + (root / "data").string(), "TMPDIR=" + root.string()});
  // Skips events and returns the next reply. The false argument makes a parse failure a discarded
  // value instead of an exception. Null comes back when no line arrives in 20 seconds, so a silent
  // program fails the comparison.
  auto next_reply = [&] {
    for (;;) {
      auto line = headless.read_line(std::chrono::seconds(20));
      if (!line) return Json(nullptr);
      Json j = Json::parse(*line, nullptr, false);
      if (j.is_object() && j.contains("id")) return j;
    }
  };
  const std::string mib(1 << 20, 'x');
  headless.write(R"({"id": 1, "cmd": ")");
  // The test is <=, so one block more than the limit holds is sent: with 67108864 bytes that is 65
  // blocks of 1 MiB, which passes the limit whatever the prefix adds.
  for (size_t sent = 0; sent <= kMaxDriverLineBytes; sent += mib.size()) headless.write(mib);
  EXPECT_EQ(next_reply(), (Json{{"id", nullptr}, {"err", "so'rov 67108864 baytdan uzun"}}));
  // The tail of the same line. It must be dropped without a second error, otherwise the next reply
  // read would not be the one for id 2.
  headless.write(mib + "\n");
  headless.write_line(R"({"id": 2, "cmd": "screen_capture_status"})");
  EXPECT_EQ(next_reply(), (Json{{"id", 2}, {"ok", true}}));
  std::filesystem::remove_all(root);
}

// A run with no HOME and no passwd entry (a container's arbitrary uid): the
// folders are a private one under the shared temporary folder, never the
// shared folder itself; a folder someone else made there is refused.
TEST(Headless, WithoutAHomeTheFoldersArePrivateOrTheProgramRefusesToStart) {
  // Both chown and setpriv to a foreign uid need root.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run as a uid without a passwd entry";
  constexpr uid_t kUid = 54321;
  // make prepares the private folder's path before the start; starts tells whether the program
  // should accept what it finds there.
  struct Case { std::string name; std::function<void(const std::filesystem::path&)> make; bool starts; };
  const std::vector<Case> cases = {
      {"missing", [](const auto&) {}, true},
      {"made before by this user", [](const auto& d) {
         std::filesystem::create_directory(d);
         // The test runs as root, so the folder has to be handed over to count as the user's own.
         // The mode is set separately because the umask affects what create_directory gives.
         ASSERT_EQ(::chown(d.c_str(), kUid, kUid), 0);
         ::chmod(d.c_str(), 0700);
       }, true},
      {"another user's", [](const auto& d) { std::filesystem::create_directory(d); ::chmod(d.c_str(), 0700); }, false},
      {"open to others", [](const auto& d) {
         std::filesystem::create_directory(d);
         // The owner is right here, so the open mode alone must cause the refusal.
         ASSERT_EQ(::chown(d.c_str(), kUid, kUid), 0);
         ::chmod(d.c_str(), 0777);
       }, false},
      {"a link", [](const auto& d) {
         // The target has the right owner and mode, which leaves the link itself as the reason to
         // refuse.
         auto target = d.parent_path() / "elsewhere";
         std::filesystem::create_directory(target);
         ASSERT_EQ(::chown(target.c_str(), kUid, kUid), 0);
         ::chmod(target.c_str(), 0700);
         std::filesystem::create_directory_symlink(target, d);
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = fresh_dir("headless-no-home");
    const auto shared = root / "tmp";  // as /tmp: every user writes here
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const auto own = shared / ("ostrel-" + std::to_string(kUid) + "-home");
    c.make(own);
    // Settings put where a program that took the shared folder for its home or configuration
    // folder would find them. Each value differs from what the checks below expect.
    const std::string planted = R"({"save_dir": ")" + (shared / "theirs").string() +
                                R"(", "retention": "never", "server_url": "https://planted.invalid/up"})";
    write_text(shared / "settings.json", planted);
    write_text(shared / "com.maralvetisko.ostrel" / "settings.json", planted);
    write_text(root / "in.jsonl", "{\"id\": 1, \"cmd\": \"get_settings\"}\n");
    // The shell opens the redirected files as root before setpriv changes the uid, so the new user
    // needs no rights to them. HOME and the XDG variables are left out on purpose.
    const std::string cmd = "cd / && env -i TMPDIR='" + shared.string() + "' setpriv --reuid=" + std::to_string(kUid) +
                            " --regid=" + std::to_string(kUid) + " --clear-groups '" + OSTREL_HEADLESS + "' < '" +
                            (root / "in.jsonl").string() + "' > '" + (root / "out.jsonl").string() + "' 2> '" +
                            (root / "err.txt").string() + "'";
    const int status = std::system(cmd.c_str());
    const std::string err = read_text(root / "err.txt");
    if (c.starts) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << err;
      const std::string out = read_text(root / "out.jsonl");
      // Stays null if no reply came, and the comparisons below then fail instead of reading a
      // missing line.
      Json reply;
      std::istringstream lines(out);
      for (std::string line; std::getline(lines, line);) {
        if (Json j = Json::parse(line, nullptr, false); j.is_object() && j.contains("id")) reply = j;
      }
      EXPECT_EQ(reply["ok"]["server_url"], "") << out;
      EXPECT_EQ(reply["ok"]["save_dir"], (own / "Ostrel").string());
      EXPECT_EQ(reply["ok"]["export_dir"], own.string());
      struct stat st{};
      // lstat looks at the path itself, so a link to a good folder would not pass as a folder.
      ASSERT_EQ(::lstat(own.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == kUid && (st.st_mode & 0777) == 0700) << std::oct << st.st_mode;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 1) << err;
      EXPECT_NE(err.find("Foydalanuvchining shaxsiy papkasi topilmadi (HOME o'rnatilmagan)"), std::string::npos)
          << err;
    }
    EXPECT_EQ(read_text(shared / "settings.json"), planted);  // nothing of theirs read or replaced
    EXPECT_FALSE(std::filesystem::exists(shared / "theirs"));
    std::filesystem::remove_all(root);
  }
}

TEST(Headless, TrayQuitEndsWithItsCode) {
  auto root = fresh_dir("headless-quit");
  auto run = run_headless(root, {R"({"id": 1, "cmd": "fake.tray_menu", "args": {"id": "quit"}})",
                                 R"({"id": 2, "cmd": "get_settings"})"});
  EXPECT_EQ(run.exit_code, 0);
  // The second request was already waiting in the input file when quit was handled, yet it gets no
  // reply.
  ASSERT_EQ(run.lines.size(), 2u);  // the quit reply, nothing after it
  EXPECT_EQ(run.lines[1]["id"], 1);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ostrel::test
