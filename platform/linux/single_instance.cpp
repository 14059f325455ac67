// The single-instance guard. A message is the working directory and each
// argument, every one ended by a NUL byte; the sender then closes.
#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/linux/runtime_dir.h"

namespace ostrel {

namespace {

constexpr const char* kName = "com.maralvetisko.ostrel";

sockaddr_un address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

bool send_all(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += size_t(n);
  }
  return true;
}

bool forward(const std::string& path, const std::vector<std::string>& args) {
  char cwd[4096] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  std::string msg(cwd);
  msg.push_back('\0');
  for (auto& a : args) {
    msg += a;
    msg.push_back('\0');
  }
  auto addr = address(path);
  // The first instance may hold the lock but not be listening yet.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool ok = send_all(fd, msg);
      close(fd);
      return ok;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct ListenCtx {
  InstanceGuard* guard;
  std::function<void(const SecondLaunch&)> on_launch;
};

gboolean on_connection(gint fd, GIOCondition, gpointer data) {
  auto* ctx = static_cast<ListenCtx*>(data);
  int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return G_SOURCE_CONTINUE;
  // Senders write a few hundred bytes and close; don't let one hang us.
  timeval tv{1, 0};
  setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string data_in;
  char buf[4096];
  for (;;) {
    ssize_t n = recv(c, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data_in.append(buf, size_t(n));
  }
  close(c);
  SecondLaunch launch;
  size_t start = 0;
  bool first = true;
  for (size_t i = 0; i < data_in.size(); ++i) {
    if (data_in[i] != '\0') continue;
    std::string piece = data_in.substr(start, i - start);
    if (first) launch.cwd = piece;
    else launch.args.push_back(piece);
    first = false;
    start = i + 1;
  }
  ctx->on_launch(launch);
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool claim_instance(InstanceGuard& g, const std::vector<std::string>& args) {
  auto dir = runtime_dir();
  std::string lock_path = (dir / (std::string(kName) + ".lock")).string();
  g.socket_path = (dir / (std::string(kName) + ".sock")).string();
  g.lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (g.lock_fd < 0) {
    std::fprintf(stderr, "single instance: %s: %s\n", lock_path.c_str(), std::strerror(errno));
    return true;  // run anyway rather than not at all
  }
  if (flock(g.lock_fd, LOCK_EX | LOCK_NB) != 0) {
    close(g.lock_fd);
    g.lock_fd = -1;
    if (!forward(g.socket_path, args))
      std::fprintf(stderr, "single instance: the running Ostrel did not answer on %s\n", g.socket_path.c_str());
    return false;
  }
  // We hold the lock, so any socket file is a leftover of a killed instance.
  unlink(g.socket_path.c_str());
  g.listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto addr = address(g.socket_path);
  if (g.listen_fd < 0 || bind(g.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(g.listen_fd, 8) != 0) {
    std::fprintf(stderr, "single instance: %s: %s\n", g.socket_path.c_str(), std::strerror(errno));
    if (g.listen_fd >= 0) close(g.listen_fd);
    g.listen_fd = -1;
  }
  return true;
}

void listen_for_launches(InstanceGuard& g, std::function<void(const SecondLaunch&)> on_launch) {
  if (g.listen_fd < 0) return;
  g.watch = g_unix_fd_add_full(G_PRIORITY_DEFAULT, g.listen_fd, G_IO_IN, on_connection,
                               new ListenCtx{&g, std::move(on_launch)},
                               [](gpointer p) { delete static_cast<ListenCtx*>(p); });
}

void release_instance(InstanceGuard& g) {
  if (g.watch) g_source_remove(g.watch);
  g.watch = 0;
  if (g.listen_fd >= 0) {
    close(g.listen_fd);
    unlink(g.socket_path.c_str());
  }
  g.listen_fd = -1;
  if (g.lock_fd >= 0) close(g.lock_fd);
  g.lock_fd = -1;
}

}  // namespace ostrel
