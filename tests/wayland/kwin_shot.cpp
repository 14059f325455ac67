// What KWin's ScreenShot2 shows, as Ostrel takes it, for tests and
// benchmarks.
//   kwin_shot OUTPUT          one output as a binary PPM on stdout
//   kwin_shot OUTPUT COUNT    the milliseconds of COUNT grabs of it, one a line
//   kwin_shot watch           lines on stdin, about one desktop pixel each:
//     read X Y                  answered "R G B"
//     wait X Y R G B MS         "ok" once it is that colour (each within 2), else "timeout"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/linux/wayland/wayland_desktop.h"

namespace {

using Clock = std::chrono::steady_clock;

bool pixel(int x, int y, int rgb[3]) {
  auto image = ostrel::kwin_screenshot_area(x, y, 1, 1);
  if (!image || image->pixels.size() < 4) {
    std::fprintf(stderr, "kwin_shot: %s\n", image ? "empty" : image.error().c_str());
    return false;
  }
  for (int c = 0; c < 3; ++c) rgb[c] = image->pixels[c];
  return true;
}

int watch() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    int x = 0, y = 0, want[3] = {}, ms = 0, rgb[3] = {};
    in >> op >> x >> y;
    if (op == "read") {
      if (!pixel(x, y, rgb)) return 1;
      std::printf("%d %d %d\n", rgb[0], rgb[1], rgb[2]);
    } else if (op == "wait") {
      in >> want[0] >> want[1] >> want[2] >> ms;
      const auto end = Clock::now() + std::chrono::milliseconds(ms);
      bool seen = false;
      while (!seen && Clock::now() < end) {
        if (!pixel(x, y, rgb)) return 1;
        seen = std::abs(rgb[0] - want[0]) <= 2 && std::abs(rgb[1] - want[1]) <= 2 && std::abs(rgb[2] - want[2]) <= 2;
      }
      std::printf(seen ? "ok\n" : "timeout\n");
    } else {
      std::printf("unknown %s\n", op.c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kwin_shot OUTPUT [COUNT] | kwin_shot watch\n");
    return 2;
  }
  if (std::string(argv[1]) == "watch") return watch();
  const int count = argc > 2 ? std::atoi(argv[2]) : 0;
  for (int i = 0; i < (count > 0 ? count : 1); ++i) {
    const auto start = Clock::now();
    auto image = ostrel::kwin_screenshot(argv[1]);
    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
    if (!image) {
      std::fprintf(stderr, "kwin_shot: %s\n", image.error().c_str());
      return 1;
    }
    if (count > 0) {
      std::printf("%.1f\n", took.count());
      continue;
    }
    std::printf("P6\n%u %u\n255\n", image->width, image->height);
    for (size_t p = 0; p < image->pixels.size(); p += 4) std::fwrite(&image->pixels[p], 1, 3, stdout);
  }
  return 0;
}
