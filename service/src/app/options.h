#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace tavu::service {

struct Options {
  std::string host = "127.0.0.1";
  unsigned short port = 8787;
  std::filesystem::path data_dir = "tavu-service-data";
  std::optional<std::filesystem::path> web_dir;
  bool test_hooks = false;
};

// --listen ADDR:PORT, --data DIR, --web DIR, --test-hooks.
Result<Options> parse_options(const std::vector<std::string>& arguments);
[[nodiscard]] bool is_loopback(const std::string& host);

}  // namespace tavu::service
