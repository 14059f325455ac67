#include "core/common/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace ostrel {

struct TaskPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  size_t threads = 0, started = 0, idle = 0;
  bool stopping = false;
};

namespace {

void work(const std::shared_ptr<TaskPool::Shared>& s) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(s->mutex);
      ++s->idle;
      s->wake.wait(lock, [&] { return s->stopping || !s->queue.empty(); });
      --s->idle;
      if (s->stopping) return;
      task = std::move(s->queue.front());
      s->queue.pop_front();
    }
    // A task that throws must not take its worker (and the process) along.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "task: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "task: unknown exception\n");
    }
  }
}

}  // namespace

TaskPool::TaskPool(size_t threads) : shared_(std::make_shared<Shared>()) {
  shared_->threads = std::max<size_t>(threads, 1);
}

TaskPool::~TaskPool() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->queue.clear();
  shared_->wake.notify_all();
}

void TaskPool::post(std::function<void()> task) {
  std::lock_guard lock(shared_->mutex);
  shared_->queue.push_back(std::move(task));
  // Every idle worker is woken for a task of its own; a new worker only
  // when none is idle and the pool is not full.
  if (shared_->idle >= shared_->queue.size() || shared_->started >= shared_->threads) {
    shared_->wake.notify_one();
    return;
  }
  try {
    std::thread(work, shared_).detach();
    ++shared_->started;
  } catch (const std::system_error& e) {  // the task waits for a worker that exists
    std::fprintf(stderr, "task: no new thread: %s\n", e.what());
  }
}

size_t cpu_count() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace ostrel
