#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "keychain/key_store.h"

namespace tavu::host::testing {

// An in-memory KeyStore that can be told to fail, and to be slow to answer, like a real
// store reached over D-Bus.
class FakeKeyStore final : public KeyStore {
 public:
  using Key = std::pair<std::string, std::string>;

  Result<std::optional<std::string>> read(std::string_view service,
                                          std::string_view account) override {
    const auto answer = [&]() -> Result<std::optional<std::string>> {
      const std::lock_guard lock(mutex_);
      if (read_error) return Error{*read_error};
      const auto it = entries_.find(key(service, account));
      if (it == entries_.end()) return std::optional<std::string>{};
      return std::optional<std::string>{it->second};
    }();
    // The answer reflects the store as it was when asked, however late it arrives.
    std::this_thread::sleep_for(read_delay);
    return answer;
  }

  Status write(std::string_view service, std::string_view account,
               std::string_view bytes) override {
    const std::lock_guard lock(mutex_);
    if (write_error) return Error{*write_error};
    ++writes_;
    entries_[key(service, account)] = std::string(bytes);
    return ok_status();
  }

  Status remove(std::string_view service, std::string_view account) override {
    const std::lock_guard lock(mutex_);
    if (write_error) return Error{*write_error};
    entries_.erase(key(service, account));
    return ok_status();
  }

  void put(std::string_view service, std::string_view account, std::string bytes) {
    const std::lock_guard lock(mutex_);
    entries_[key(service, account)] = std::move(bytes);
  }
  std::optional<std::string> get(std::string_view service, std::string_view account) const {
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(key(service, account));
    return it == entries_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  int writes() const {
    const std::lock_guard lock(mutex_);
    return writes_;
  }

  std::optional<std::string> read_error;
  std::optional<std::string> write_error;  // also fails remove
  std::chrono::milliseconds read_delay{0};

 private:
  static Key key(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
  }

  mutable std::mutex mutex_;
  std::map<Key, std::string> entries_;
  int writes_ = 0;
};

}  // namespace tavu::host::testing
