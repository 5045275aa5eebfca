/*
 * Exercises BoundedPool through its constructor, try_post and destructor: posted work runs off the
 * test thread, a full queue refuses work until a worker takes the waiting task, and destruction
 * blocks on running work while discarding queued work. Gate parks a worker inside a task, so a
 * test can tell when the task started and decide when it finishes, which turns races into fixed
 * orderings.
 */
#include "util/bounded_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

namespace tavu::service {
namespace {

// Upper bound on every wait here, so a broken pool fails the test instead of hanging it.
constexpr auto kWait = std::chrono::seconds(5);

// Holds a worker until released; released at the latest when the gate goes, so declare it
// after the pool and a failed check never leaves the pool waiting for it.
class Gate {
 public:
  ~Gate() { release(); }

  // Runs on the worker: signals the start, then blocks until release. A second set_value on
  // started_ would throw, so each Gate holds one task.
  void hold() {
    started_.set_value();
    opened_.wait();
  }
  [[nodiscard]] bool wait_started() {
    return started_future_.wait_for(kWait) == std::future_status::ready;
  }
  void release() {
    // call_once lets both the test and the destructor call release; a second set_value on open_
    // would throw.
    std::call_once(once_, [this] { open_.set_value(); });
  }

 private:
  std::promise<void> started_;
  // Initialised from started_, so it must stay declared after it, because member initialisers run
  // in declaration order.
  std::future<void> started_future_ = started_.get_future();
  std::promise<void> open_;
  std::shared_future<void> opened_ = open_.get_future().share();
  std::once_flag once_;
};

TEST(BoundedPool, RunsPostedWorkOnItsOwnThreads) {
  BoundedPool pool(2, 8);
  std::promise<std::thread::id> ran;
  auto where = ran.get_future();
  ASSERT_TRUE(pool.try_post([&ran] { ran.set_value(std::this_thread::get_id()); }));
  ASSERT_EQ(where.wait_for(kWait), std::future_status::ready);
  EXPECT_NE(where.get(), std::this_thread::get_id());
}

TEST(BoundedPool, RefusesWorkBeyondTheQueueAndTakesItAgainOnceThereIsRoom) {
  BoundedPool pool(1, 1);
  Gate busy;
  ASSERT_TRUE(pool.try_post([&busy] { busy.hold(); }));
  ASSERT_TRUE(busy.wait_started());

  std::atomic<int> ran{0};
  // With pool(1, 1) the single worker is held by busy, so this task waits in the queue and fills
  // it.
  ASSERT_TRUE(pool.try_post([&ran] { ++ran; })) << "one may wait";
  EXPECT_FALSE(pool.try_post([&ran] { ran += 100; })) << "a second may not";

  busy.release();
  std::promise<void> done;
  auto finished = done.get_future();
  // Room comes back once the worker takes the waiting task.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  bool queued = false;
  // Polls because nothing signals when the worker dequeues the waiting task; each failed try
  // sleeps 1 ms, and kWait bounds the loop.
  while (!queued && std::chrono::steady_clock::now() < deadline) {
    queued = pool.try_post([&done] { done.set_value(); });
    if (!queued) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(queued);
  ASSERT_EQ(finished.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(ran.load(), 1) << "the refused task never ran";
}

TEST(BoundedPool, DestructionWaitsForRunningWorkAndDropsWaitingWork) {
  auto pool = std::make_unique<BoundedPool>(1, 4);
  Gate running;
  std::atomic<bool> finished{false};
  ASSERT_TRUE(pool->try_post([&] {
    running.hold();
    finished = true;
  }));
  ASSERT_TRUE(running.wait_started());
  auto waiting = std::make_shared<int>(0);
  const std::weak_ptr<int> waiting_alive = waiting;
  // The task owns the only shared_ptr, so waiting_alive expires once the task object is destroyed.
  ASSERT_TRUE(pool->try_post([held = std::move(waiting)] { ++*held; }));

  // reset runs on another thread because the destructor is expected to block; the 100 ms timeout
  // below is the evidence that it does.
  auto destroyed = std::async(std::launch::async, [&pool] { pool.reset(); });
  EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "destruction waits for the running task";
  running.release();
  ASSERT_EQ(destroyed.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(waiting_alive.expired()) << "the waiting task was let go without running";
}

}  // namespace
}  // namespace tavu::service
