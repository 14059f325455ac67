// One running program per user session: a flock()ed lock file plus a UNIX
// socket beside it, both in the runtime folder. Works without a session bus.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
};

// What a later launch may take of the running one: its whole message within
// the deadline and the size, or it is dropped.
inline constexpr auto kLaunchReadDeadline = std::chrono::seconds(2);
inline constexpr size_t kMaxLaunchBytes = 64 * 1024;
// Senders read at once; a new one past these drops the oldest.
inline constexpr size_t kMaxPendingLaunches = 64;

struct InstanceGuard {
  int lock_fd = -1;
  int listen_fd = -1;
  int wake_fd = -1;    // ends the reader thread
  std::string socket_path;
  std::thread reader;  // reads later launches off the main thread
};

// True when this process is the first: it then holds the lock and listens.
// Otherwise the arguments and working directory have been handed to the
// running instance (or could not be, which is written to stderr).
bool claim_instance(InstanceGuard& g, const std::vector<std::string>& args);

// Calls on_launch on the main thread for every later launch. The messages
// are read on a thread of their own, all senders at once, each within
// kLaunchReadDeadline and kMaxLaunchBytes, so a slow or endless sender
// holds up neither the windows nor another launch.
void listen_for_launches(InstanceGuard& g, std::function<void(const SecondLaunch&)> on_launch);

// Closes the socket and the lock, e.g. before the process image is replaced.
void release_instance(InstanceGuard& g);

}  // namespace ostrel
