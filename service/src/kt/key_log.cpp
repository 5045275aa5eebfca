/*
 * Keeps the key-transparency log: leaves in the kt_leaves table, mirrored by an in-memory
 * MerkleTree, and one signed head in row 1 of kt_head. The constructor rebuilds the tree from the
 * stored leaves, then checks the stored head or creates one. record_and_commit appends under the
 * write lock, commits the caller's transaction together with the new head and only then publishes
 * it in head_. The read paths take a shared lock, so a proof and the head it is built against come
 * from the same state.
 */
#include "kt/key_log.h"

#include <mutex>
#include <stdexcept>

namespace tavu::service {
namespace {

constexpr const char* kEntryColumns = "user_id, device_id, identity, signing, idx";

// Columns are read in the order kEntryColumns lists them, the index last.
LogEntry read_entry(const Statement& row) {
  return LogEntry{row.text(0), row.text(1), row.text(2), row.text(3),
                  static_cast<std::uint64_t>(row.integer(4))};
}

template <std::size_t N>
std::array<std::uint8_t, N> fixed(const std::string& bytes, const char* what) {
  // Throws when a stored root or signature has the wrong length, e.g. a 31-byte root where N is
  // 32.
  if (bytes.size() != N) throw std::runtime_error(std::string("stored log head: bad ") + what);
  std::array<std::uint8_t, N> out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

}  // namespace

bool KeyLog::has_signed_head(Database& database) {
  Transaction tx(database);
  return tx.prepare("SELECT 1 FROM kt_head").step();
}

KeyLog::KeyLog(Database& database, LogKey key, const Clock& clock)
    : database_(database), key_(std::move(key)), clock_(clock) {
  load();
}

void KeyLog::load() {
  Transaction tx(database_);
  {
    auto rows = tx.prepare(std::string("SELECT ") + kEntryColumns + " FROM kt_leaves ORDER BY idx");
    while (rows.step()) {
      const auto entry = read_entry(rows);
      // Leaves must run 0, 1, 2, … with no gap, since a leaf's idx is its position in the tree.
      if (entry.index != tree_.size()) throw std::runtime_error("the log has a gap in its leaves");
      tree_.append(leaf_hash(leaf_input(entry)));
    }
  }
  auto row = tx.prepare("SELECT log_public_key, size, root, time, sig FROM kt_head WHERE id = 1");
  // A log with no head yet gets one signed over what it holds now, which for a new database is the
  // empty tree of size 0.
  if (!row.step()) {
    head_ = sign_head(tree_.size(), tree_.root(tree_.size()));
    store_head(tx, head_);
    tx.commit();
    return;
  }
  // Compared in the base64 form that store_head writes.
  if (row.text(0) != base64_encode(key_.public_key())) {
    throw std::runtime_error("the log key file does not match the key that signed the log");
  }
  head_ = TreeHead{static_cast<std::uint64_t>(row.integer(1)), fixed<32>(row.blob(2), "root"),
                   row.integer(3), fixed<64>(row.blob(4), "signature")};
  // Size, root and signature must all agree with the replayed leaves, or construction throws.
  if (head_.size != tree_.size() || head_.root != tree_.root(tree_.size()) ||
      !verify_head(key_.public_key(), head_)) {
    throw std::runtime_error("the stored log head does not match the stored leaves");
  }
}

TreeHead KeyLog::sign_head(std::uint64_t size, const Hash& root) const {
  TreeHead head{size, root, clock_.now_seconds(), {}};
  head.sig = key_.sign(head_message(head.size, head.root, head.time));
  return head;
}

void KeyLog::store_head(Transaction& tx, const TreeHead& head) const {
  // The public key is written only when the row is first inserted; later heads change just size,
  // root, time and signature.
  tx.prepare(
        "INSERT INTO kt_head (id, log_public_key, size, root, time, sig) VALUES (1, ?1, ?2, ?3, "
        "?4, ?5) ON CONFLICT (id) DO UPDATE SET size = ?2, root = ?3, time = ?4, sig = ?5")
      .bind(1, base64_encode(key_.public_key()))
      .bind(2, static_cast<std::int64_t>(head.size))
      .bind_blob(3, head.root)
      .bind(4, head.time)
      .bind_blob(5, head.sig)
      .run();
}

TreeHead KeyLog::head() const {
  std::shared_lock lock(mutex_);
  return head_;
}

bool KeyLog::record_and_commit(Transaction& tx, const LogEntry& entry) {
  {
    auto newest = tx.prepare(
        "SELECT identity, signing FROM kt_leaves WHERE device_id = ?1 ORDER BY idx DESC LIMIT 1");
    newest.bind(1, entry.device_id);
    // A re-upload of the same identity and signing key adds no leaf but still commits the caller's
    // other writes.
    if (newest.step() && newest.text(0) == entry.identity && newest.text(1) == entry.signing) {
      tx.commit();
      return false;
    }
  }
  // The write lock is held through the commit, so concurrent appenders get consecutive indices and
  // readers never see tree_ ahead of head_.
  std::unique_lock lock(mutex_);
  const auto index = tree_.size();
  tx.prepare(
        "INSERT INTO kt_leaves (idx, user_id, device_id, identity, signing, created_at) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, static_cast<std::int64_t>(index))
      .bind(2, entry.user_id)
      .bind(3, entry.device_id)
      .bind(4, entry.identity)
      .bind(5, entry.signing)
      .bind(6, clock_.now_seconds())
      .run();
  tree_.append(leaf_hash(leaf_input(entry)));
  try {
    const auto head = sign_head(tree_.size(), tree_.root(tree_.size()));
    store_head(tx, head);
    tx.commit();
    // head_ changes only after the commit has succeeded.
    head_ = head;
  } catch (...) {
    // Drops the new leaf from memory so tree_ again matches the last committed head.
    tree_.truncate(index);
    throw;
  }
  return true;
}

Result<KeyLog::Inclusion> KeyLog::inclusion(const std::string& user_id,
                                            const std::string& device_id) const {
  std::optional<LogEntry> entry;
  {
    Transaction tx(database_);
    // Device ids are unique, so the device index alone finds the newest entry.
    auto row = tx.prepare(std::string("SELECT ") + kEntryColumns +
                          " FROM kt_leaves WHERE device_id = ?1 ORDER BY idx DESC LIMIT 1");
    row.bind(1, device_id);
    if (row.step()) entry = read_entry(row);
  }
  // A device id that belongs to another user answers 404, like a missing one.
  if (!entry || entry->user_id != user_id)
    return Failure{404, "not_found", "The log has no entry for this device."};
  // The entry was committed before its head was published, so it lies inside this head.
  std::shared_lock lock(mutex_);
  return Inclusion{*entry, head_, tree_.inclusion_proof(entry->index, head_.size)};
}

Result<KeyLog::Consistency> KeyLog::consistency(std::uint64_t from) const {
  std::shared_lock lock(mutex_);
  // from may equal the current size; 0 and anything larger are refused.
  if (from == 0 || from > head_.size) {
    return bad_request("from must be between 1 and the current log size.", "invalid_size");
  }
  return Consistency{head_, tree_.consistency_proof(from, head_.size)};
}

std::vector<LogEntry> KeyLog::entries_of(const std::string& user_id) const {
  Transaction tx(database_);
  auto rows = tx.prepare(std::string("SELECT ") + kEntryColumns +
                         " FROM kt_leaves WHERE user_id = ?1 ORDER BY idx");
  rows.bind(1, user_id);
  std::vector<LogEntry> entries;
  while (rows.step()) entries.push_back(read_entry(rows));
  return entries;
}

}  // namespace tavu::service
