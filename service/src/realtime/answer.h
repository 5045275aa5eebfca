#pragma once

#include <string>
#include <vector>

namespace tavu::service::realtime {

// What the socket does after one client frame: write these frames, or drop the connection
// (test faults only) without writing anything.
struct Answer {
  std::vector<std::string> frames;
  bool drop = false;
};

}  // namespace tavu::service::realtime
