#pragma once

#include <shared_mutex>
#include <string>
#include <vector>

#include "kt/leaf.h"
#include "kt/log_key.h"
#include "kt/merkle_tree.h"
#include "kt/tree_head.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// The key-transparency log: leaves in the database, every subtree hash in memory, and one
// signed head per size. Answers are taken under one read lock, so a proof always matches the
// head it is sent with.
class KeyLog {
 public:
  struct Inclusion {
    LogEntry entry;
    TreeHead head;
    std::vector<Hash> proof;
  };
  struct Consistency {
    TreeHead head;
    std::vector<Hash> proof;
  };

  // Whether the database already holds a signed head (and so needs the existing key).
  static bool has_signed_head(Database& database);

  KeyLog(Database& database, LogKey key, const Clock& clock);

  [[nodiscard]] const PublicKey& public_key() const { return key_.public_key(); }
  [[nodiscard]] TreeHead head() const;

  // Appends the entry unless it repeats the device's newest one, then commits `tx` together
  // with the new signed head. Returns whether a leaf was added.
  bool record_and_commit(Transaction& tx, const LogEntry& entry);

  Result<Inclusion> inclusion(const std::string& user_id, const std::string& device_id) const;
  Result<Consistency> consistency(std::uint64_t from) const;
  [[nodiscard]] std::vector<LogEntry> entries_of(const std::string& user_id) const;

 private:
  void load();
  TreeHead sign_head(std::uint64_t size, const Hash& root) const;
  void store_head(Transaction& tx, const TreeHead& head) const;

  Database& database_;
  LogKey key_;
  const Clock& clock_;
  mutable std::shared_mutex mutex_;
  MerkleTree tree_;
  TreeHead head_;
};

}  // namespace tavu::service
