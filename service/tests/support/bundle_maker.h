#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "util/encoding.h"

namespace tavu::service::testing {

// A device's keys made the way the client makes them, to build valid (or deliberately broken)
// bundle uploads.
class BundleMaker {
 public:
  BundleMaker();

  // A full upload with one-time prekeys numbered first_id .. first_id + count - 1.
  [[nodiscard]] nlohmann::json bundle(std::int64_t first_id = 100, int count = 100) const;
  [[nodiscard]] const std::string& identity() const { return identity_; }
  [[nodiscard]] const std::string& signing() const { return signing_public_; }

 private:
  [[nodiscard]] std::string sign(const Bytes& message) const;

  std::string identity_;
  std::string signing_public_;
  Bytes signing_secret_;
  Bytes signed_prekey_;
  Bytes pq_prekey_;
};

}  // namespace tavu::service::testing
