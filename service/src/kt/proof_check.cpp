/*
 * Checks inclusion and consistency proofs against roots without holding the tree. fn tracks the
 * node's index and sn the last index on the current level, and both move up one level per proof
 * hash. A proof hash goes on the left when the node is a right child or the last node on its
 * level, and skip_right_edges then climbs past levels where that node had no sibling. A proof
 * passes only if sn reaches exactly zero when the proof runs out and the recomputed roots match.
 */
#include "kt/proof_check.h"

#include <bit>

#include "kt/merkle_tree.h"

namespace tavu::service {
namespace {

bool lsb(std::uint64_t n) { return (n & 1) != 0; }

// Shifts both counters right until fn's lowest bit is set (or fn reaches zero).
void skip_right_edges(std::uint64_t& fn, std::uint64_t& sn) {
  // The fn != 0 test stops the loop, since shifting zero never sets a bit.
  while (!lsb(fn) && fn != 0) {
    fn >>= 1;
    sn >>= 1;
  }
}

}  // namespace

bool verify_inclusion(const Hash& leaf, std::uint64_t index, std::uint64_t size,
                      const std::vector<Hash>& proof, const Hash& root) {
  if (index >= size) return false;
  std::uint64_t fn = index;
  std::uint64_t sn = size - 1;
  Hash r = leaf;
  for (const auto& p : proof) {
    // A proof with more hashes than levels is rejected here.
    if (sn == 0) return false;
    if (lsb(fn) || fn == sn) {
      r = node_hash(p, r);
      skip_right_edges(fn, sn);
    } else {
      r = node_hash(r, p);
    }
    fn >>= 1;
    sn >>= 1;
  }
  // sn == 0 rejects a proof that ends before reaching the top.
  return sn == 0 && r == root;
}

bool verify_consistency(std::uint64_t old_size, std::uint64_t new_size, const Hash& old_root,
                        const Hash& new_root, const std::vector<Hash>& proof) {
  if (old_size == 0 || old_size > new_size) return false;
  if (old_size == new_size) return proof.empty() && old_root == new_root;
  if (proof.empty()) return false;

  std::vector<Hash> path;
  // A power-of-two old tree is one complete subtree whose root the prover omits, so old_root seeds
  // the walk.
  if (std::has_single_bit(old_size)) path.push_back(old_root);
  path.insert(path.end(), proof.begin(), proof.end());

  std::uint64_t fn = old_size - 1;
  std::uint64_t sn = new_size - 1;
  // The walk starts at the old tree's largest right-edge complete subtree. Old size 4 shifts fn
  // from 3 to 0, while old size 3 leaves fn at 2.
  while (lsb(fn)) {
    fn >>= 1;
    sn >>= 1;
  }
  Hash fr = path[0];
  Hash sr = path[0];
  for (std::size_t i = 1; i < path.size(); ++i) {
    const auto& c = path[i];
    if (sn == 0) return false;
    if (lsb(fn) || fn == sn) {
      fr = node_hash(c, fr);
      sr = node_hash(c, sr);
      skip_right_edges(fn, sn);
    } else {
      // A hash to the right of the old tree's edge extends only the new root.
      sr = node_hash(sr, c);
    }
    fn >>= 1;
    sn >>= 1;
  }
  return sn == 0 && fr == old_root && sr == new_root;
}

}  // namespace tavu::service
