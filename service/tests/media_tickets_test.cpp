/*
 * Checks that a ticket signature made for one id and expiry verifies only for that exact id, that
 * exact decimal expiry text and a time before the expiry. It also checks that the signing key
 * persists in its file, so a new instance over the same path accepts old signatures.
 */
#include "media/media_tickets.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavu::service {
namespace {

TEST(MediaTickets, OpenOnlyTheirOwnObjectBeforeTheyExpire) {
  testing::TempDir folder;
  const MediaTickets tickets(folder.path() / "ticket.key");
  const std::string id = "0b6a3c1e-7f2d-4c55-9a1b-2f3e4d5c6b7a";
  const auto signature = tickets.sign(id, 1000);
  // Valid at 999 for expiry 1000; the "expired" case at exactly 1000 shows the expiry instant
  // itself is already too late.
  EXPECT_TRUE(tickets.valid(id, "1000", signature, 999));

  auto flipped = signature;
  // Swaps the first character for a different letter whatever it was, so the signature always
  // changes.
  flipped[0] = flipped[0] == 'A' ? 'B' : 'A';
  struct Case {
    const char* label;
    std::string id;
    std::string expires;
    std::string signature;
    std::int64_t now;
  };
  // "expiry with junk" shows the expiry text must be the plain number that was signed, not merely
  // start with it.
  const Case cases[] = {
      {"expired", id, "1000", signature, 1000},
      {"other object", "1b6a3c1e-7f2d-4c55-9a1b-2f3e4d5c6b7a", "1000", signature, 0},
      {"later expiry", id, "2000", signature, 0},
      {"expiry with junk", id, "1000x", signature, 0},
      {"flipped signature", id, "1000", flipped, 0},
      {"short signature", id, "1000", signature.substr(0, 20), 0},
      {"not base64", id, "1000", "!!!!", 0},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(tickets.valid(c.id, c.expires, c.signature, c.now)) << c.label;
  }
  // The key outlives a restart; another service's key does not sign for this one.
  EXPECT_TRUE(MediaTickets(folder.path() / "ticket.key").valid(id, "1000", signature, 0));
  EXPECT_FALSE(MediaTickets(folder.path() / "other.key").valid(id, "1000", signature, 0));
}

}  // namespace
}  // namespace tavu::service
