#include "app/descriptors.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavu::service {
namespace {

TEST(Descriptors, ConnectionsLeaveTheServiceItsOwnDescriptors) {
  struct Case {
    std::uint64_t descriptors;
    std::size_t wanted;
    std::size_t allowed;
  };
  const std::vector<Case> cases = {
      {1'048'576, 8192, 8192},  // plenty: the configured cap stands
      {1024, 8192, 960},        // a common default limit: 64 kept back
      {8256, 8192, 8192},       // exactly enough
      {100, 8192, 50},          // a tiny limit: half, so the service itself still fits
      {std::numeric_limits<std::uint64_t>::max(), 8192, 8192},  // unlimited or unknown
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connections_within(c.descriptors, c.wanted), c.allowed) << c.descriptors;
  }
}

}  // namespace
}  // namespace tavu::service
