/*
 * Stores one opaque backup blob per user in the backups table, each call running in its own
 * Transaction on the shared Database. put replaces any earlier blob and stamps it with the clock.
 */
#include "backup/backup_store.h"

#include "util/encoding.h"

namespace tavu::service {

void BackupStore::put(const std::string& user_id, const std::string& data) {
  Transaction tx(database_);
  tx.prepare(
        "INSERT INTO backups (user_id, data, updated_at) VALUES (?1, ?2, ?3) ON CONFLICT "
        "(user_id) DO UPDATE SET data = ?2, updated_at = ?3")
      .bind(1, user_id)
      .bind_blob(2, as_bytes(data))
      .bind(3, clock_.now_seconds())
      .run();
  tx.commit();
}

std::optional<std::string> BackupStore::get(const std::string& user_id) {
  Transaction tx(database_);
  auto row = tx.prepare("SELECT data FROM backups WHERE user_id = ?1");
  row.bind(1, user_id);
  // No row means no upload was ever made, or it was removed.
  if (!row.step()) return std::nullopt;
  return row.blob(0);
}

std::optional<std::int64_t> BackupStore::updated_at(const std::string& user_id) {
  Transaction tx(database_);
  auto row = tx.prepare("SELECT updated_at FROM backups WHERE user_id = ?1");
  row.bind(1, user_id);
  if (!row.step()) return std::nullopt;
  return row.integer(0);
}

void BackupStore::remove(const std::string& user_id) {
  Transaction tx(database_);
  // Removing a user with no backup matches no row and deletes nothing.
  tx.prepare("DELETE FROM backups WHERE user_id = ?1").bind(1, user_id).run();
  tx.commit();
}

}  // namespace tavu::service
