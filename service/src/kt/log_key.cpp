/*
 * Holds the log's Ed25519 key pair and signs tree heads with it. load reads the 64-byte secret key
 * from a file, or creates the file when allowed, and derives the public half from that secret. The
 * secret is wiped with sodium_memzero both when a key is destroyed and when it is moved from.
 */
#include "kt/log_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <stdexcept>

namespace tavu::service {
namespace {

void write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const auto written = ::write(fd, data, size);
    // A zero or negative return ends the loop with an error instead of retrying.
    if (written <= 0) throw std::runtime_error("cannot write the log key");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

LogKey::LogKey(LogKey&& other) noexcept
    : secret_key_(other.secret_key_), public_key_(other.public_key_) {
  // Zeroes the source, so the secret is held only by the new object.
  sodium_memzero(other.secret_key_.data(), other.secret_key_.size());
}

LogKey::~LogKey() { sodium_memzero(secret_key_.data(), secret_key_.size()); }

LogKey LogKey::from_seed(std::span<const std::uint8_t, 32> seed) {
  LogKey key;
  // The same seed always gives the same key pair.
  crypto_sign_seed_keypair(key.public_key_.data(), key.secret_key_.data(), seed.data());
  return key;
}

LogKey LogKey::load(const std::filesystem::path& file, bool may_create) {
  LogKey key;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const auto read = ::read(fd, key.secret_key_.data(), key.secret_key_.size());
    ::close(fd);
    if (read != static_cast<ssize_t>(key.secret_key_.size())) {
      throw std::runtime_error("the log key file " + file.string() + " is damaged");
    }
    // The public half is derived from the stored secret, not kept in the file.
    crypto_sign_ed25519_sk_to_pk(key.public_key_.data(), key.secret_key_.data());
    return key;
  }
  if (!may_create) {
    throw std::runtime_error("the log key file " + file.string() +
                             " is missing but the log has signed heads; restore it");
  }
  crypto_sign_keypair(key.public_key_.data(), key.secret_key_.data());
  // O_EXCL never overwrites an existing file, and mode 0600 gives read and write access to the
  // owner only.
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) throw std::runtime_error("cannot create the log key file " + file.string());
  write_all(out, key.secret_key_.data(), key.secret_key_.size());
  // fsync runs before returning, so the key is on disk before any head signed with it is stored.
  const bool synced = ::fsync(out) == 0;
  ::close(out);
  if (!synced) throw std::runtime_error("cannot store the log key file " + file.string());
  return key;
}

Signature LogKey::sign(std::span<const std::uint8_t> message) const {
  Signature sig;
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secret_key_.data());
  return sig;
}

}  // namespace tavu::service
