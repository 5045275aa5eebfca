/*
 * Builds an RFC 9162 Merkle tree one leaf at a time and answers root, inclusion-proof and
 * consistency-proof queries for any earlier size. append pushes each leaf hash onto levels_[0].
 * Whenever a level's count becomes even, it hashes the last pair into the level above, so levels_
 * holds only complete, aligned subtrees. Each query builds a Snapshot for one size. Its range()
 * reads power-of-two ranges straight from levels_ and computes right-edge ranges once, and path()
 * and subproof() combine those ranges by the RFC recursion.
 */
#include "kt/merkle_tree.h"

#include <sodium.h>

#include <bit>
#include <stdexcept>
#include <unordered_map>

namespace tavu::service {
namespace {

// Largest power of two strictly below n (n > 1).
std::uint64_t split_point(std::uint64_t n) { return std::bit_floor(n - 1); }

}  // namespace

// The 0x00 prefix keeps a leaf hash from ever equalling an interior node hash, whose prefix is
// 0x01.
Hash leaf_hash(std::span<const std::uint8_t> leaf_input) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  const std::uint8_t prefix = 0x00;
  crypto_hash_sha256_update(&state, &prefix, 1);
  crypto_hash_sha256_update(&state, leaf_input.data(), leaf_input.size());
  Hash out;
  crypto_hash_sha256_final(&state, out.data());
  return out;
}

Hash node_hash(const Hash& left, const Hash& right) {
  // 1 prefix byte plus two 32-byte hashes: left fills bytes 1..32 and right fills bytes 33..64.
  std::uint8_t input[65];
  input[0] = 0x01;
  std::copy(left.begin(), left.end(), input + 1);
  std::copy(right.begin(), right.end(), input + 33);
  return sha256(input);
}

// The RFC root of an empty tree; root() returns it for size 0 without building a Snapshot.
Hash empty_root() { return sha256({}); }

// MTH over ranges of one tree size. Ranges met by the RFC recursion are either complete,
// aligned subtrees (stored) or end at the tree's size; the latter are computed once each.
class MerkleTree::Snapshot {
 public:
  Snapshot(const MerkleTree& tree, std::uint64_t size) : tree_(tree), size_(size) {
    if (size > tree.size()) throw std::out_of_range("tree size beyond the log");
  }

  Hash range(std::uint64_t begin, std::uint64_t end) {
    const std::uint64_t count = end - begin;
    // A power-of-two range reached by the recursion starts at a multiple of its length, so begin
    // >> level indexes the stored subtree. For size 6, range(4, 6) has count 2, level 1, index 2.
    if (std::has_single_bit(count)) {
      const int level = std::countr_zero(count);
      return tree_.levels_[level][begin >> level];
    }
    // Repeated requests for the same right-edge range reuse the cached hash instead of rehashing
    // down to stored nodes.
    if (auto known = partial_.find(begin); known != partial_.end()) return known->second;
    // For count 6 this gives 4 and splits 6 into 4 + 2; for count 3 it gives 2.
    const std::uint64_t k = split_point(count);
    const Hash hash = node_hash(range(begin, begin + k), range(begin + k, end));
    partial_.emplace(begin, hash);  // only ranges ending at size_ get here
    return hash;
  }

  // PATH(m, D[begin:end]) from RFC 9162 2.1.3.1.
  void path(std::uint64_t m, std::uint64_t begin, std::uint64_t end, std::vector<Hash>& out) {
    // A one-leaf range is its own root and adds no sibling.
    if (end - begin <= 1) return;
    const std::uint64_t k = split_point(end - begin);
    // Recursing before the push puts the proof in leaf-to-root order. For size 3 and m = 2, k = 2,
    // so the inner path is empty and the proof is just [hash of leaves 0..1].
    if (m < k) {
      path(m, begin, begin + k, out);
      out.push_back(range(begin + k, end));
    } else {
      path(m - k, begin + k, end, out);
      out.push_back(range(begin, begin + k));
    }
  }

  // SUBPROOF(m, D[begin:end], b) from RFC 9162 2.1.4.1.
  void subproof(std::uint64_t m, std::uint64_t begin, std::uint64_t end, bool whole,
                std::vector<Hash>& out) {
    // Example PROOF(3, D[7]): the calls push leaf 2, leaf 3, range(0,2) and range(4,7), in that
    // order.
    const std::uint64_t n = end - begin;
    if (m == n) {
      // whole is true only while the subtree is the entire old tree, whose root the verifier
      // already holds, so it is left out.
      if (!whole) out.push_back(range(begin, end));
      return;
    }
    const std::uint64_t k = split_point(n);
    if (m <= k) {
      subproof(m, begin, begin + k, whole, out);
      out.push_back(range(begin + k, end));
    } else {
      // Once the old tree spans a left part and this right part, it is no longer a single subtree,
      // so whole becomes false.
      subproof(m - k, begin + k, end, false, out);
      out.push_back(range(begin, begin + k));
    }
  }

  [[nodiscard]] std::uint64_t size() const { return size_; }

 private:
  const MerkleTree& tree_;
  std::uint64_t size_;
  // Maps begin to the hash of [begin, size_); keying by begin alone holds because only right-edge
  // ranges are cached.
  std::unordered_map<std::uint64_t, Hash> partial_;
};

void MerkleTree::append(const Hash& leaf) {
  // Level 0 is created lazily on the first append or reserve.
  if (levels_.empty()) levels_.emplace_back();
  levels_[0].push_back(leaf);
  // Close every subtree the new leaf completes.
  for (std::size_t level = 0; levels_[level].size() % 2 == 0; ++level) {
    // A level is added the first time a carry reaches it.
    if (level + 1 == levels_.size()) levels_.emplace_back();
    const auto& below = levels_[level];
    levels_[level + 1].push_back(node_hash(below[below.size() - 2], below.back()));
  }
}

// Level k keeps only the size >> k subtrees that fit wholly within the first `size` leaves; for
// size 5 that is 5, 2 and 1. Emptied upper levels stay as empty vectors.
void MerkleTree::truncate(std::uint64_t size) {
  for (std::size_t level = 0; level < levels_.size(); ++level) {
    if (levels_[level].size() > (size >> level)) levels_[level].resize(size >> level);
  }
}

// Only the leaf level is reserved; upper levels grow as carries arrive.
void MerkleTree::reserve(std::uint64_t leaves) {
  if (levels_.empty()) levels_.emplace_back();
  levels_[0].reserve(leaves);
}

Hash MerkleTree::root(std::uint64_t size) const {
  if (size == 0) return empty_root();
  // The Snapshot constructor throws when size exceeds the stored leaves.
  return Snapshot(*this, size).range(0, size);
}

std::vector<Hash> MerkleTree::inclusion_proof(std::uint64_t index, std::uint64_t size) const {
  // This check also rejects every index when size is 0.
  if (index >= size) throw std::out_of_range("leaf index beyond the tree size");
  Snapshot snapshot(*this, size);
  std::vector<Hash> proof;
  snapshot.path(index, 0, size, proof);
  return proof;
}

std::vector<Hash> MerkleTree::consistency_proof(std::uint64_t old_size, std::uint64_t size) const {
  // When old_size equals size, subproof hits m == n with whole true and returns an empty proof.
  if (old_size == 0 || old_size > size) throw std::out_of_range("bad consistency sizes");
  Snapshot snapshot(*this, size);
  std::vector<Hash> proof;
  snapshot.subproof(old_size, 0, size, true, proof);
  return proof;
}

}  // namespace tavu::service
