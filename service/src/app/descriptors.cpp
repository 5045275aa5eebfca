/*
 * Fits the connection caps to the open-file limit: raise_descriptor_limit lifts the soft limit to
 * the hard one and reports what then holds, and connections_within trims a wanted cap so
 * descriptors stay free for the service's own files.
 */
#include "app/descriptors.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace tavu::service {
namespace {

constexpr std::uint64_t kOwnDescriptors = 64;

}  // namespace

std::uint64_t raise_descriptor_limit() {
  rlimit limit{};
  // Unknown: the connection caps stand as configured.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::numeric_limits<std::uint64_t>::max();
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised{limit.rlim_max, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

std::size_t connections_within(std::uint64_t descriptors, std::size_t wanted) {
  // Above 128 descriptors a fixed 64 is kept back, below that half: 1000 descriptors leave 936,
  // 100 leave 50.
  const auto room =
      descriptors > 2 * kOwnDescriptors ? descriptors - kOwnDescriptors : descriptors / 2;
  return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, room));
}

}  // namespace tavu::service
