#pragma once

#include <string>
#include <string_view>

#include "keychain/key_store.h"
#include "keychain/os_random.h"
#include "keychain/process_lock.h"
#include "result.h"

namespace tavu::host {

inline constexpr std::string_view kVaultSecretAccount = "vault-wrap-v1";
inline constexpr std::string_view kVaultSecretLockFile = "vault-secret.lock";
inline constexpr std::size_t kVaultSecretSize = 32;

// The installation secret in standard base64 (44 characters), created on first use.
// Creation happens under `lock` after a second read, so concurrent first calls of several
// processes end with one secret.
[[nodiscard]] Result<std::string> vault_secret(KeyStore& store, ProcessLock& lock,
                                               const RandomSource& random);

}  // namespace tavu::host
