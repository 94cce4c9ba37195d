#include "platform/core/ordered_workers.h"

#include <algorithm>
#include <cstdlib>

namespace nrw::core {
namespace {

// The workers the calling thread is one of, and its index (for
// RunWaitingTask).
thread_local OrderedWorkers* tl_workers = nullptr;
thread_local int tl_worker = 0;

}  // namespace

int OrderedWorkers::DefaultThreads() {
  // For the benchmark only (bench/README.md): NRW_BENCH_WORKERS=N sets the
  // count, 0 for none (all the work on the print's own thread).
  if (const char* set = std::getenv("NRW_BENCH_WORKERS")) {
    char* end = nullptr;
    const long n = std::strtol(set, &end, 10);
    if (end != set && *end == '\0' && n >= 0 && n <= 64) return static_cast<int>(n);
  }
  const unsigned processors = std::thread::hardware_concurrency();
  // Also covers the 0 that hardware_concurrency gives when the count is unknown, which would wrap
  // in the subtraction below.
  if (processors <= 1) return 0;
  return static_cast<int>(std::min(processors - 1, 4u));
}

OrderedWorkers::OrderedWorkers(int threads, size_t wake_batch)
    : wake_batch_(std::max<size_t>(wake_batch, 1)) {
  if (threads < 1) threads = 1;
  threads_.reserve(static_cast<size_t>(threads));
  try {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { Run(i); });
  } catch (...) {
    // The destructor does not run when the constructor throws, and destroying a joinable thread
    // ends the program.
    Stop();
    throw;
  }
}

OrderedWorkers::~OrderedWorkers() { Stop(); }

void OrderedWorkers::Submit(std::shared_ptr<Task> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task->done_ = false;  // a task may be handed in again once taken back
    task->error_ = nullptr;
    todo_.push_back(task);
    WakeFor(false);
  }
  order_.push_back(std::move(task));
}

void OrderedWorkers::WakeFor(bool all) {
  // Sleepers already notified are left out, so they are not counted twice. With a batch of 4 and
  // idle workers, three waiting tasks wake none and the fourth wakes one.
  int sleeping = idle_ - woken_;
  if (sleeping <= 0 || todo_.empty()) return;
  if (!all) {
    if (todo_.size() < wake_batch_) return;
    sleeping = 1;
  } else if (todo_.size() < static_cast<size_t>(sleeping)) {
    sleeping = static_cast<int>(todo_.size());
  }
  for (int i = 0; i < sleeping; ++i) {
    ++woken_;
    work_.notify_one();
  }
}

std::shared_ptr<OrderedWorkers::Task> OrderedWorkers::Next(bool wait) {
  if (order_.empty()) return nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    Task& head = *order_.front();
    if (!head.done_) {
      if (!wait) return nullptr;
      // Fewer tasks than a batch may be waiting with all workers asleep; without this the owner
      // could wait forever.
      WakeFor(true);
      owner_waits_ = true;
      done_.wait(lock, [&] { return head.done_; });
      owner_waits_ = false;
    }
  }
  std::shared_ptr<Task> task = std::move(order_.front());
  order_.pop_front();
  // The task has already left order_, so after an exception the following Next goes on with the
  // one behind it.
  if (task->error_) std::rethrow_exception(task->error_);
  return task;
}

void OrderedWorkers::Stop() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    todo_.clear();
  }
  work_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  order_.clear();
}

void OrderedWorkers::Run(int worker) {
  tl_workers = this;
  tl_worker = worker;
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!stopping_ && todo_.empty()) {
        ++idle_;
        while (!stopping_ && todo_.empty()) {
          work_.wait(lock);
          // Spurious wakes and Stop's notify_all are not counted in woken_, hence the test against
          // going below 0.
          if (woken_ > 0) --woken_;
        }
        --idle_;
      }
      if (stopping_) return;
      task = std::move(todo_.front());
      todo_.pop_front();
    }
    Execute(task, worker);
  }
}

void OrderedWorkers::Execute(const std::shared_ptr<Task>& task, int worker) {
  std::exception_ptr error;
  try {
    task->Run(worker);
  } catch (...) {
    error = std::current_exception();
  }
  bool notify = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task->error_ = error;
    task->done_ = true;
    // Read under the same lock that sets done_, so an owner about to wait is not missed.
    notify = owner_waits_;
  }
  if (notify) done_.notify_one();
}

bool OrderedWorkers::RunWaitingTask() {
  OrderedWorkers* workers = tl_workers;
  if (!workers || !workers->run_while_waiting_) return false;
  std::shared_ptr<Task> task;
  {
    std::lock_guard<std::mutex> lock(workers->mutex_);
    if (workers->stopping_ || workers->todo_.empty()) return false;
    task = std::move(workers->todo_.front());
    workers->todo_.pop_front();
  }
  // Passes this thread's own index, so the nested task shares the per-worker state of the one that
  // is waiting.
  workers->Execute(task, tl_worker);
  return true;
}

}  // namespace nrw::core
