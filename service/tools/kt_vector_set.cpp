/*
 * Builds a deterministic JSON set of key-transparency vectors. Ten fixed entries become leaf
 * inputs and hashes that are appended in order to a MerkleTree. For every tree size from 1 to 10
 * it then records a signed head, an inclusion proof for each leaf and a consistency proof from
 * each smaller or equal size. The signing key comes from a hashed fixed label and the head time is
 * constant, so each run yields the same document.
 */
#include "kt_vector_set.h"

#include <string>

#include "api/kt_json.h"
#include "kt/leaf.h"
#include "kt/log_key.h"
#include "kt/merkle_tree.h"
#include "kt/tree_head.h"
#include "util/encoding.h"
#include "util/sha256.h"

namespace tavu::service {
namespace {

// Ten leaves give 10 heads, 1 + 2 + ... + 10 = 55 inclusion proofs and 55 consistency proofs.
constexpr std::uint64_t kLeaves = 10;
constexpr std::int64_t kHeadTime = 1767225600;  // 2026-01-01T00:00:00Z

std::string key_text(const std::string& label) { return base64_encode(sha256(as_bytes(label))); }

LogEntry entry(std::uint64_t i) {
  const auto n = std::to_string(i);
  // i % 3 spreads the devices over three users, so entry 7 is device-7 of user-1.
  return LogEntry{"user-" + std::to_string(i % 3), "device-" + n, key_text("identity-" + n),
                  key_text("signing-" + n), i};
}

nlohmann::json signed_head(const LogKey& key, std::uint64_t size, const Hash& root) {
  TreeHead head{size, root, kHeadTime, {}};
  head.sig = key.sign(head_message(size, root, kHeadTime));
  return head_json(head);
}

}  // namespace

nlohmann::json kt_vector_set() {
  // A published test key: these vectors are for verifiers, never for a running log.
  const auto seed = sha256(as_bytes(std::string("tavu-kt-vector-log-key")));
  const auto key = LogKey::from_seed(std::span<const std::uint8_t, 32>(seed));

  MerkleTree tree;
  nlohmann::json doc;
  doc["description"] =
      "Key-transparency log vectors: leaves (input and hash), roots of every prefix, signed "
      "heads, every inclusion proof and every consistency proof for trees up to " +
      std::to_string(kLeaves) + " leaves. Hashes, keys and signatures are standard base64.";
  doc["log_public_key"] = base64_encode(key.public_key());
  for (std::uint64_t i = 0; i < kLeaves; ++i) {
    const auto item = entry(i);
    const auto input = leaf_input(item);
    const auto hash = leaf_hash(input);
    tree.append(hash);
    auto leaf = entry_json(item);
    leaf["leaf_input"] = base64_encode(input);
    leaf["leaf_hash"] = base64_encode(hash);
    doc["leaves"].push_back(leaf);
  }
  doc["empty_root"] = base64_encode(empty_root());
  for (std::uint64_t size = 1; size <= kLeaves; ++size) {
    doc["heads"].push_back(signed_head(key, size, tree.root(size)));
    for (std::uint64_t index = 0; index < size; ++index) {
      doc["inclusion"].push_back({{"index", index},
                                  {"size", size},
                                  {"leaf_hash", doc["leaves"][index]["leaf_hash"]},
                                  {"root", base64_encode(tree.root(size))},
                                  {"proof", hashes_json(tree.inclusion_proof(index, size))}});
    }
    // old_size runs up to size itself, so each size also has a proof from a tree to itself.
    for (std::uint64_t old_size = 1; old_size <= size; ++old_size) {
      doc["consistency"].push_back(
          {{"old_size", old_size},
           {"new_size", size},
           {"old_root", base64_encode(tree.root(old_size))},
           {"new_root", base64_encode(tree.root(size))},
           {"proof", hashes_json(tree.consistency_proof(old_size, size))}});
    }
  }
  // A head whose signature covers another time: verifiers must refuse it.
  auto forged = signed_head(key, kLeaves, tree.root(kLeaves));
  // Changing the time after signing leaves a signature over kHeadTime, so the head no longer
  // matches it.
  forged["time"] = kHeadTime + 1;
  doc["bad_heads"].push_back(forged);
  return doc;
}

}  // namespace tavu::service
