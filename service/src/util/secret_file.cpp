/*
 * Loads a fixed-size secret from a file or creates it: the read path insists on exactly size
 * bytes, and the create path writes fresh random bytes with O_EXCL, syncs them and removes the
 * file if anything fails.
 */
#include "util/secret_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace tavu::service {
namespace {

// Reads up to `size` bytes (one more proves the file too long); -1 when reading fails.
ssize_t read_some(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    const auto got = ::read(fd, data + total, size - total);
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const auto written = ::write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

Bytes load_or_make_secret(const std::filesystem::path& file, std::size_t size) {
  // One spare byte lets a too-long file show itself: a file of size + 1 bytes or more fills the
  // buffer and fails the length check.
  Bytes secret(size + 1);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const auto got = read_some(fd, secret.data(), secret.size());
    ::close(fd);
    if (got != static_cast<ssize_t>(size)) {
      throw std::runtime_error("the secret file " + file.string() + " is damaged");
    }
    secret.resize(size);
    return secret;
  }
  secret = random_bytes(size);
  // Any open failure above leads here, not only a missing file; if the file exists but could not
  // be read, O_EXCL makes this open fail and the call throws.
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) throw std::runtime_error("cannot create the secret file " + file.string());
  const bool stored = write_all(out, secret.data(), secret.size()) && ::fsync(out) == 0;
  ::close(out);
  if (!stored) {
    // A half-written file would read as damaged at every later start.
    ::unlink(file.c_str());
    throw std::runtime_error("cannot store the secret file " + file.string());
  }
  return secret;
}

}  // namespace tavu::service
