#include "keychain/vault_secret.h"

#include "encoding/base64.h"
#include "identity.h"

namespace tavu::host {
namespace {

constexpr std::string_view kDamagedRecord = "anahtarlık kaydı bozuk";

// The answer for a stored record, or std::nullopt when there is none yet.
Result<std::optional<std::string>> read_secret(KeyStore& store) {
  auto stored = store.read(identity::kIdentifier, kVaultSecretAccount);
  if (!stored.ok()) return Error{stored.error()};
  if (!stored.value()) return std::optional<std::string>{};
  if (stored.value()->size() != kVaultSecretSize) return Error{std::string(kDamagedRecord)};
  return std::optional<std::string>{base64_encode(*stored.value())};
}

}  // namespace

Result<std::string> vault_secret(KeyStore& store, ProcessLock& lock, const RandomSource& random) {
  auto existing = read_secret(store);
  if (!existing.ok()) return Error{existing.error()};
  if (existing.value()) return *existing.value();

  const ProcessLockGuard guard(lock);
  if (!guard.status().ok()) return Error{guard.status().error()};
  // Another process may have created it while this one waited for the lock.
  existing = read_secret(store);
  if (!existing.ok()) return Error{existing.error()};
  if (existing.value()) return *existing.value();

  auto secret = random(kVaultSecretSize);
  if (!secret.ok()) return Error{secret.error()};
  const Status written = store.write(identity::kIdentifier, kVaultSecretAccount, secret.value());
  if (!written.ok()) return Error{written.error()};
  return base64_encode(secret.value());
}

}  // namespace tavu::host
