/*
 * These tests check the prekey directory on top of the service fixture's accounts, key store and
 * key log. upload parses a bundle made by BundleMaker for a range of one-time prekey ids and
 * returns how many prekeys remain in stock. A fetch hands out at most one one-time prekey and
 * removes it from stock, even when many threads fetch at once. Uploads log a device's identity and
 * signing keys only when they change. A new identity resets the stock, and signing out removes the
 * device from listings.
 */
#include "keys/key_directory.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "support/bundle_maker.h"
#include "support/service_fixture.h"

namespace tavu::service {
namespace {

using testing::BundleMaker;
using testing::ServiceFixture;

class KeyDirectoryTest : public ServiceFixture {
 protected:
  // Dereferences the authentication result directly, because a fresh sign-up's access token is
  // expected to authenticate.
  Caller device_of(const SignIn& session) { return *accounts->authenticate(session.access_token); }

  // Records a test failure instead of aborting when parsing or storing fails, and returns the
  // stock count the upload reports.
  std::int64_t upload(const Caller& caller, const BundleMaker& maker, std::int64_t first_id,
                      int count) {
    const auto bundle = parse_bundle(maker.bundle(first_id, count));
    EXPECT_TRUE(bundle.ok());
    const auto remaining = keys->upload(caller, *bundle);
    EXPECT_TRUE(remaining.ok());
    return *remaining;
  }
};

TEST_F(KeyDirectoryTest, UploadStocksPrekeysAndLogsTheKeysOnce) {
  const auto alice = device_of(sign_up("alice"));
  const BundleMaker maker;
  // Ids 100..199 stock 100, sending them again adds none, and ids 200..259 add 60, which makes
  // 160.
  EXPECT_EQ(upload(alice, maker, 100, 100), 100);
  EXPECT_EQ(upload(alice, maker, 100, 100), 100);  // the same ids are not counted twice
  EXPECT_EQ(upload(alice, maker, 200, 60), 160);
  EXPECT_EQ(keys->remaining(alice), 160);
  // Three uploads with the same maker keep one identity, so the log gains a single entry.
  EXPECT_EQ(log->head().size, 1u);

  const auto entries = log->entries_of(alice.user_id);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].identity, maker.identity());
  EXPECT_EQ(entries[0].signing, maker.signing());
}

TEST_F(KeyDirectoryTest, FetchedBundlesCarryOnePrekeyEachAndNeverTheSameIdTwice) {
  const auto alice = device_of(sign_up("alice"));
  const BundleMaker maker;
  upload(alice, maker, 100, 3);
  std::set<std::int64_t> seen;
  // Three fetches use up the three stocked ids, and the set insert fails if any id comes back
  // twice.
  for (int i = 0; i < 3; ++i) {
    const auto bundle = keys->fetch_latest(alice.user_id);
    ASSERT_TRUE(bundle.ok());
    EXPECT_EQ(bundle->device_id, alice.device_id);
    EXPECT_EQ(bundle->caps, (std::vector<std::string>{"tsv2", "pq1", "dr2"}));
    ASSERT_TRUE(bundle->pq_prekey.has_value());
    ASSERT_TRUE(bundle->one_time_prekey.has_value());
    EXPECT_TRUE(seen.insert(bundle->one_time_prekey->key_id).second);
  }
  EXPECT_EQ(keys->remaining(alice), 0);
  // Out of stock: the bundle still comes, without a one-time prekey.
  EXPECT_FALSE(keys->fetch_latest(alice.user_id)->one_time_prekey.has_value());

  // The client re-uploads the ids it still holds: handed-out ones are not stocked again.
  EXPECT_EQ(upload(alice, maker, 100, 5), 2);
  const auto next = keys->fetch_latest(alice.user_id);
  EXPECT_EQ(next->one_time_prekey->key_id, 103);
}

TEST_F(KeyDirectoryTest, ConcurrentFetchesNeverHandOutAnIdTwice) {
  const auto alice = device_of(sign_up("alice"));
  upload(alice, BundleMaker(), 100, 150);
  std::mutex mutex;
  std::vector<std::int64_t> handed;
  int without = 0;
  {
    std::vector<std::jthread> fetchers;
    // Alice has one device, so each fetch_all yields one bundle: 8 threads × 25 fetches = 200
    // bundles against 150 prekeys.
    for (int t = 0; t < 8; ++t) {
      fetchers.emplace_back([&] {
        for (int i = 0; i < 25; ++i) {
          const auto bundles = keys->fetch_all(alice.user_id);
          std::lock_guard lock(mutex);
          for (const auto& bundle : bundles) {
            if (bundle.one_time_prekey) {
              handed.push_back(bundle.one_time_prekey->key_id);
            } else {
              ++without;
            }
          }
        }
      });
    }
  }
  // 200 fetches for 150 keys: every key handed out exactly once, 50 fetches without.
  const std::set<std::int64_t> distinct(handed.begin(), handed.end());
  EXPECT_EQ(handed.size(), 150u);
  EXPECT_EQ(distinct.size(), 150u);
  EXPECT_EQ(without, 50);
  EXPECT_EQ(keys->remaining(alice), 0);
}

TEST_F(KeyDirectoryTest, ListsSignedInDevicesAndResetsStockOnANewIdentity) {
  const auto laptop_session = sign_up("bob");
  const auto laptop = device_of(laptop_session);
  const auto phone_session =
      accounts->login("bob", "correct horse", DeviceInfo{"android", "Android Tavu", {}});
  const auto phone = device_of(*phone_session);
  // Both devices stock ids 100..109 under their own identities, and the user's listing returns one
  // bundle per device.
  upload(laptop, BundleMaker(), 100, 10);
  upload(phone, BundleMaker(), 100, 10);
  EXPECT_EQ(keys->fetch_all(laptop.user_id).size(), 2u);

  // A reset identity starts its ids at 100 again; the old identity's keys are dropped.
  const BundleMaker fresh;
  // The fresh identity's four keys replace the phone's old ten. The log then holds three entries:
  // the laptop's identity, the phone's first identity and the phone's new one.
  EXPECT_EQ(upload(phone, fresh, 100, 4), 4);
  EXPECT_EQ(log->head().size, 3u);

  // After the laptop signs out, only the phone with its new identity is listed; an unknown user
  // answers 404.
  accounts->logout(laptop_session.refresh_token);
  const auto devices = keys->fetch_all(laptop.user_id);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].device_id, phone.device_id);
  EXPECT_EQ(devices[0].identity_pubkey, fresh.identity());
  EXPECT_EQ(keys->fetch_latest("nobody").failure().status, 404);
}

TEST_F(KeyDirectoryTest, RefusesStockBeyondTheLimit) {
  const auto alice = device_of(sign_up("alice"));
  const BundleMaker maker;
  // Fills the stock in batches of 200 ids until it reaches kMaxStock; one more key is then refused
  // and the count stays at the limit.
  for (std::int64_t first = 0; first < KeyDirectory::kMaxStock; first += 200) {
    upload(alice, maker, first, 200);
  }
  const auto over = keys->upload(alice, *parse_bundle(maker.bundle(5000, 1)));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.failure().code, "too_many_prekeys");
  EXPECT_EQ(keys->remaining(alice), KeyDirectory::kMaxStock);
}

}  // namespace
}  // namespace tavu::service
