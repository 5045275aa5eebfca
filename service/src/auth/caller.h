#pragma once

#include <string>

namespace tavu::service {

// Who an access token belongs to.
struct Caller {
  std::string user_id;
  std::string device_id;
};

}  // namespace tavu::service
