// OrderedWorkers: threads that run tasks while their owner goes on, and give
// the tasks back in the order they were handed in.
//
// The owner (one thread) submits tasks and takes finished ones back with
// Next; a task runs on any worker, but Next returns them strictly in
// submission order, so output built from them does not depend on the
// number of workers. A task's exception is raised by the Next that returns
// it. Stop (or destruction) drops the tasks not started and joins the
// threads; it waits for the ones running.
//
// Waking a thread costs more than a small task: an idle worker is woken
// only once a few tasks wait (kWakeBatch), or when the owner waits for one,
// and a worker runs the tasks waiting before it sleeps again. So tasks are
// run in runs on warm threads, and a stage that is faster than its owner
// keeps one or two threads busy instead of waking every one for every task.
//
//   OrderedWorkers workers(3);
//   workers.Submit(task);
//   while (auto done = workers.Next(workers.Outstanding() > limit)) Use(*done);
//
// A task that would wait for something another task is making may run
// another task in the meantime (RunWaitingTask), when its workers allow it
// (RunWhileWaiting): the thread keeps working instead of sleeping.
#pragma once

#include "nrw/export.h"
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nrw::core {

class NRW_EXPORT OrderedWorkers {
 public:
  class Task {
   public:
    virtual ~Task() = default;
    // On a worker thread; worker is its index, 0 to threads - 1, so a task
    // can use state kept per worker.
    virtual void Run(int worker) = 0;

   private:
    friend class OrderedWorkers;
    bool done_ = false;  // guarded by the workers' mutex
    std::exception_ptr error_;
  };

  // The workers a stage of a print uses unless told otherwise: one less
  // than the processors (the caller's thread has its own work), at most 4;
  // 0 on a single processor.
  static int DefaultThreads();

  // Tasks that wait before an idle worker is woken (unless the owner waits).
  static constexpr size_t kWakeBatch = 4;

  // threads >= 1. wake_batch: the tasks that wait before an idle worker is
  // woken (a stage whose tasks are light wakes its thread less often).
  explicit OrderedWorkers(int threads, size_t wake_batch = kWakeBatch);
  ~OrderedWorkers();
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  // A task taken back by Next may be submitted again (to reuse its
  // buffers); one still outstanding may not.
  void Submit(std::shared_ptr<Task> task);

  // The oldest task not yet taken back, when it has finished (wait: once
  // it has); null when there is none (or, without wait, when it is still
  // running). Raises the task's exception, if it had one.
  std::shared_ptr<Task> Next(bool wait);

  // Tasks submitted and not yet taken back.
  size_t Outstanding() const { return order_.size(); }

  // Lets the tasks of these workers call RunWaitingTask (call before the
  // first Submit): their tasks must not depend on one another's order and
  // must be safe to run inside another of them on the same thread.
  void RunWhileWaiting() { run_while_waiting_ = true; }

  // On a worker thread of workers that allow it (RunWhileWaiting): runs one
  // task not started yet, there and then, as the worker would have, and
  // returns true; false when there is none, or elsewhere. For a task that
  // would otherwise wait for another: the thread keeps working.
  static bool RunWaitingTask();

  // Drops the tasks not started, waits for the running ones and joins the
  // threads. Never throws. Submit after Stop is not allowed.
  void Stop() noexcept;

 private:
  void Run(int worker);
  // Runs task on this thread as worker and hands it back done.
  void Execute(const std::shared_ptr<Task>& task, int worker);
  // Wakes idle workers for the tasks not started: one per wake_batch_ of
  // them, or (all) enough for every one. Under mutex_.
  void WakeFor(bool all);

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<std::shared_ptr<Task>> todo_;   // not started
  std::deque<std::shared_ptr<Task>> order_;  // not taken back (owner only)
  bool stopping_ = false;
  int idle_ = 0;                 // workers waiting for work; guarded by mutex_
  int woken_ = 0;                // of those, woken and not yet running
  bool owner_waits_ = false;     // the owner waits in Next; guarded by mutex_
  std::vector<std::thread> threads_;
  size_t wake_batch_ = kWakeBatch;
  bool run_while_waiting_ = false;
};

}  // namespace nrw::core
