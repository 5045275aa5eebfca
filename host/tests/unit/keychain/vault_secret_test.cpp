#include "keychain/vault_secret.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "encoding/base64.h"
#include "identity.h"
#include "keychain/file_lock.h"
#include "support/fake_key_store.h"
#include "support/temp_dir.h"

namespace tavu::host {
namespace {

using testing::FakeKeyStore;

constexpr std::string_view kService = identity::kIdentifier;

// Distinct 32-byte secrets: the n-th draw is 32 times the byte n.
class CountingRandom {
 public:
  RandomSource source() {
    return [this](std::size_t count) -> Result<std::string> {
      const int n = ++draws_;
      return std::string(count, static_cast<char>(n));
    };
  }
  int draws() const { return draws_; }

 private:
  std::atomic<int> draws_{0};
};

class VaultSecretTest : public ::testing::Test {
 protected:
  Result<std::string> call() { return vault_secret(store, lock, random.source()); }

  testing::TempDir folder;
  FileLock lock{folder.path() / kVaultSecretLockFile};
  FakeKeyStore store;
  CountingRandom random;
};

TEST_F(VaultSecretTest, AbsentSecretIsCreatedOnceAndThenReused) {
  const auto first = call();
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string secret(32, '\x01');
  EXPECT_EQ(store.get(kService, "vault-wrap-v1"), secret);
  EXPECT_EQ(first.value(), base64_encode(secret));
  EXPECT_EQ(first.value().size(), 44u);

  const auto second = call();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), first.value());
  EXPECT_EQ(store.writes(), 1);
  EXPECT_EQ(random.draws(), 1);
}

TEST_F(VaultSecretTest, PresentSecretIsAnsweredInBase64) {
  store.put(kService, "vault-wrap-v1", std::string(32, '\xFF'));
  const auto answer = call();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "//////////////////////////////////////////8=");
  EXPECT_EQ(store.writes(), 0);
}

TEST_F(VaultSecretTest, RecordOfAnotherLengthIsReportedAndLeftAlone) {
  for (const std::size_t size : {0u, 16u, 31u, 33u, 64u}) {
    store.put(kService, "vault-wrap-v1", std::string(size, 'k'));
    const auto answer = call();
    ASSERT_FALSE(answer.ok()) << size;
    EXPECT_EQ(answer.error(), "anahtarlık kaydı bozuk");
    EXPECT_EQ(store.get(kService, "vault-wrap-v1"), std::string(size, 'k'));
  }
  EXPECT_EQ(store.writes(), 0);
  EXPECT_EQ(random.draws(), 0);
}

TEST_F(VaultSecretTest, ReadFailureAnswersTheStoresText) {
  store.read_error = "Secret Service kilitli";
  const auto answer = call();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Secret Service kilitli");
  EXPECT_EQ(store.writes(), 0);
}

TEST_F(VaultSecretTest, WriteFailureAnswersTheStoresTextAndCachesNothing) {
  store.write_error = "erişim reddedildi";
  const auto failed = call();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "erişim reddedildi");
  EXPECT_EQ(store.get(kService, "vault-wrap-v1"), std::nullopt);

  store.write_error.reset();
  const auto created = call();
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created.value(), base64_encode(std::string(32, '\x02')));
}

TEST_F(VaultSecretTest, RandomFailureIsAnsweredAndNothingIsWritten) {
  const auto answer = vault_secret(
      store, lock, [](std::size_t) -> Result<std::string> { return Error{"no entropy"}; });
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "no entropy");
  EXPECT_EQ(store.writes(), 0);
}

TEST_F(VaultSecretTest, UnusableLockStopsCreationButNotReading) {
  FileLock broken(folder.path() / "missing-folder" / "lock");
  const auto refused = vault_secret(store, broken, random.source());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("missing-folder"), std::string::npos) << refused.error();
  EXPECT_EQ(store.writes(), 0);

  store.put(kService, "vault-wrap-v1", std::string(32, 'a'));
  EXPECT_TRUE(vault_secret(store, broken, random.source()).ok());
}

TEST_F(VaultSecretTest, RacingCreatorsEndWithOneSecret) {
  // Every creator finds the store empty at first (the read is slow), as two processes
  // starting together would; each has its own lock descriptor, like a separate process.
  store.read_delay = std::chrono::milliseconds(30);
  constexpr int kCreators = 4;
  std::vector<std::string> answers(kCreators);
  std::vector<std::thread> creators;
  for (int i = 0; i < kCreators; ++i) {
    creators.emplace_back([&, i] {
      FileLock own_lock(folder.path() / kVaultSecretLockFile);
      const auto answer = vault_secret(store, own_lock, random.source());
      answers[i] = answer.ok() ? answer.value() : "error: " + answer.error();
    });
  }
  for (auto& creator : creators) creator.join();

  EXPECT_EQ(store.writes(), 1);
  const auto stored = store.get(kService, "vault-wrap-v1");
  ASSERT_TRUE(stored);
  for (const auto& answer : answers) EXPECT_EQ(answer, base64_encode(*stored));
}

}  // namespace
}  // namespace tavu::host
