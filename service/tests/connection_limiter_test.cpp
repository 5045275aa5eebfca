/*
 * Tests that ConnectionLimiter::admit hands out a Slot only while both the per-address and the
 * total limits have room, and returns null otherwise. They also check that destroying a Slot gives
 * its place back to both counts.
 */
#include "http/connection_limiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavu::service {
namespace {

using Slots = std::vector<std::unique_ptr<ConnectionLimiter::Slot>>;

TEST(ConnectionLimiter, CapsEachAddressAndTheTotal) {
  ConnectionLimiter limiter({.total = 5, .per_address = 2});
  Slots held;
  for (const char* address : {"10.0.0.1", "10.0.0.1"}) held.push_back(limiter.admit(address));
  EXPECT_EQ(limiter.admit("10.0.0.1"), nullptr) << "a third from one address";

  for (const char* address : {"10.0.0.2", "10.0.0.2", "10.0.0.3"}) {
    held.push_back(limiter.admit(address));
  }
  for (const auto& slot : held) EXPECT_NE(slot, nullptr);
  // Five slots are now held (two, two and one), so the total cap of 5 refuses even an address that
  // holds none.
  EXPECT_EQ(limiter.admit("10.0.0.4"), nullptr) << "a sixth in total, from a new address";
}

TEST(ConnectionLimiter, ASlotReleasedFreesItsAddressAndTheTotal) {
  ConnectionLimiter limiter({.total = 2, .per_address = 1});
  auto first = limiter.admit("10.0.0.1");
  auto second = limiter.admit("10.0.0.2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(limiter.admit("10.0.0.1"), nullptr);
  EXPECT_EQ(limiter.admit("10.0.0.3"), nullptr);

  first.reset();
  EXPECT_NE(limiter.admit("10.0.0.1"), nullptr) << "the address is free again";
  // The slot just admitted was released at once, so the total has room for another address.
  EXPECT_NE(limiter.admit("10.0.0.3"), nullptr);
}

}  // namespace
}  // namespace tavu::service
