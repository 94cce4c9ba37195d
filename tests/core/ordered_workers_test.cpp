// Worker threads that give their tasks back in the order they were handed
// in, whatever order they finish in.
#include "platform/core/ordered_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nrw::core {
namespace {

// Sleeps for a while that differs from task to task, so that tasks finish
// out of order, then records which worker ran it.
class SleepyTask : public OrderedWorkers::Task {
 public:
  explicit SleepyTask(int id, bool fail = false) : id(id), fail(fail) {}
  void Run(int w) override {
    std::this_thread::sleep_for(std::chrono::microseconds((id * 7919) % 13 * 150));
    worker = w;
    ++runs;
    if (fail) throw std::runtime_error("task " + std::to_string(id) + " failed");
  }
  int id;
  bool fail;
  int worker = -1;
  int runs = 0;
};

int IdOf(const std::shared_ptr<OrderedWorkers::Task>& task) {
  return static_cast<SleepyTask&>(*task).id;
}

TEST(OrderedWorkers, GivesTasksBackInSubmissionOrder) {
  OrderedWorkers workers(4);
  std::vector<int> order;
  auto take = [&](const std::shared_ptr<OrderedWorkers::Task>& done) {
    order.push_back(IdOf(done));
    const int worker = static_cast<SleepyTask&>(*done).worker;
    EXPECT_TRUE(worker >= 0 && worker < 4) << worker;
  };
  for (int i = 0; i < 200; ++i) {
    workers.Submit(std::make_shared<SleepyTask>(i));
    // At most 8 outstanding: the caller waits for the oldest beyond that.
    while (auto done = workers.Next(workers.Outstanding() > 8)) take(done);
    EXPECT_LE(workers.Outstanding(), 8u);
  }
  while (auto done = workers.Next(true)) take(done);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(workers.Next(true), nullptr);
  EXPECT_EQ(workers.Next(false), nullptr);
}

// Fewer tasks than a wake batch still run: the owner waiting for one wakes
// the workers. A batch of 0 is taken as 1.
TEST(OrderedWorkers, TasksFewerThanAWakeBatchRunOnceTheOwnerWaits) {
  for (size_t batch : {size_t{0}, size_t{1}, size_t{4}, size_t{16}}) {
    for (int tasks : {1, 3, 40}) {
      OrderedWorkers workers(2, batch);
      for (int i = 0; i < tasks; ++i) workers.Submit(std::make_shared<SleepyTask>(i));
      std::vector<int> order;
      while (auto done = workers.Next(true)) {
        EXPECT_EQ(static_cast<SleepyTask&>(*done).runs, 1);
        order.push_back(IdOf(done));
      }
      ASSERT_EQ(order.size(), static_cast<size_t>(tasks)) << "batch " << batch;
      for (int i = 0; i < tasks; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
  }
}

TEST(OrderedWorkers, ATasksErrorIsRaisedWhenItsTurnComes) {
  OrderedWorkers workers(3);
  for (int i = 0; i < 6; ++i) workers.Submit(std::make_shared<SleepyTask>(i, i == 3));
  std::vector<int> before;
  try {
    while (auto done = workers.Next(true)) before.push_back(IdOf(done));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 3 failed");
  }
  EXPECT_EQ(before, (std::vector<int>{0, 1, 2}));
  // The tasks after it are still there.
  std::vector<int> after;
  while (auto done = workers.Next(true)) after.push_back(IdOf(done));
  EXPECT_EQ(after, (std::vector<int>{4, 5}));
}

TEST(OrderedWorkers, ATaskTakenBackCanBeHandedInAgain) {
  OrderedWorkers workers(2);
  auto task = std::make_shared<SleepyTask>(5);
  for (int round = 1; round <= 20; ++round) {
    workers.Submit(task);
    auto done = workers.Next(true);
    ASSERT_EQ(done, task);
    ASSERT_EQ(task->runs, round);  // it ran again, not handed back at once
  }
}

TEST(OrderedWorkers, StopDropsWhatHasNotStartedAndReturns) {
  std::atomic<int> started{0};
  class Blocking : public OrderedWorkers::Task {
   public:
    explicit Blocking(std::atomic<int>& started) : started_(started) {}
    void Run(int) override {
      ++started_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

   private:
    std::atomic<int>& started_;
  };
  {
    OrderedWorkers workers(2);
    for (int i = 0; i < 100; ++i) workers.Submit(std::make_shared<Blocking>(started));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started.load() == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    workers.Stop();
    EXPECT_EQ(workers.Outstanding(), 0u);
    EXPECT_EQ(workers.Next(true), nullptr);
  }
  EXPECT_GE(started.load(), 1);
  EXPECT_LT(started.load(), 50);  // the rest were dropped, not run
}

// A task whose body is given (run on a worker), recording its thread.
class BodyTask : public OrderedWorkers::Task {
 public:
  explicit BodyTask(std::function<void()> body) : body(std::move(body)) {}
  void Run(int) override {
    thread = std::this_thread::get_id();
    body();
  }
  std::function<void()> body;
  std::thread::id thread;
};

// One worker: the first task, once the second one waits (handed in after
// the first started), calls RunWaitingTask and records what it returned
// and whether the second had run by then.
struct WaitingRun {
  bool ran = false, second_done_inside = false, second_failed = false;
  std::thread::id first_thread, second_thread;

  void Run(bool allow, bool second_fails) {
    OrderedWorkers workers(1);
    if (allow) workers.RunWhileWaiting();
    std::promise<void> second_in;
    std::shared_future<void> second_ready = second_in.get_future().share();
    std::atomic<bool> second_ran{false};
    auto second = std::make_shared<BodyTask>([&] {
      second_ran = true;
      if (second_fails) throw std::runtime_error("second failed");
    });
    auto first = std::make_shared<BodyTask>([&] {
      second_ready.wait();
      ran = OrderedWorkers::RunWaitingTask();
      second_done_inside = second_ran;
    });
    workers.Submit(first);
    workers.Submit(second);
    second_in.set_value();
    EXPECT_EQ(workers.Next(true), first);
    try {
      EXPECT_EQ(workers.Next(true), second);
    } catch (const std::runtime_error&) {
      second_failed = true;
    }
    first_thread = first->thread;
    second_thread = second->thread;
  }
};

TEST(OrderedWorkers, AWaitingTaskRunsTheNextTaskOnItsThreadWhenAllowed) {
  WaitingRun run;
  run.Run(/*allow=*/true, /*second_fails=*/false);
  EXPECT_TRUE(run.ran);
  EXPECT_TRUE(run.second_done_inside);
  EXPECT_EQ(run.second_thread, run.first_thread);
}

TEST(OrderedWorkers, RunWaitingTaskDoesNothingUnlessTheWorkersAllowIt) {
  WaitingRun run;
  run.Run(/*allow=*/false, /*second_fails=*/false);
  EXPECT_FALSE(run.ran);
  EXPECT_FALSE(run.second_done_inside);
  // Off a worker thread there is nothing to run either.
  OrderedWorkers workers(1);
  workers.RunWhileWaiting();
  EXPECT_FALSE(OrderedWorkers::RunWaitingTask());
}

TEST(OrderedWorkers, AnErrorOfATaskRunWhileAnotherWaitsIsRaisedInItsTurn) {
  WaitingRun run;
  run.Run(/*allow=*/true, /*second_fails=*/true);
  EXPECT_TRUE(run.ran);
  EXPECT_TRUE(run.second_done_inside);
  EXPECT_TRUE(run.second_failed);
}

}  // namespace
}  // namespace nrw::core
