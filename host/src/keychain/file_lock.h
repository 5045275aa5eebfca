#pragma once

#include <filesystem>

#include "keychain/process_lock.h"

namespace tavu::host {

// A ProcessLock on a lock file (flock). Each instance opens its own descriptor, so two
// instances exclude each other even inside one process.
class FileLock final : public ProcessLock {
 public:
  explicit FileLock(std::filesystem::path path) : path_(std::move(path)) {}
  ~FileLock() override { unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  [[nodiscard]] Status lock() override;
  void unlock() override;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace tavu::host
