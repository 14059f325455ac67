// One running program per user session: a flock()ed lock file plus a UNIX
// socket beside it, both in the runtime folder. Works without a session bus.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ostrel {

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
};

struct InstanceGuard {
  int lock_fd = -1;
  int listen_fd = -1;
  std::string socket_path;
  unsigned watch = 0;  // GLib source of the listening socket
};

// True when this process is the first: it then holds the lock and listens.
// Otherwise the arguments and working directory have been handed to the
// running instance (or could not be, which is written to stderr).
bool claim_instance(InstanceGuard& g, const std::vector<std::string>& args);

// Calls on_launch on the main thread for every later launch.
void listen_for_launches(InstanceGuard& g, std::function<void(const SecondLaunch&)> on_launch);

// Closes the socket and the lock, e.g. before the process image is replaced.
void release_instance(InstanceGuard& g);

}  // namespace ostrel
