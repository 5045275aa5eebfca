// Contact codes: live for 90 seconds, voided by rotation, never one's own.
#include "social/contact_codes.h"

#include <gtest/gtest.h>

#include "support/service_fixture.h"

namespace tavu::service {
namespace {

class ContactCodesTest : public testing::ServiceFixture {
 protected:
  // Two separate accounts are needed because owner() refuses a lookup in which the caller is the
  // code's own owner.
  ContactCodesTest() : owner(sign_up("owner")), scanner(sign_up("scanner")) {}

  // The status `owner()` answers for the scanner (200 with the owner's id).
  int status_of(const std::string& token, const std::string& caller) {
    // A failed lookup yields its status directly. A success must name the owner; if it does not,
    // the EXPECT fails but 200 is still returned.
    auto found = codes.owner(token, caller);
    if (!found) return found.failure().status;
    EXPECT_EQ(*found, owner.user.id);
    return 200;
  }

  SignIn owner, scanner;
  ContactCodes codes{*database, clock};
};

TEST_F(ContactCodesTest, ACodeLivesNinetySecondsOnTheTestClock) {
  const auto code = codes.issue(owner.user.id);
  EXPECT_EQ(code.expires_in, 90);
  struct Case {
    std::int64_t advance;  // seconds, added up
    int status;
  };
  // The advances add up. At 0 and 89 seconds the code answers 200; one more second reaches 90, its
  // lifetime, and it answers 410, as it still does an hour later.
  for (const auto& c : {Case{0, 200}, Case{89, 200}, Case{1, 410}, Case{3600, 410}}) {
    SCOPED_TRACE(c.advance);
    clock.advance(c.advance);
    EXPECT_EQ(status_of(code.token, scanner.user.id), c.status);
  }
}

TEST_F(ContactCodesTest, RotationVoidsEveryEarlierCodeAndOwnCodesAreRefused) {
  const auto first = codes.issue(owner.user.id);
  const auto second = codes.issue(owner.user.id);
  EXPECT_NE(first.token, second.token);
  // Issuing a second code leaves the first one live; only rotate voids the earlier codes.
  EXPECT_EQ(status_of(first.token, scanner.user.id), 200) << "issuing keeps the live codes";
  const auto rotated = codes.rotate(owner.user.id);
  for (const auto& token : {first.token, second.token}) {
    EXPECT_EQ(status_of(token, scanner.user.id), 410);
  }
  EXPECT_EQ(status_of(rotated.token, scanner.user.id), 200);
  // The owner scanning their own rotated code gets 400, while an unknown token gets 410, the same
  // as an expired one.
  EXPECT_EQ(status_of(rotated.token, owner.user.id), 400);
  EXPECT_EQ(status_of("not-a-code", scanner.user.id), 410);
  // add_link puts the username, the user id and the token into the link in that order.
  EXPECT_EQ(add_link("owner", owner.user.id, rotated.token),
            "tavu://add?u=owner&id=" + owner.user.id + "&t=" + rotated.token);
}

TEST_F(ContactCodesTest, OnlyHashesAreStored) {
  const auto code = codes.issue(owner.user.id);
  Transaction tx(*database);
  auto rows = tx.prepare("SELECT token_hash FROM contact_codes");
  ASSERT_TRUE(rows.step());
  // The stored column holds a hash of the token, so the token must not appear in it, not even as a
  // substring.
  EXPECT_NE(rows.text(0), code.token);
  EXPECT_EQ(rows.text(0).find(code.token), std::string::npos);
}

}  // namespace
}  // namespace tavu::service
