// The self-updater against a real HTTPS server on 127.0.0.1, with a key pair
// and signatures made by minisign for this test.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/common/base64.h"
#include "core/update/updater.h"
#include "tests/unit/test_server.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// Returns the raw status of std::system, so 0 means the command ran and exited with 0; a minisign
// that isn't installed gives a non-zero status and stops SetUp at its first key. The redirection
// is put after the whole command and hides what it prints.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Collects the command's standard output until it closes. A shell that can't be started and a
// command that prints nothing both give an empty string, and the exit status is dropped, so
// callers compare the text itself.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Encodes the whole file, its comment line and line ends included, because the configured key is
// the key file and not just the key line in it.
std::string file_b64(const fs::path& p) {
  std::string text = read_text(p);
  return base64_encode({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// A test signs a file, publishes a manifest that points to it, then calls check_for_update and
// install_update and looks at the program and its folder. Each test gets its own folder, keys and
// server. OSTREL_CA_BUNDLE belongs to the whole process, though, so TearDown has to unset it.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fresh_dir("updater");
    // The public half of "key" goes into config; "other" makes signatures that are well formed but
    // come from the wrong key. -W leaves the secret keys without a password, so minisign has
    // nothing to ask for.
    for (const char* k : {"key", "other"}) {
      ASSERT_EQ(run("minisign -G -W -p " + (root / k).string() + ".pub -s " + (root / k).string() + ".sec"), 0);
    }
    www = root / "www";
    write_text(www / "ostrel" / "new", "#!/bin/sh\necho new program \"$@\"\n");
    ::chmod((www / "ostrel" / "new").c_str(), 0644);  // served bytes; the mode is the installed one's
    program = root / "prefix" / "bin" / "ostrel";
    write_text(program, old_program);
    ::chmod(program.c_str(), 0755);
    server = std::make_unique<TestServer>(root, std::vector<std::string>{"--tls", (root / "tls").string(), "--files",
                                                                         www.string()});
    // The port stays 0 when the server gave no usable ready line. It has to be known before config
    // is built, since it is part of the endpoint.
    ASSERT_NE(server->port, 0);
    ::setenv("OSTREL_CA_BUNDLE", server->ca.c_str(), 1);
    config = make_updater_config("127.0.0.1:" + std::to_string(server->port), file_b64(root / "key.pub"));
  }
  void TearDown() override {
    ::unsetenv("OSTREL_CA_BUNDLE");
    // The server logs to root and serves files from it, so it is ended before the folder is
    // removed.
    server.reset();
    fs::remove_all(root);
  }

  // What a release's signature vouches for besides the bytes.
  std::string vouching(const std::string& version, const std::string& file = "new") const {
    // With "1.6.0" and the default file this gives "version:1.6.0 platform:", the platform from
    // config, then " file:new". It needs config filled in, so it works only after SetUp has built
    // it.
    return "version:" + version + " platform:" + config.platform + " file:" + file;
  }
  // Signs a file with one of the keys; returns the signature file's text.
  std::string sign(const fs::path& file, const char* key = "key", const char* flags = "",
                   const std::string& trusted = "") {
    // The same file is used by every call, which is why the signature's text is returned and not
    // its path.
    const auto sig = root / "last.minisig";
    // An empty trusted argument means the vouching text for 1.6.0. The comment is passed to the
    // shell in single quotes, so it must not hold one itself. EXPECT is used because ASSERT can't
    // be in a function that returns a value.
    EXPECT_EQ(run(std::string("minisign -S ") + flags + " -s " + (root / key).string() + ".sec -m " + file.string() +
                  " -x " + sig.string() + " -t '" + (trusted.empty() ? vouching("1.6.0") : trusted) + "'"),
              0);
    return read_text(sig);
  }
  // Replaces the manifest the server hands out. The path is joined straight to the server's
  // address, so it must start with a slash; the signature is passed on unchecked, which lets tests
  // publish a bad one.
  void publish(const std::string& version, const std::string& path, const std::string& signature) {
    Json m = {{"version", version},
              {"notes", "test"},
              {"pub_date", "2026-12-15T00:00:00Z"},
              {"platforms", {{config.platform, {{"signature", signature}, {"url", server->base("https") + path}}}}}};
    write_text(www / "ostrel" / "latest.json", m.dump());
  }
  // Lists the program's folder, so a temporary file left by an install shows up as a second name.
  // The order of entries is unspecified, which doesn't matter while one name is expected.
  std::vector<std::string> prefix_files() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(program.parent_path())) out.push_back(e.path().filename());
    return out;
  }

  const std::string old_program = "#!/bin/sh\necho old program\n";
  fs::path root, www, program;
  std::unique_ptr<TestServer> server;
  UpdaterConfig config;
};

