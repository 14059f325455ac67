// What an interrupted install leaves beside the program, and who removes it.
#include "core/common/base64.h"
#include "core/update/leftovers.h"
#include "core/update/updater.h"
#include "tests/unit/fixture.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kHourMs = 3'600'000;

// Names and ages in a program's folder; true: the leftover goes.
struct Entry { std::string name; uint64_t age_ms; bool goes; };

const std::vector<Entry> kEntries = {
    {".ostrel-update-Ab12Cd", 2 * kHourMs, true},
    {".ostrel-update-zzzzzz", 30 * 24 * kHourMs, true},
    {".ostrel-update-young1", 60'000, false},             // an install may be writing it now
    {".ostrel-update-Ab12Cd7", 2 * kHourMs, false},       // not a name it makes
    {".ostrel-update-Ab-2Cd", 2 * kHourMs, false},
    {".ostrel-update-", 2 * kHourMs, false},
    {"ostrel", 2 * kHourMs, false},
    {"settings.json", 2 * kHourMs, false},
};

fs::path plant(const fs::path& folder) {
  fs::create_directories(folder);
  for (const auto& e : kEntries) {
    write_text(folder / e.name, "x");
    set_mtime_ms(folder / e.name, now_ms() - e.age_ms);
  }
  // A folder and a link of such a name are not files it made.
  fs::create_directory(folder / ".ostrel-update-Folder");
  fs::create_symlink(folder / "ostrel", folder / ".ostrel-update-Link01");
  return folder;
}

void expect_only_stale_gone(const fs::path& folder) {
  for (const auto& e : kEntries) EXPECT_EQ(fs::exists(folder / e.name), !e.goes) << e.name;
  EXPECT_TRUE(fs::is_directory(folder / ".ostrel-update-Folder"));
  EXPECT_TRUE(fs::is_symlink(folder / ".ostrel-update-Link01"));
}

TEST(UpdateLeftovers, OnlyStaleFilesOfItsOwnNameGo) {
  auto root = fresh_dir("update-leftovers");
  const auto folder = plant(root / "bin");
  EXPECT_EQ(remove_update_leftovers(folder), 2u);
  expect_only_stale_gone(folder);
  EXPECT_EQ(remove_update_leftovers(root / "missing"), 0u);
  fs::remove_all(root);
}

// The next install tidies first, even one that then fails (here: nothing
// answers at the download's address).
TEST(UpdateLeftovers, TheNextInstallRemovesThem) {
  auto root = fresh_dir("update-leftovers-install");
  ASSERT_EQ(std::system(("minisign -G -W -p " + (root / "k.pub").string() + " -s " + (root / "k.sec").string() +
                         " >/dev/null 2>&1").c_str()),
            0);
  const std::string pub = read_text(root / "k.pub");
  const auto folder = plant(root / "bin");
  UpdaterConfig config = make_updater_config(
      "127.0.0.1:1", base64_encode({reinterpret_cast<const uint8_t*>(pub.data()), pub.size()}));
  UpdateInfo update;
  update.version = "99.0.0";
  update.url = "https://127.0.0.1:1/ostrel";
  EXPECT_FALSE(install_update(config, update, folder / "ostrel", "1.5.3"));
  expect_only_stale_gone(folder);
  fs::remove_all(root);
}

}  // namespace
}  // namespace ostrel::test
