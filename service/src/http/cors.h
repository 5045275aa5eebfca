#pragma once

#include <mutex>
#include <set>
#include <string>

#include "http/message.h"

namespace tavu::service {

// Cross-origin access for the web client's origins and the desktop app's "tavu://app".
class Cors {
 public:
  Cors();
  // The service's own origin is known once it listens (the port may be picked then).
  void allow_own_origin(const std::string& host, unsigned short port);
  [[nodiscard]] bool allowed(const std::string& origin) const;

  // Adds the allow headers to an answer for an allowed origin.
  void decorate(const Request& request, Response& response) const;
  // Answer to an OPTIONS preflight.
  [[nodiscard]] Response preflight(const Request& request) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> origins_;
};

}  // namespace tavu::service
