// Worker threads for what must not run on the main thread. Network waits and
// CPU work have pools of their own: a server that never answers holds
// network workers only, and CPU work never runs more at once than there are
// cores.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace ostrel {

// At most `threads` tasks run at once; the rest wait, started in the order
// posted. Workers start as tasks come and stay for the next. Nothing waits
// for them when the pool goes: tasks not yet started are dropped, running
// ones finish on their own.
class TaskPool {
 public:
  explicit TaskPool(size_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  void post(std::function<void()> task);

  struct Shared;  // the queue, kept by the workers as long as they run

 private:
  std::shared_ptr<Shared> shared_;
};

// The cores this process may use (at least 1).
size_t cpu_count();

// What a task mostly does, which picks its pool.
enum class Work { network, compute };

// The two pools a shell runs its tasks on.
struct TaskPools {
  // Threads that mostly wait: enough that uploads to a slow server do not
  // hold up one another or the updater.
  TaskPool network{16};
  TaskPool compute{cpu_count()};
  void post(Work kind, std::function<void()> task) {
    (kind == Work::network ? network : compute).post(std::move(task));
  }
};

}  // namespace ostrel
