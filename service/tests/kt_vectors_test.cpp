/*
 * These tests check the published key transparency test vectors. kt_vector_set builds them from
 * the log's own code, and the first test requires the checked-in file to be identical to what it
 * builds. The second test decodes each vector's base64 fields into fixed-size hashes, keys and
 * signatures with the helpers here. It then runs the head, inclusion and consistency verifiers on
 * them: good heads must verify and bad heads must fail.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kt/proof_check.h"
#include "kt/tree_head.h"
#include "kt_vector_set.h"
#include "util/encoding.h"

namespace tavu::service {
namespace {

// Copies the decoded bytes into a zero-initialised Hash.
Hash hash_of(const nlohmann::json& text) {
  const auto bytes = base64_decode(text.get<std::string>());
  Hash hash{};
  std::copy(bytes->begin(), bytes->end(), hash.begin());
  return hash;
}

std::vector<Hash> hashes_of(const nlohmann::json& list) {
  std::vector<Hash> hashes;
  for (const auto& item : list) hashes.push_back(hash_of(item));
  return hashes;
}

TreeHead head_of(const nlohmann::json& json) {
  // Fills size, root and time from the JSON, leaving the signature empty until the decoded bytes
  // are copied in below.
  TreeHead head{json["size"], hash_of(json["root"]), json["time"], {}};
  const auto sig = base64_decode(json["sig"].get<std::string>());
  std::copy(sig->begin(), sig->end(), head.sig.begin());
  return head;
}

// The checked-in file must be what the log's code makes today.
TEST(KtVectors, CheckedInFileMatchesTheGenerator) {
  std::ifstream in(TAVU_KT_VECTORS_FILE);
  ASSERT_TRUE(in) << "missing " << TAVU_KT_VECTORS_FILE;
  const auto stored = nlohmann::json::parse(in);
  // On a mismatch, the message names the tool command that rewrites the file.
  EXPECT_EQ(stored, kt_vector_set()) << "regenerate with: tavu-kt-vectors " << TAVU_KT_VECTORS_FILE;
}

TEST(KtVectors, EveryVectorVerifies) {
  const auto doc = kt_vector_set();
  PublicKey key{};
  const auto key_bytes = base64_decode(doc["log_public_key"].get<std::string>());
  std::copy(key_bytes->begin(), key_bytes->end(), key.begin());

  for (const auto& head : doc["heads"]) EXPECT_TRUE(verify_head(key, head_of(head)));
  for (const auto& head : doc["bad_heads"]) EXPECT_FALSE(verify_head(key, head_of(head)));
  for (const auto& v : doc["inclusion"]) {
    EXPECT_TRUE(verify_inclusion(hash_of(v["leaf_hash"]), v["index"], v["size"],
                                 hashes_of(v["proof"]), hash_of(v["root"])));
  }
  for (const auto& v : doc["consistency"]) {
    EXPECT_TRUE(verify_consistency(v["old_size"], v["new_size"], hash_of(v["old_root"]),
                                   hash_of(v["new_root"]), hashes_of(v["proof"])));
  }
  // One vector for each index below each size from 1 to 10: 1+2+…+10 = 55.
  EXPECT_EQ(doc["inclusion"].size(), 55u);  // every (index, size) for sizes 1..10
}

}  // namespace
}  // namespace tavu::service
