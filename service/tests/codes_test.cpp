/*
 * Tests that one-time codes are stored as a keyed MAC rather than a bare hash, and that the key
 * comes from a file made with owner-only permissions and read back on a later load. They also
 * check that loading refuses a damaged file or a path in a missing folder. Each fixture helper
 * opens its own Transaction and commits it, so every store or consume is visible to the next call
 * in the test.
 */
#include "auth/codes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/service_fixture.h"
#include "util/sha256.h"

namespace tavu::service {
namespace {

using testing::ServiceFixture;

class CodesTest : public ServiceFixture {
 protected:
  void store(const OneTimeCodes& with, const std::string& address, const std::string& code) {
    Transaction tx(*database);
    // The code always goes in under purpose "email" and expires 60 seconds after the fixture
    // clock's now, so tests that consume it straight away stay inside its lifetime.
    with.store(tx, "email", address, code, clock.now_seconds() + 60);
    tx.commit();
  }

  CodeCheck consume(const OneTimeCodes& with, const std::string& purpose,
                    const std::string& address, const std::string& code) {
    Transaction tx(*database);
    // consume gets the current clock time to compare with the stored expiry; committing keeps the
    // removal of an accepted code, which is why a second consume of the same code reports
    // kMissing.
    const auto check = with.consume(tx, purpose, address, code, clock.now_seconds());
    tx.commit();
    return check;
  }

  std::string stored_mac(const std::string& address) {
    Transaction tx(*database);
    auto row = tx.prepare("SELECT code_hash FROM codes WHERE address = ?1");
    row.bind(1, address);
    EXPECT_TRUE(row.step());
    return row.text(0);
  }
};

TEST_F(CodesTest, KeyFileIsMadeOwnerOnlyOnceAndKeptAcrossStarts) {
  // The test creates nothing at this path, so the check below passes only if the fixture's `codes`
  // has already written the key file into the temporary directory.
  const auto file = dir.path() / "code-mac.key";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the permission bits are compared: 0600 is read and write for the owner and nothing for
  // group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(info.st_size, static_cast<off_t>(OneTimeCodes::kKeyBytes));

  store(codes, "ada@example.com", "123456");
  // A second instance loaded from the same file must accept a code stored by the first, which
  // holds only if the key is read back from the file rather than made anew.
  const auto restarted = OneTimeCodes::load(file);
  EXPECT_EQ(consume(restarted, "email", "ada@example.com", "123456"), CodeCheck::kAccepted);
}

TEST_F(CodesTest, StoredFormIsAKeyedMacBoundToPurposeAndAddress) {
  store(codes, "ada@example.com", "123456");
  store(codes, "bob@example.com", "123456");
  const auto mac = stored_mac("ada@example.com");
  // Neither the bare hash a copy of the database could be searched for, nor shared between
  // addresses that got the same code.
  EXPECT_NE(mac, sha256_hex("123456"));
  EXPECT_NE(mac, stored_mac("bob@example.com"));

  const testing::TempDir other_dir;
  // A key file in a fresh directory gives a different key, so the code is found but its MAC does
  // not match: kWrong, not kMissing.
  const auto other_key = OneTimeCodes::load(other_dir.path() / "code-mac.key");
  EXPECT_EQ(consume(other_key, "email", "ada@example.com", "123456"), CodeCheck::kWrong);
  // A code stored for "email" is not found under "recovery". It is then accepted once under
  // "email" and is gone on the next try.
  EXPECT_EQ(consume(codes, "recovery", "ada@example.com", "123456"), CodeCheck::kMissing);
  EXPECT_EQ(consume(codes, "email", "ada@example.com", "123456"), CodeCheck::kAccepted);
  EXPECT_EQ(consume(codes, "email", "ada@example.com", "123456"), CodeCheck::kMissing);
}

TEST_F(CodesTest, DamagedKeyFileStopsTheStart) {
  const auto file = dir.path() / "short.key";
  std::ofstream(file) << "too short";
  // load throws std::runtime_error both for a file shorter than kKeyBytes and for a path whose
  // folder does not exist, instead of writing a fresh key.
  EXPECT_THROW(OneTimeCodes::load(file), std::runtime_error);
  const auto missing_folder = dir.path() / "no" / "such" / "code-mac.key";
  EXPECT_THROW(OneTimeCodes::load(missing_folder), std::runtime_error);
}

}  // namespace
}  // namespace tavu::service
