// ostrel-headless: the core on the in-memory desktop, driven by JSON lines on
// stdin (requests) and stdout (replies and events). See core/commands/driver.h.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "core/common/arguments.h"
#include "core/commands/commands.h"
#include "core/commands/driver.h"
#include "core/commands/shell_operations.h"
#include "core/desktop/system.h"
#include "platform/fake/fake_desktop.h"
#include "platform/xdg_folders.h"

using namespace ostrel;

int main(int argc, char** argv) {
  // --commands prints the command table (names, argument keys and kinds) and
  // ends: the pages' tests check their typed command map against it.
  if (argc > 1 && std::string_view(argv[1]) == "--commands") {
    std::printf("%s\n", command_table_json().dump(2).c_str());
    return 0;
  }
  // --shell-operations prints the table of operations pages ask of the shell.
  if (argc > 1 && std::string_view(argv[1]) == "--shell-operations") {
    std::printf("%s\n", shell_operation_table_json().dump(2).c_str());
    return 0;
  }
  // As the program does: an OCR's feature maps go back when freed, so its
  // memory figures here are the program's.
  return_large_blocks_when_freed();
  std::ios::sync_with_stdio(false);
  std::mutex out_mutex;
  auto write_line = [&](const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };

  fake::FakeDesktop fake(xdg_folders());
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  fake.state->wake = [wake_fd] {
    uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  };
  fake.state->on_event = [&](const fake::SentEvent& e) { write_line(driver_event_line(e.to, e.event, e.payload)); };

  App app = make_app(fake.desktop());
  // The program opens its main window before the setup step; so does this one.
  (void)app.desktop().windows.create(main_window_spec());
  (void)app.desktop().windows.center("main");
  if (auto r = run_setup(app); !r) {
    std::fprintf(stderr, "ostrel-headless: setup: %s\n", r.error().c_str());
    return 1;
  }

  // Waits until no capture worker or command task runs and their main-thread
  // work is done.
  auto settle = [&] {
    for (;;) {
      fake.run_pending();
      if (app.state->capture_workers == 0 && app.state->tasks_running == 0) {
        std::lock_guard lock(fake.state->mutex);
        if (fake.state->main_queue.empty()) return;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  const std::vector<Control> own = {
      {"fake.settle", {}, [&](const Json&, const AnswerFn& reply) {
         settle();
         reply(Json(nullptr));
       }},
  };
  auto extra = [&](std::string_view cmd, const Json& args, ReplyFn reply) {
    return run_control(own, cmd, args, reply) || fake::fake_command(fake, cmd, args, reply);
  };
  auto handle = [&](std::string_view line) {
    driver_handle_line(app, line, write_line, extra);
    fake.run_pending();
    return !fake.state->exit_code;
  };
  DriverLines input;
  char chunk[65536];
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    fake.run_pending();
    if (auto code = fake.state->exit_code) return *code;
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      uint64_t n;
      (void)!::read(wake_fd, &n, sizeof n);
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) break;
    if (!driver_feed(input, std::string_view(chunk, size_t(n)), write_line, handle)) return *fake.state->exit_code;
  }
  driver_finish(input, handle);
  settle();
  return 0;
}
