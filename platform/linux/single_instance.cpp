// The single-instance guard. A message is the working directory and each
// argument, every one ended by a NUL byte; the sender then closes.
#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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

SecondLaunch parse_launch(const std::string& data_in) {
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
  return launch;
}

using LaunchFn = std::shared_ptr<std::function<void(const SecondLaunch&)>>;

struct Posted {
  LaunchFn on_launch;
  SecondLaunch launch;
};

void post_launch(const LaunchFn& on_launch, const std::string& data) {
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
    auto* posted = static_cast<Posted*>(p);
    (*posted->on_launch)(posted->launch);
    return G_SOURCE_REMOVE;
  }, new Posted{on_launch, parse_launch(data)}, [](gpointer p) { delete static_cast<Posted*>(p); });
}

// A sender whose message is still coming.
struct Pending {
  int fd;
  std::chrono::steady_clock::time_point deadline;
  std::string data;
};

void drop(std::vector<Pending>& pending, size_t i, const char* why) {
  std::fprintf(stderr, "single instance: a launch message was dropped: %s\n", why);
  close(pending[i].fd);
  pending.erase(pending.begin() + long(i));
}

// Reads what a sender has sent so far; true when its message is done with
// (posted, or dropped for its size or a read error).
bool read_some(Pending& p, const LaunchFn& on_launch) {
  char buf[4096];
  for (;;) {
    ssize_t n = recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    if (n == 0) {
      post_launch(on_launch, p.data);
      return true;
    }
    if (p.data.size() + size_t(n) > kMaxLaunchBytes) {
      std::fprintf(stderr, "single instance: a launch message was dropped: larger than %zu bytes\n",
                   kMaxLaunchBytes);
      return true;
    }
    p.data.append(buf, size_t(n));
  }
}

// Every sender is read as its bytes come, each within kLaunchReadDeadline and
// kMaxLaunchBytes: one that dawdles holds up no other launch.
void serve_launches(int listen_fd, int wake_fd, LaunchFn on_launch) {
  std::vector<Pending> pending;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = pending.size(); i-- > 0;)
      if (pending[i].deadline <= now) drop(pending, i, "not complete in time");
    int timeout = -1;
    for (const auto& p : pending) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(p.deadline - now).count();
      timeout = timeout < 0 ? int(left) : std::min(timeout, int(left));
    }
    std::vector<pollfd> fds = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (const auto& p : pending) fds.push_back({p.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    for (size_t i = pending.size(); i-- > 0;) {
      if (!fds[i + 2].revents) continue;
      if (read_some(pending[i], on_launch)) {
        close(pending[i].fd);
        pending.erase(pending.begin() + long(i));
      }
    }
    if (!(fds[0].revents & POLLIN)) continue;
    int c = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) continue;
    // A launch asks for captures of this user's screen: only this user's
    // processes may, whatever the folder's mode lets through.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) {
      std::fprintf(stderr, "single instance: a launch message from another user (uid %u) was dropped\n",
                   unsigned(peer.uid));
      close(c);
      continue;
    }
    // Room for many senders at once; past that the oldest goes.
    if (pending.size() >= kMaxPendingLaunches) drop(pending, 0, "too many senders at once");
    pending.push_back({c, std::chrono::steady_clock::now() + kLaunchReadDeadline, {}});
  }
  for (auto& p : pending) close(p.fd);
}

}  // namespace

bool claim_instance(InstanceGuard& g, const std::vector<std::string>& args) {
  auto runtime = runtime_dir();
  if (!runtime) {
    // Better to run unguarded than to talk through a folder someone else holds.
    std::fprintf(stderr, "single instance: %s; running without the single-instance guard\n",
                 runtime.error().c_str());
    return true;
  }
  const auto& dir = *runtime;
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
      chmod(g.socket_path.c_str(), 0600) != 0 || listen(g.listen_fd, 8) != 0) {
    std::fprintf(stderr, "single instance: %s: %s\n", g.socket_path.c_str(), std::strerror(errno));
    if (g.listen_fd >= 0) close(g.listen_fd);
    g.listen_fd = -1;
  }
  return true;
}

void listen_for_launches(InstanceGuard& g, std::function<void(const SecondLaunch&)> on_launch) {
  if (g.listen_fd < 0) return;
  g.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (g.wake_fd < 0) return;
  try {
    g.reader = std::thread(serve_launches, g.listen_fd, g.wake_fd,
                           std::make_shared<std::function<void(const SecondLaunch&)>>(std::move(on_launch)));
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "single instance: no thread for later launches: %s\n", e.what());
  }
}

void release_instance(InstanceGuard& g) {
  if (g.reader.joinable()) {
    uint64_t one = 1;
    (void)!write(g.wake_fd, &one, sizeof one);
    g.reader.join();
  }
  if (g.wake_fd >= 0) close(g.wake_fd);
  g.wake_fd = -1;
  if (g.listen_fd >= 0) {
    close(g.listen_fd);
    unlink(g.socket_path.c_str());
  }
  g.listen_fd = -1;
  if (g.lock_fd >= 0) close(g.lock_fd);
  g.lock_fd = -1;
}

}  // namespace ostrel
