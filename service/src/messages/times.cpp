#include "messages/times.h"

#include <chrono>
#include <cstdio>

namespace tavu::service {

std::int64_t now_millis(const Clock& clock) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() +
         clock.offset_seconds() * 1000;
}

std::string iso8601_millis(std::int64_t unix_millis) {
  const auto seconds = unix_millis / 1000;
  const auto millis = unix_millis % 1000;
  auto text = iso8601(seconds);  // ends in "Z"
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03lldZ", static_cast<long long>(millis));
  text.pop_back();
  return text + fraction;
}

}  // namespace tavu::service
