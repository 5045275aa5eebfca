#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace tavu::host {

// The user's credential store (Secret Service on Linux). Entries are keyed by service and
// account; errors come back as the store's own text.
class KeyStore {
 public:
  virtual ~KeyStore() = default;

  // The stored bytes, std::nullopt when there is no such entry, or the store's error.
  [[nodiscard]] virtual Result<std::optional<std::string>> read(std::string_view service,
                                                                std::string_view account) = 0;
  [[nodiscard]] virtual Status write(std::string_view service, std::string_view account,
                                     std::string_view bytes) = 0;
  // Removing an absent entry succeeds.
  [[nodiscard]] virtual Status remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace tavu::host
