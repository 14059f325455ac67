// A core on the in-memory desktop with its folders under one private
// temporary folder, made once per fuzzing process.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/app/app.h"
#include "platform/fake/fake_desktop.h"

namespace ostrel::fuzz {

struct FuzzApp {
  std::filesystem::path root;
  std::unique_ptr<fake::FakeDesktop> fake;
  App app;
};

inline FuzzApp& fuzz_app() {
  static FuzzApp* made = [] {
    auto* f = new FuzzApp;
    f->root = std::filesystem::temp_directory_path() / ("ostrel-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(f->root);
    f->fake = std::make_unique<fake::FakeDesktop>(fake::folders_under(f->root));
    f->app = make_app(f->fake->desktop());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(fuzz_app().root, ec);
    });
    return f;
  }();
  return *made;
}

}  // namespace ostrel::fuzz
