#pragma once

#include <cstdint>
#include <vector>

#include "util/sha256.h"

namespace tavu::service {

Hash leaf_hash(std::span<const std::uint8_t> leaf_input);  // SHA-256(0x00 || input)
Hash node_hash(const Hash& left, const Hash& right);       // SHA-256(0x01 || left || right)
Hash empty_root();                                         // SHA-256 of nothing

// An append-only Merkle tree (RFC 9162, section 2.1). Every complete subtree's hash is kept,
// level by level, so any root, inclusion proof or consistency proof for any earlier size is
// answered from O(log n) stored nodes without touching the leaves again.
class MerkleTree {
 public:
  void append(const Hash& leaf);
  // Forgets leaves from `size` on (undoes appends that could not be stored).
  void truncate(std::uint64_t size);
  void reserve(std::uint64_t leaves);

  [[nodiscard]] std::uint64_t size() const { return levels_.empty() ? 0 : levels_[0].size(); }
  // Root of the first `size` leaves; size must not exceed size().
  [[nodiscard]] Hash root(std::uint64_t size) const;
  // PATH(index, D[size]); index < size <= size().
  [[nodiscard]] std::vector<Hash> inclusion_proof(std::uint64_t index, std::uint64_t size) const;
  // PROOF(old_size, D[size]); 0 < old_size <= size <= size().
  [[nodiscard]] std::vector<Hash> consistency_proof(std::uint64_t old_size,
                                                    std::uint64_t size) const;

 private:
  class Snapshot;
  // levels_[k][i] = hash of the complete subtree of 2^k leaves starting at leaf i * 2^k.
  std::vector<std::vector<Hash>> levels_;
};

}  // namespace tavu::service
