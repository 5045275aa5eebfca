/*
 * These tests check the key transparency log: an append-only tree of device key entries with a
 * signed head. The record helper appends through a transaction, as a key upload does, and reports
 * whether anything changed. Proofs from inclusion and consistency are checked with the standalone
 * verifiers in proof_check, against heads whose signatures are checked with the log's public key.
 * The last tests reopen the database and expect the same key, leaves and head, or expect startup
 * to throw when the key file or stored leaves do not match.
 */
#include "kt/key_log.h"

#include <gtest/gtest.h>

#include "kt/proof_check.h"
#include "support/service_fixture.h"

namespace tavu::service {
namespace {

using testing::ServiceFixture;

class KeyLogTest : public ServiceFixture {
 protected:
  // Records keys for a device through a transaction, as a key upload does.
  bool record(const std::string& user, const std::string& device, const std::string& identity,
              const std::string& signing = "sig") {
    Transaction tx(*database);
    // Returns true only when an entry was appended; keys identical to the device's latest entry
    // add nothing.
    return log->record_and_commit(tx, LogEntry{user, device, identity, signing});
  }
};

TEST_F(KeyLogTest, StartsEmptyWithASignedHead) {
  const auto head = log->head();
  EXPECT_EQ(head.size, 0u);
  EXPECT_EQ(head.root, empty_root());
  EXPECT_TRUE(verify_head(log->public_key(), head));
}

TEST_F(KeyLogTest, AppendsOnlyChangedKeysAndSignsEachHead) {
  EXPECT_TRUE(record("u1", "d1", "id-a"));
  EXPECT_FALSE(record("u1", "d1", "id-a"));  // the same keys again add nothing
  EXPECT_TRUE(record("u1", "d1", "id-b"));
  EXPECT_TRUE(record("u1", "d1", "id-a"));  // back to earlier keys is a change too
  EXPECT_TRUE(record("u2", "d2", "id-c"));
  const auto head = log->head();
  EXPECT_EQ(head.size, 4u);
  EXPECT_TRUE(verify_head(log->public_key(), head));

  // Changing only the timestamp breaks the head signature, so the time is part of what is signed.
  auto tampered = head;
  tampered.time += 1;
  EXPECT_FALSE(verify_head(log->public_key(), tampered));
}

TEST_F(KeyLogTest, InclusionProofIsForTheDevicesNewestEntryAndMatchesItsHead) {
  record("u1", "d1", "old");
  record("u2", "d2", "other");
  record("u1", "d1", "new");
  const auto answer = log->inclusion("u1", "d1");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->entry.identity, "new");
  // Index is zero-based: the third record made is leaf 2, and the newer "new" entry wins over
  // "old".
  EXPECT_EQ(answer->entry.index, 2u);
  EXPECT_TRUE(verify_head(log->public_key(), answer->head));
  EXPECT_TRUE(verify_inclusion(leaf_hash(leaf_input(answer->entry)), answer->entry.index,
                               answer->head.size, answer->proof, answer->head.root));

  // Pairs a user with a device that belongs to someone else, which answers 404 like an unknown
  // pair.
  EXPECT_EQ(log->inclusion("u1", "d2").failure().status, 404);  // device of another user
  EXPECT_EQ(log->inclusion("u9", "d9").failure().status, 404);
}

TEST_F(KeyLogTest, ConsistencyFromEveryEarlierHead) {
  std::vector<TreeHead> heads;
  // Nine records with distinct devices give heads of sizes 1..9, and each one is checked for
  // consistency with the final size-9 head, including itself.
  for (int i = 0; i < 9; ++i) {
    record("u", "d" + std::to_string(i), "k");
    heads.push_back(log->head());
  }
  for (const auto& old : heads) {
    const auto answer = log->consistency(old.size);
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(verify_head(log->public_key(), answer->head));
    EXPECT_TRUE(
        verify_consistency(old.size, answer->head.size, old.root, answer->head.root, answer->proof))
        << old.size;
  }
  // Size 0 and sizes beyond the current 9 leaves are refused with invalid_size.
  EXPECT_EQ(log->consistency(0).failure().code, "invalid_size");
  EXPECT_EQ(log->consistency(10).failure().code, "invalid_size");
}

TEST_F(KeyLogTest, RestartKeepsTheKeyTheLeavesAndTheSameHead) {
  record("u1", "d1", "a");
  record("u2", "d2", "b");
  const auto key = log->public_key();
  const auto head = log->head();
  // The reopened head keeps its time and signature, so the stored head is loaded rather than
  // signed again.
  reopen();
  EXPECT_EQ(log->public_key(), key);
  const auto reloaded = log->head();
  EXPECT_EQ(reloaded.size, head.size);
  EXPECT_EQ(reloaded.root, head.root);
  EXPECT_EQ(reloaded.time, head.time);
  EXPECT_EQ(reloaded.sig, head.sig);
  EXPECT_TRUE(record("u3", "d3", "c"));
  EXPECT_TRUE(verify_consistency(2, 3, head.root, log->head().root, log->consistency(2)->proof));
}

TEST_F(KeyLogTest, RefusesToStartWithoutItsKeyOrWithAnotherKey) {
  record("u1", "d1", "a");
  // Releases the log and key directory before the key file is moved away.
  log.reset();
  keys.reset();
  const auto key_file = dir.path() / "kt-log.key";
  std::filesystem::rename(key_file, dir.path() / "kept.key");
  // The second argument allows creating a new key only when no signed head exists; here one exists
  // and the file is gone, so loading throws.
  EXPECT_THROW(LogKey::load(key_file, !KeyLog::has_signed_head(*database)), std::runtime_error);

  // A stranger's key file is not accepted either: the log would change identity.
  auto stranger = LogKey::load(dir.path() / "stranger.key", true);
  // A new key created for a database that already has a signed head makes the KeyLog constructor
  // throw.
  EXPECT_THROW(KeyLog(*database, std::move(stranger), clock), std::runtime_error);

  std::filesystem::rename(dir.path() / "kept.key", key_file);
  EXPECT_NO_THROW(reopen());
}

TEST_F(KeyLogTest, RefusesToStartWhenStoredLeavesDoNotMatchTheHead) {
  record("u1", "d1", "a");
  record("u2", "d2", "b");
  {
    Transaction tx(*database);
    // Forges the first stored leaf directly in the table, so its hash no longer matches the stored
    // head's root.
    tx.prepare("UPDATE kt_leaves SET identity = 'forged' WHERE idx = 0").run();
    tx.commit();
  }
  EXPECT_THROW(reopen(), std::runtime_error);
}

}  // namespace
}  // namespace tavu::service
