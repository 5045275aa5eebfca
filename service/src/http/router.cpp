/*
 * Splits paths into segments and matches a method and path against the routes in the order they
 * were added. A literal segment must equal the path segment, a "{name}" segment captures the
 * percent-decoded path segment, and the segment counts must match.
 */
#include "http/router.h"

namespace tavu::service {

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> segments;
  // Only one leading slash is skipped and every other slash separates, so "/a/b/" gives "a", "b",
  // "" and both "" and "/" give a single empty segment.
  std::size_t start = path.empty() || path[0] != '/' ? 0 : 1;
  while (start <= path.size()) {
    const auto end = path.find('/', start);
    segments.push_back(path.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return segments;
}

void Router::add(std::string method, const std::string& pattern, Handler handler) {
  routes_.push_back({std::move(method), split_path(pattern), std::move(handler)});
}

Router::Match Router::match(const std::string& method, const std::string& path) const {
  const auto segments = split_path(path);
  Match result;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    PathParams params;
    bool fits = true;
    for (std::size_t i = 0; i < segments.size() && fits; ++i) {
      const auto& part = route.segments[i];
      if (part.size() > 2 && part.front() == '{' && part.back() == '}') {
        std::string value;
        // An empty or undecodable parameter ends the whole search with kBadPath at once, even if a
        // later route would have fitted.
        if (segments[i].empty() || !percent_decode(segments[i], value, false)) {
          return {Outcome::kBadPath, nullptr, {}};
        }
        params[part.substr(1, part.size() - 2)] = std::move(value);
      } else {
        fits = part == segments[i];
      }
    }
    if (!fits) continue;
    // A path that fits under another method records kWrongMethod but keeps looking, so a later
    // route with the right method still wins.
    if (route.method != method) {
      result.outcome = Outcome::kWrongMethod;
      continue;
    }
    return {Outcome::kMatched, &route.handler, std::move(params)};
  }
  return result;
}

}  // namespace tavu::service
