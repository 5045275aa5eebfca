#pragma once

#include "keychain/key_store.h"

namespace tavu::host::platform {

// KeyStore over the desktop's Secret Service. Each call waits for the store's answer in a
// local event loop, so it must run on a thread with a Qt event dispatcher.
class SecretServiceKeyStore final : public KeyStore {
 public:
  Result<std::optional<std::string>> read(std::string_view service,
                                          std::string_view account) override;
  Status write(std::string_view service, std::string_view account, std::string_view bytes) override;
  Status remove(std::string_view service, std::string_view account) override;
};

}  // namespace tavu::host::platform
