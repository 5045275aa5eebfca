/*
 * Declares the router that maps a method and a path pattern to a handler, the result of a lookup,
 * and the path splitter shared with the implementation.
 */
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "http/message.h"

namespace tavu::service {

using PathParams = std::map<std::string, std::string>;
using Handler = std::function<Response(const Request&, const PathParams&)>;

// Method + path pattern ("/v1/keys/{user}/devices") to handler; parameters are decoded.
class Router {
 public:
  void add(std::string method, const std::string& pattern, Handler handler);

  // kNoPath when no route's segments fit, kWrongMethod when only routes of other methods fit,
  // kBadPath when a parameter segment is empty or fails to decode.
  enum class Outcome { kMatched, kNoPath, kWrongMethod, kBadPath };
  struct Match {
    Outcome outcome = Outcome::kNoPath;
    // Points into the router's route vector; it stays valid only while no route is added, since
    // add may reallocate that vector.
    const Handler* handler = nullptr;
    PathParams params;
  };
  [[nodiscard]] Match match(const std::string& method, const std::string& path) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;  // "{name}" marks a parameter
    Handler handler;
  };
  std::vector<Route> routes_;
};

std::vector<std::string> split_path(const std::string& path);

}  // namespace tavu::service
