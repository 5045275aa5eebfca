#pragma once

#include <mutex>
#include <string>

namespace tavu::service {

// How phone codes reach people: "sms" is the service's own delivery (text or voice call),
// "firebase" leaves sending to Firebase's phone sign-in, which needs a reCAPTCHA site key.
struct PhoneConfig {
  std::string provider = "sms";
  std::string site_key;
  bool voice_supported = true;
};

// The phone configuration as the service answers it; test hooks may swap it at runtime.
class PhoneSettings {
 public:
  explicit PhoneSettings(PhoneConfig config) : config_(std::move(config)) {}

  [[nodiscard]] PhoneConfig get() const {
    std::lock_guard lock(mutex_);
    return config_;
  }
  void set(PhoneConfig config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
  }

 private:
  mutable std::mutex mutex_;
  PhoneConfig config_;
};

}  // namespace tavu::service
