#include "keychain/os_random.h"

#include <gtest/gtest.h>

namespace tavu::host {
namespace {

TEST(OsRandom, DrawsTheRequestedNumberOfFreshBytes) {
  const auto first = os_random_bytes(32);
  const auto second = os_random_bytes(32);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value().size(), 32u);
  EXPECT_NE(first.value(), second.value());
  EXPECT_NE(first.value(), std::string(32, '\0'));
}

}  // namespace
}  // namespace tavu::host