TEST(Versions, CompareAsSemanticVersions) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> want;
  };
  // want is the sign of a against b, or nullopt when a version can't be read. Numbers compare as
  // numbers: 1.10.0 is above 1.9.9 and rc.2 below rc.10. A pre-release is below its release, a
  // word such as alpha is above a number, and build data after + doesn't count. A leading v is
  // accepted, a leading zero is not.
  const std::vector<Case> cases = {
      {"1.5.3", "1.5.3", 0},      {"v1.5.3", "1.5.3", 0},       {"1.5.4", "1.5.3", 1},
      {"1.10.0", "1.9.9", 1},     {"2.0.0", "10.0.0", -1},      {"1.5.3-rc.1", "1.5.3", -1},
      {"1.5.4-rc.1", "1.5.3", 1}, {"1.5.3-rc.2", "1.5.3-rc.10", -1}, {"1.5.3-alpha", "1.5.3-1", 1},
      {"1.5.3+build.7", "1.5.3", 0}, {"1.5", "1.5.3", std::nullopt}, {"1.5.x", "1.5.3", std::nullopt},
      {"01.5.3", "1.5.3", std::nullopt}, {"", "1.5.3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST_F(UpdaterTest, TheKeyIsTheKeyFileInBase64) {
  // 152 characters are 38 groups of four, so they hold 112 to 114 bytes: the comment line and the
  // key line together. The key line alone has 56 characters.
  EXPECT_EQ(config.public_key.size(), 152u);
  EXPECT_EQ(config.endpoint, "https://127.0.0.1:" + std::to_string(server->port) + "/ostrel/latest.json");
}

TEST_F(UpdaterTest, ANewerVersionInstallsOverTheProgramAndRuns) {
  // Both signature forms minisign writes (prehashed and legacy), as text and
  // in Base64.
  for (const char* flags : {"", "-l"}) {
    // The first round leaves the new program here. Without the old one put back, the second round
    // would pass even if it installed nothing.
    write_text(program, old_program);
    const std::string sig = sign(www / "ostrel" / "new", "key", flags);
    // The empty flag string takes the Base64 branch and "-l" the plain text one, so each signature
    // form is tried in one encoding.
    publish("1.6.0", "/ostrel/new", flags[0] ? sig : base64_encode({reinterpret_cast<const uint8_t*>(sig.data()), sig.size()}));
    auto found = check_for_update(config, "1.5.3");
    // The result has two layers: the outer one fails when the check itself failed, and the inner
    // one is empty when there is nothing newer.
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "1.6.0");
    EXPECT_EQ((*found)->notes, "test");
    auto installed = install_update(config, **found, program, "1.5.3");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(output_of(program.string() + " --x"), "new program --x\n");
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(prefix_files(), std::vector<std::string>{"ostrel"});
  }
}

TEST_F(UpdaterTest, TheSameOrAnOlderVersionIsNoUpdate) {
  for (const char* version : {"1.5.3", "v1.5.3", "1.5.2", "1.5.3-rc.1", "0.9.0"}) {
    publish(version, "/ostrel/new", sign(www / "ostrel" / "new"));
    auto found = check_for_update(config, "1.5.3");
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(found->has_value()) << version;
  }
}

