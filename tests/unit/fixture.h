// A core on the in-memory desktop with every folder under a fresh temporary
// root, as each test wants it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "core/app/app.h"
#include "core/common/files.h"
#include "core/commands/commands.h"
#include "platform/fake/fake_desktop.h"

namespace ostrel::test {

inline std::filesystem::path fresh_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("ostrel-test-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(now_ms()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline void set_mtime_ms(const std::filesystem::path& p, uint64_t ms) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ms / 1000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

inline std::string read_text(const std::filesystem::path& p) {
  auto r = read_text_file(p);
  return r ? *r : std::string("<missing>");
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fresh_dir(std::string(info->test_suite_name()) + "-" + info->name());
    fake = std::make_unique<fake::FakeDesktop>(fake::folders_under(root));
    app = make_app(fake->desktop());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::filesystem::path settings_file() const {
    return root / "config" / "com.maralvetisko.ostrel" / "settings.json";
  }
  // Runs a command the way a page does and returns its one reply. One that
  // works off the main thread is waited for, the main thread's queue run
  // meanwhile as the loop would.
  Reply call(std::string_view cmd, Json args = Json::object()) {
    std::mutex m;
    std::optional<Reply> got;
    int replies = 0;
    dispatch(app, cmd, args, [&](Reply r) {
      std::lock_guard l(m);
      got = std::move(r);
      ++replies;
    });
    for (int i = 0; i < 60000; ++i) {
      {
        std::lock_guard l(m);
        if (got) break;
      }
      fake->run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard l(m);
    EXPECT_EQ(replies, 1) << cmd;
    return got.value_or(std::unexpected(std::string("<no reply>")));
  }
  std::vector<std::string> event_names() {
    std::lock_guard l(fake->state->mutex);
    std::vector<std::string> out;
    for (const auto& e : fake->state->events) out.push_back(e.event);
    return out;
  }
  // Lets capture workers finish and runs what they handed to the main thread,
  // until nothing is left in flight.
  void settle() {
    for (int i = 0; i < 2000; ++i) {
      if (app.state->capture_workers == 0) {
        bool queued;
        {
          std::lock_guard l(fake->state->mutex);
          queued = !fake->state->main_queue.empty();
        }
        if (!queued) return;
        fake->run_pending();
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "capture never settled";
  }
  void clear_events() {
    std::lock_guard l(fake->state->mutex);
    fake->state->events.clear();
  }

  std::filesystem::path root;
  std::unique_ptr<fake::FakeDesktop> fake;
  App app;
};

}  // namespace ostrel::test
