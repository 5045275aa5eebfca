#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavu::service {

// A few worker threads with a bounded queue: work that would wait behind a full queue is
// refused at once instead of piling up. Queued work that has not started when the pool is
// destroyed is dropped; running work is waited for.
class BoundedPool {
 public:
  BoundedPool(unsigned threads, std::size_t queue_limit);
  BoundedPool(const BoundedPool&) = delete;
  BoundedPool& operator=(const BoundedPool&) = delete;
  ~BoundedPool();

  // False when `queue_limit` tasks already wait; the task is then not kept.
  [[nodiscard]] bool try_post(std::function<void()> task);

 private:
  void work();

  std::size_t queue_limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace tavu::service