TEST_F(UpdaterTest, BadSignaturesAndCutDownloadsLeaveTheOldProgram) {
  // The 20 bytes are "#!/bin/sh", a line end and "echo new p": still a script a shell would run,
  // so only the signature can tell it is cut.
  write_text(www / "ostrel" / "cut", read_text(www / "ostrel" / "new").substr(0, 20));
  const std::string good = sign(www / "ostrel" / "new");
  std::string forged_comment = good;
  // The version occurs only in the trusted comment. The signature over the file's bytes still
  // fits, so the refusal must come from the signature over the comment.
  forged_comment.replace(forged_comment.find("1.6.0"), 5, "1.6.1");
  struct Case {
    std::string path, signature, error;
  };
  // The cut file also has a name the signature doesn't vouch for, yet the error expected is the
  // one about its bytes: those are checked before the name.
  const std::vector<Case> cases = {
      {"/ostrel/new", sign(root / "key.pub"), "imzo faylga mos emas"},       // a signature of another file
      {"/ostrel/new", sign(www / "ostrel" / "new", "other"), "imzo boshqa kalit bilan qo'yilgan"},
      {"/ostrel/cut", good, "imzo faylga mos emas"},                          // served whole, but cut short
      {"/short/ostrel/new", good, "yuklab olish: "},                          // connection ends early
      {"/ostrel/new", forged_comment, "imzoning ishonchli izohi buzilgan"},
      {"/ostrel/new", "not a signature", "imzo minisign ko'rinishida emas"},
      {"/ostrel/missing", good, "yuklab olish: server 404 Not Found"},
  };
  for (const auto& c : cases) {
    publish("1.6.0", c.path, c.signature);
    auto found = check_for_update(config, "1.5.3");
    // The check succeeds even with "not a signature" in the manifest; the signature is judged at
    // install.
    ASSERT_TRUE(found && found->has_value());
    auto r = install_update(config, **found, program, "1.5.3");
    ASSERT_FALSE(r) << c.path;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    EXPECT_EQ(read_text(program), old_program);
    EXPECT_EQ(prefix_files(), std::vector<std::string>{"ostrel"});
  }
}

// A build signed with the release key is installed only as what its
// signature says it is: an older one offered as 9.9.9, one for another
// platform or another file, or one no newer than the running program is
// refused after the download.
TEST_F(UpdaterTest, TheSignatureNamesTheVersionPlatformAndFileItIsFor) {
  struct Case {
    std::string trusted, manifest_version, running, error;
  };
  const std::string platform = config.platform;
  // The first two comments lack at least one of the three fields; the second has a file but no
  // version or platform. A field given twice is refused even when both values agree.
  const std::vector<Case> cases = {
      {"ostrel test", "9.9.9", "1.5.3", "imzoning ishonchli izohida versiya, platforma yoki fayl nomi yo'q"},
      {"timestamp:1765000000\tfile:new\thashed", "9.9.9", "1.5.3", "imzoning ishonchli izohida versiya, platforma yoki fayl nomi yo'q"},
      {vouching("1.4.0"), "9.9.9", "1.5.3", "imzo boshqa versiya uchun: «1.4.0», manifestda «9.9.9»"},
      {vouching("9.9.9") + " version:9.9.9", "9.9.9", "1.5.3", "imzoning ishonchli izohida «version» ikki marta bor"},
      {"version:9.9.9 platform:linux-riscv64 file:new", "9.9.9", "1.5.3", "imzo boshqa platforma uchun: «linux-riscv64»"},
      {vouching("9.9.9", "ostrel-old"), "9.9.9", "1.5.3", "imzo boshqa fayl uchun: «ostrel-old», yuklanadigani «new»"},
      // Checked with the running version again: the manifest was read by an
      // older program than the one that installs.
      {vouching("9.9.9"), "9.9.9", "9.9.9", "imzolangan versiya «9.9.9» joriy versiyadan (9.9.9) yangi emas"},
  };
  for (const auto& c : cases) {
    publish(c.manifest_version, "/ostrel/new", sign(www / "ostrel" / "new", "key", "", c.trusted));
    auto found = check_for_update(config, "1.5.3");
    ASSERT_TRUE(found && found->has_value()) << c.trusted;
    // Only the install is told c.running. In the last case the check, made as 1.5.3, finds 9.9.9,
    // and the install, made as 9.9.9, refuses it because an equal version isn't newer.
    auto r = install_update(config, **found, program, c.running);
    ASSERT_FALSE(r) << c.trusted;
    EXPECT_EQ(r.error(), "yangilanish imzosi tekshiruvdan o'tmadi: " + c.error);
    EXPECT_EQ(read_text(program), old_program);
    EXPECT_EQ(prefix_files(), std::vector<std::string>{"ostrel"});
  }
  // Signed for what it is, it installs; a query after the file name is no part of it.
  publish("9.9.9", "/ostrel/new?from=test", sign(www / "ostrel" / "new", "key", "", vouching("9.9.9")));
  auto found = check_for_update(config, "1.5.3");
  ASSERT_TRUE(found && found->has_value());
  auto installed = install_update(config, **found, program, "1.5.3");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(output_of(program.string() + " --x"), "new program --x\n");
}

