#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavu::service {

// A failure the test hooks ask for on a route: an error status, a delay, or a dropped
// connection, for the next `count` matching requests.
struct Fault {
  std::string method;  // empty: any method
  std::string path;    // exact path, or a prefix when it ends in '*'
  int status = 0;      // 0: answer normally
  std::chrono::milliseconds delay{0};
  bool drop = false;
  int count = 1;
};

class FaultInjector {
 public:
  void add(Fault fault);
  void clear();
  // Uses up one occurrence of the first fault that matches.
  std::optional<Fault> take(const std::string& method, const std::string& path);

 private:
  std::mutex mutex_;
  std::vector<Fault> faults_;
};

}  // namespace tavu::service
