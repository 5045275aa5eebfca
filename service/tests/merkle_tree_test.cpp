/*
 * Checks MerkleTree against direct recursive definitions of the tree hash, audit path and
 * consistency proof, and checks the proof checkers against real and altered proofs. Each reference
 * function works on a half-open range [begin, end) of leaf hashes and splits it at k, the largest
 * power of two below the range size. The tree's proofs must equal these lists element by element.
 * A million-leaf run records the mean time per proof and check without asserting it.
 */
#include "kt/merkle_tree.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <string>

#include "kt/proof_check.h"
#include "util/encoding.h"

namespace tavu::service {
namespace {

// Straight from the definitions of RFC 9162 2.1.1 - 2.1.4, over a plain list of leaf hashes.
Hash reference_root(const std::vector<Hash>& leaves, std::size_t begin, std::size_t end) {
  if (end - begin == 1) return leaves[begin];
  // k is the largest power of two strictly smaller than the range size n: for n = 5, bit_floor(4)
  // = 4, and for n = 4, bit_floor(3) = 2. Callers only pass ranges with at least one leaf.
  const std::size_t k = std::bit_floor(end - begin - 1);
  return node_hash(reference_root(leaves, begin, begin + k),
                   reference_root(leaves, begin + k, end));
}

// Audit path for leaf m, counted from begin. The sibling subtree's root is appended after
// recursing, so the path runs from the leaf up to the root.
std::vector<Hash> reference_path(const std::vector<Hash>& leaves, std::size_t m, std::size_t begin,
                                 std::size_t end) {
  if (end - begin == 1) return {};
  const std::size_t k = std::bit_floor(end - begin - 1);
  std::vector<Hash> path;
  if (m < k) {
    path = reference_path(leaves, m, begin, begin + k);
    path.push_back(reference_root(leaves, begin + k, end));
  } else {
    path = reference_path(leaves, m - k, begin + k, end);
    path.push_back(reference_root(leaves, begin, begin + k));
  }
  return path;
}

// whole stays true while the recursion only goes left from the start. Once it turns right it is
// false, so a later exact match contributes its own root.
std::vector<Hash> reference_subproof(const std::vector<Hash>& leaves, std::size_t m,
                                     std::size_t begin, std::size_t end, bool whole) {
  if (m == end - begin) {
    if (whole) return {};
    return {reference_root(leaves, begin, end)};
  }
  const std::size_t k = std::bit_floor(end - begin - 1);
  std::vector<Hash> proof;
  // This is m <= k, not m < k as in the audit path, because an old tree of exactly k leaves is the
  // whole left subtree.
  if (m <= k) {
    proof = reference_subproof(leaves, m, begin, begin + k, whole);
    proof.push_back(reference_root(leaves, begin + k, end));
  } else {
    proof = reference_subproof(leaves, m - k, begin + k, end, false);
    proof.push_back(reference_root(leaves, begin, begin + k));
  }
  return proof;
}

// Used only on the fixed 64-character roots below; the decoded bytes fill the hash from its start.
Hash from_hex(const std::string& hex) {
  const auto bytes = hex_decode(hex);
  Hash hash{};
  std::copy(bytes->begin(), bytes->end(), hash.begin());
  return hash;
}

// Leaf i is the leaf hash of its decimal text, so every leaf differs.
std::vector<Hash> numbered_leaves(std::size_t count) {
  std::vector<Hash> leaves;
  for (std::size_t i = 0; i < count; ++i) {
    const auto text = std::to_string(i);
    leaves.push_back(leaf_hash(as_bytes(text)));
  }
  return leaves;
}

MerkleTree tree_of(const std::vector<Hash>& leaves) {
  MerkleTree tree;
  for (const auto& leaf : leaves) tree.append(leaf);
  return tree;
}

TEST(MerkleTree, MatchesTheRfc6962ReferenceRoots) {
  // The leaves and roots published with the reference implementation of RFC 6962.
  const std::vector<std::string> inputs = {"",
                                           "00",
                                           "10",
                                           "2021",
                                           "3031",
                                           "40414243",
                                           "5051525354555657",
                                           "606162636465666768696a6b6c6d6e6f"};
  const std::vector<std::string> roots = {
      "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d",
      "fac54203e7cc696cf0dfcb42c92a1d9dbaf70ad9e621f4bd8d98662f00e3c125",
      "aeb6bcfe274b70a14fb067a5e5578264db0fa9b51af5e0ba159158f329e06e77",
      "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7",
      "4e3bbb1f7b478dcfe71fb631631519a3bca12c9aefca1612bfce4c13a86264d4",
      "76e67dadbcdf1e10e1b74ddc608abd2f98dfb16fbce75277b5232a127f2087ef",
      "ddb89be403809e325750d3d263cd78929c2942b7942a34b77e122c9594a74c8c",
      "5dc9da79a70659a9ad559cb701ded9a2ab9d823aad2f4960cfe370eff4604328"};
  MerkleTree tree;
  // The empty tree's root is a fixed value, checked before anything is appended.
  EXPECT_EQ(hex_encode(tree.root(0)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Inputs are hex-decoded, the first one to zero bytes, and then hashed as leaves.
    tree.append(leaf_hash(*hex_decode(inputs[i])));
    EXPECT_EQ(hex_encode(tree.root(i + 1)), roots[i]) << "size " << i + 1;
  }
  // Earlier sizes stay answerable after the tree grew.
  for (std::size_t i = 0; i < roots.size(); ++i) {
    EXPECT_EQ(tree.root(i + 1), from_hex(roots[i]));
  }
}

TEST(MerkleTree, EveryInclusionProofUpTo70LeavesMatchesTheDefinitionAndVerifies) {
  const auto leaves = numbered_leaves(70);
  const auto tree = tree_of(leaves);
  for (std::size_t size = 1; size <= leaves.size(); ++size) {
    const auto root = tree.root(size);
    ASSERT_EQ(root, reference_root(leaves, 0, size));
    // Covers every index of every size from 1 to 70, so many uneven split shapes occur.
    for (std::size_t index = 0; index < size; ++index) {
      const auto proof = tree.inclusion_proof(index, size);
      ASSERT_EQ(proof, reference_path(leaves, index, 0, size)) << index << " in " << size;
      ASSERT_TRUE(verify_inclusion(leaves[index], index, size, proof, root));
    }
  }
}

TEST(MerkleTree, EveryConsistencyProofUpTo70LeavesMatchesTheDefinitionAndVerifies) {
  const auto leaves = numbered_leaves(70);
  const auto tree = tree_of(leaves);
  for (std::size_t size = 1; size <= leaves.size(); ++size) {
    // old_size equal to size is included; its expected proof is empty.
    for (std::size_t old_size = 1; old_size <= size; ++old_size) {
      const auto proof = tree.consistency_proof(old_size, size);
      ASSERT_EQ(proof, reference_subproof(leaves, old_size, 0, size, true))
          << old_size << " to " << size;
      ASSERT_TRUE(verify_consistency(old_size, size, tree.root(old_size), tree.root(size), proof))
          << old_size << " to " << size;
    }
  }
}

TEST(MerkleTree, ProofChecksRefuseAlteredProofs) {
  const auto leaves = numbered_leaves(13);
  const auto tree = tree_of(leaves);
  const auto root = tree.root(13);
  const auto proof = tree.inclusion_proof(5, 13);

  auto longer = proof;
  longer.push_back(root);
  auto flipped = proof;
  flipped[1][0] ^= 1;
  auto shorter = proof;
  shorter.pop_back();
  EXPECT_FALSE(verify_inclusion(leaves[5], 5, 13, longer, root));
  EXPECT_FALSE(verify_inclusion(leaves[5], 5, 13, flipped, root));
  EXPECT_FALSE(verify_inclusion(leaves[5], 5, 13, shorter, root));
  // With the proof unchanged, a wrong index (6), an index equal to the size (13) and a wrong leaf
  // must each fail.
  EXPECT_FALSE(verify_inclusion(leaves[5], 6, 13, proof, root));
  EXPECT_FALSE(verify_inclusion(leaves[5], 13, 13, proof, root));
  EXPECT_FALSE(verify_inclusion(leaves[4], 5, 13, proof, root));

  const auto consistency = tree.consistency_proof(7, 13);
  auto bad = consistency;
  bad.back()[31] ^= 1;
  EXPECT_TRUE(verify_consistency(7, 13, tree.root(7), root, consistency));
  EXPECT_FALSE(verify_consistency(7, 13, tree.root(7), root, bad));
  EXPECT_FALSE(verify_consistency(7, 13, tree.root(6), root, consistency));
  // Old sizes 0 and 14, outside 1 to 13, are refused whatever the proof.
  EXPECT_FALSE(verify_consistency(0, 13, tree.root(7), root, consistency));
  EXPECT_FALSE(verify_consistency(14, 13, tree.root(7), root, consistency));
  EXPECT_FALSE(verify_consistency(7, 13, tree.root(7), root, {}));
  // Equal sizes verify with an empty proof and equal roots, but not with a non-empty proof.
  EXPECT_TRUE(verify_consistency(13, 13, root, root, {}));
  EXPECT_FALSE(verify_consistency(13, 13, root, root, consistency));
}

TEST(MerkleTree, TruncateForgetsLeavesAndKeepsEarlierAnswers) {
  const auto leaves = numbered_leaves(21);
  auto tree = tree_of(leaves);
  tree.truncate(11);
  EXPECT_EQ(tree.size(), 11u);
  EXPECT_EQ(tree.root(11), reference_root(leaves, 0, 11));
  tree.append(leaves[11]);
  EXPECT_EQ(tree.root(12), reference_root(leaves, 0, 12));
  // After truncating to 11 and appending one leaf the size is 12, so asking for size 13 throws.
  EXPECT_THROW((void)tree.root(13), std::out_of_range);
}

TEST(MerkleTree, ProofsOnAMillionLeafLog) {
  constexpr std::uint64_t kSize = 1'000'000;
  MerkleTree tree;
  // Reserves room for all leaves ahead of the million appends.
  tree.reserve(kSize);
  std::vector<Hash> sample;
  for (std::uint64_t i = 0; i < kSize; ++i) {
    Hash leaf{};
    // The first eight bytes of each leaf hold the counter in host byte order and the rest stay
    // zero, so all leaves are distinct.
    std::memcpy(leaf.data(), &i, sizeof i);
    tree.append(leaf);
    // Keeps leaves 0, 99991, up to 999910 (eleven values) plus the last leaf 999999: twelve
    // samples.
    if (i % 99'991 == 0 || i == kSize - 1) sample.push_back(leaf);
  }
  const auto root = tree.root(kSize);
  const auto started = std::chrono::steady_clock::now();
  std::size_t proofs = 0;
  for (std::size_t s = 0; s < sample.size(); ++s) {
    // Recovers each sample's index: s * 99991 for the first eleven samples and kSize - 1 for the
    // last one.
    const std::uint64_t index = s + 1 == sample.size() ? kSize - 1 : s * 99'991;
    const auto proof = tree.inclusion_proof(index, kSize);
    EXPECT_LE(proof.size(), 20u);  // ceil(log2(1,000,000))
    EXPECT_TRUE(verify_inclusion(sample[s], index, kSize, proof, root));
    // Consistency from the tree ending at the sampled leaf to the full tree; index + 1 is always
    // at least 1.
    const auto consistency = tree.consistency_proof(index + 1, kSize);
    EXPECT_LE(consistency.size(), 40u);
    EXPECT_TRUE(verify_consistency(index + 1, kSize, tree.root(index + 1), root, consistency));
    proofs += 2;
  }
  // Integer division gives the mean in whole microseconds over 24 proofs, two per sample.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  // Recorded, not asserted: speed targets live in bench/service.
  RecordProperty("mean_proof_and_check_us", std::to_string(micros / proofs));
  std::printf("1,000,000 leaves: %zu proofs made and checked, %lld us each on average\n", proofs,
              static_cast<long long>(micros / proofs));
}

}  // namespace
}  // namespace tavu::service
