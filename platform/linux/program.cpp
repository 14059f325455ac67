// The running program: main-thread hand-off, the work pools, exit, restart.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/linux/linux_desktop.h"

namespace ostrel {

namespace {

gboolean drain_queue(gpointer data) {
  auto* program = static_cast<LinuxProgram*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(program->queue_mutex);
    batch.swap(program->queue);
    program->idle_scheduled = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

// The argument vector this process was started with, as the kernel keeps it.
std::vector<std::string> own_argv() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      out.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The program's own descriptors are close-on-exec; libraries keep some that
// are not (the toolkit's random devices, the web engine's /proc readers), and
// a restart's new image must not inherit them, one more set per restart.
void mark_all_close_on_exec() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    if (fd <= STDERR_FILENO) continue;  // "." and "..", and the standard three, which the new image keeps
    if (int flags = fcntl(fd, F_GETFD); flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  closedir(dir);
}

// The file this process runs. Once an update has replaced it, the kernel's
// link names the old, deleted file: it is read at start-up.
std::string running_program() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// The web process, which inherits this environment, draws into canvases of
// up to 33 MB (a 4K region, each editor layer, the export). Fresh, each such
// buffer costs 8,000 page faults: about 125 ms on a virtual machine, where a
// fault is slow. In transparent huge pages it is 16 faults, about 16 ms.
// glibc's malloc asks for them on its large blocks with this tunable. Set
// here, before any thread or web process starts; the user's own tunables stay.
void ask_web_process_for_huge_pages() {
  const char* own = std::getenv("GLIBC_TUNABLES");
  std::string tunables = own ? own : "";
  if (tunables.find("glibc.malloc.hugetlb") != std::string::npos) return;
  tunables += (tunables.empty() ? "" : ":") + std::string("glibc.malloc.hugetlb=1");
  setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
}

}  // namespace

LinuxProgram::LinuxProgram() : program_path(running_program()), main_thread(std::this_thread::get_id()) {
  ask_web_process_for_huge_pages();
}

LinuxProgram::~LinuxProgram() = default;

void LinuxProgram::run_on_main(std::function<void()> task) {
  std::lock_guard lock(queue_mutex);
  queue.push_back(std::move(task));
  if (!idle_scheduled) {
    idle_scheduled = true;
    // Default priority, so window work is not starved by redraws.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, this, nullptr);
  }
}

void LinuxProgram::spawn_task(Work kind, std::function<void()> task) { pools.post(kind, std::move(task)); }

bool LinuxProgram::on_main_thread() { return std::this_thread::get_id() == main_thread; }

void LinuxProgram::exit(int code) {
  exit_code = code;
  if (on_main_thread()) {
    gtk_main_quit();
  } else {
    run_on_main([] { gtk_main_quit(); });
  }
}

void LinuxProgram::restart() {
  if (!on_main_thread()) {
    run_on_main([this] { restart(); });
    return;
  }
  if (before_restart) before_restart();
  mark_all_close_on_exec();
  auto args = own_argv();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  fflush(stdout);
  fflush(stderr);
  execv(program_path.empty() ? "/proc/self/exe" : program_path.c_str(), argv.data());
  std::fprintf(stderr, "restart: execv: %s\n", std::strerror(errno));
}

int LinuxProgram::run() {
  gtk_main();
  return exit_code;
}

}  // namespace ostrel
