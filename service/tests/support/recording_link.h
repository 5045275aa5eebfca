#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "realtime/connections.h"

namespace tavu::service::testing {

// A socket's transport side that keeps what it was given.
class RecordingLink final : public realtime::Link {
 public:
  void send(std::string frame) override { frames.push_back(std::move(frame)); }
  void close(std::uint16_t code, std::string reason) override {
    closes.emplace_back(code, std::move(reason));
  }

  std::vector<std::string> frames;
  std::vector<std::pair<std::uint16_t, std::string>> closes;
};

}  // namespace tavu::service::testing