TEST_F(UpdaterTest, AFolderThatCannotBeWrittenIsNamed) {
  publish("1.6.0", "/ostrel/new", sign(www / "ostrel" / "new"));
  auto found = check_for_update(config, "1.5.3");
  ASSERT_TRUE(found && found->has_value());
  // Root writes anywhere but in sysfs.
  const fs::path locked = ::geteuid() == 0 ? fs::path("/sys") : program.parent_path();
  if (::geteuid() != 0) ::chmod(locked.c_str(), 0555);
  // The result is asserted only after the folder's mode is put back. A failed ASSERT returns at
  // once, and TearDown couldn't empty a folder left at 0555.
  auto r = install_update(config, **found, locked / "ostrel", "1.5.3");
  ::chmod(program.parent_path().c_str(), 0755);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("«" + locked.string() + "» papkasiga yozish huquqi yo'q")) << r.error();
  EXPECT_EQ(read_text(program), old_program);
}

TEST_F(UpdaterTest, ManifestFailuresSayWhat) {
  struct Case {
    std::string manifest, error;
  };
  const std::vector<Case> cases = {
      {"", "manifest so'rovi: server 404 Not Found"},
      {"<html>", "manifest o'qish: [json.exception.parse_error.101] parse error"},
      {R"({"notes": "x"})", "manifest o'qish: 'version' maydoni yo'q"},
      {R"({"version": "soon"})", "manifest o'qish: versiya noto'g'ri: «soon»"},
      // A version thousands of digits long is quoted by its start only.
      {R"({"version": ")" + std::string(5000, '9') + R"("})", "manifest o'qish: versiya noto'g'ri: «" + std::string(80, '9') + "…»"},
      {R"({"version": "2.0.0", "platforms": {"windows-x86_64": {}}})", "manifest o'qish: bu platforma ("},
  };
  for (const auto& c : cases) {
    // An empty manifest in the table means no file at all, hence the 404. Removing the file first
    // lets such a case stand anywhere in the table.
    fs::remove(www / "ostrel" / "latest.json");
    if (!c.manifest.empty()) write_text(www / "ostrel" / "latest.json", c.manifest);
    auto r = check_for_update(config, "1.5.3");
    ASSERT_FALSE(r) << c.manifest;
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
  }
  EXPECT_EQ(check_for_update(make_updater_config("", config.public_key), "1.5.3").error(),
            "yangilanish serveri sozlanmagan");
  EXPECT_EQ(check_for_update(make_updater_config("h", ""), "1.5.3").error(), "yangilanish kaliti sozlanmagan");
  // "AAAA" is valid Base64 for three bytes, so it passes as text but not as a key file.
  EXPECT_TRUE(check_for_update(make_updater_config("h", "AAAA"), "1.5.3").error().starts_with(
      "yangilanish kaliti noto'g'ri: "));
}

}  // namespace
}  // namespace ostrel::test
