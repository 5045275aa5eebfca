/*
 * Holds an exclusive flock on a lock file, and closing the descriptor releases it. lock() returns
 * at once while a descriptor is already held.
 */
#include "keychain/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavu::host {
namespace {

Error lock_error(const std::filesystem::path& path) {
  return Error{"Kilit dosyası kullanılamadı (" + path.string() + "): " + std::strerror(errno)};
}

}  // namespace

Status FileLock::lock() {
  if (fd_ >= 0) return ok_status();
  // The file is created owner-only if missing, and the descriptor is not inherited by child
  // processes.
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return lock_error(path_);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // The error text is built before close() so that strerror reports the flock failure and not a
    // later errno.
    const Error error = lock_error(path_);
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return ok_status();
}

void FileLock::unlock() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the descriptor releases the flock
  fd_ = -1;
}

}  // namespace tavu::host
