#pragma once

#include "result.h"

namespace tavu::host {

// A lock shared by every process of the user, so that two starts at once cannot both
// create the installation secret.
class ProcessLock {
 public:
  virtual ~ProcessLock() = default;
  [[nodiscard]] virtual Status lock() = 0;  // blocks until held
  virtual void unlock() = 0;
};

// Holds a ProcessLock for one scope.
class [[nodiscard]] ProcessLockGuard final {
 public:
  explicit ProcessLockGuard(ProcessLock& lock) : lock_(lock), status_(lock.lock()) {}
  ~ProcessLockGuard() {
    if (status_.ok()) lock_.unlock();
  }
  ProcessLockGuard(const ProcessLockGuard&) = delete;
  ProcessLockGuard& operator=(const ProcessLockGuard&) = delete;

  [[nodiscard]] const Status& status() const { return status_; }

 private:
  ProcessLock& lock_;
  Status status_;
};

}  // namespace tavu::host
