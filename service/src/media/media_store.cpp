/*
 * Keeps media metadata in two SQL tables: media_uploads for open uploads and media for finished
 * objects. Each method runs in its own Transaction; writers call commit, readers do not. complete
 * inserts the media row and deletes the upload row in one transaction.
 */
#include "media/media_store.h"

namespace tavu::service {
namespace {

// Column order must match kUploadColumns: 0 to 5 are the media fields, 6 is received (the offset)
// and 7 is updated_at. encrypted is true when the integer is nonzero.
UploadRecord upload_row(const Statement& row) {
  return {{row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4), row.integer(5) != 0},
          row.integer(6),
          row.integer(7)};
}

// upload() appends a WHERE clause to this query; uploads() runs it unfiltered.
constexpr const char* kUploadColumns =
    "SELECT id, owner_id, name, mime, size, encrypted, received, updated_at FROM media_uploads";

void insert_media(Transaction& tx, const MediaRecord& media, std::int64_t now) {
  tx.prepare(
        "INSERT INTO media (id, owner_id, name, mime, size, encrypted, created_at) VALUES (?1, "
        "?2, ?3, ?4, ?5, ?6, ?7)")
      .bind(1, media.id)
      .bind(2, media.owner_id)
      .bind(3, media.name)
      .bind(4, media.mime)
      .bind(5, media.size)
      .bind(6, std::int64_t{media.encrypted})
      .bind(7, now)
      .run();
}

}  // namespace

void MediaStore::add_upload(const UploadRecord& upload) {
  Transaction tx(database_);
  // received is set to 0 in SQL, whatever offset the record carries.
  tx.prepare(
        "INSERT INTO media_uploads (id, owner_id, name, mime, size, encrypted, received, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7)")
      .bind(1, upload.id)
      .bind(2, upload.owner_id)
      .bind(3, upload.name)
      .bind(4, upload.mime)
      .bind(5, upload.size)
      .bind(6, std::int64_t{upload.encrypted})
      .bind(7, upload.updated_at)
      .run();
  tx.commit();
}

std::optional<UploadRecord> MediaStore::upload(const std::string& id) {
  Transaction tx(database_);
  auto row = tx.prepare(std::string(kUploadColumns) + " WHERE id = ?1");
  row.bind(1, id);
  // No matching row gives nullopt.
  if (!row.step()) return std::nullopt;
  return upload_row(row);
}

void MediaStore::set_offset(const std::string& id, std::int64_t offset, std::int64_t now) {
  Transaction tx(database_);
  // Setting updated_at with the offset means every append also postpones the stale sweep.
  tx.prepare("UPDATE media_uploads SET received = ?2, updated_at = ?3 WHERE id = ?1")
      .bind(1, id)
      .bind(2, offset)
      .bind(3, now)
      .run();
  tx.commit();
}

void MediaStore::remove_upload(const std::string& id) {
  Transaction tx(database_);
  tx.prepare("DELETE FROM media_uploads WHERE id = ?1").bind(1, id).run();
  tx.commit();
}

std::vector<UploadRecord> MediaStore::uploads() {
  Transaction tx(database_);
  auto row = tx.prepare(kUploadColumns);
  std::vector<UploadRecord> all;
  while (row.step()) all.push_back(upload_row(row));
  return all;
}

std::vector<std::string> MediaStore::stale_uploads(std::int64_t before) {
  Transaction tx(database_);
  // Strictly older than `before`; an upload updated exactly at the cutoff stays.
  auto row = tx.prepare("SELECT id FROM media_uploads WHERE updated_at < ?1");
  row.bind(1, before);
  std::vector<std::string> ids;
  while (row.step()) ids.push_back(row.text(0));
  return ids;
}

std::int64_t MediaStore::open_uploads(const std::string& owner_id) {
  Transaction tx(database_);
  auto row = tx.prepare("SELECT COUNT(*) FROM media_uploads WHERE owner_id = ?1");
  row.bind(1, owner_id);
  // COUNT always yields one row, so an owner with no uploads gets 0.
  row.step();
  return row.integer(0);
}

void MediaStore::complete(const UploadRecord& upload, std::int64_t now) {
  Transaction tx(database_);
  // The media row takes the upload's id, so the object file name and the row id stay the same.
  insert_media(
      tx, {upload.id, upload.owner_id, upload.name, upload.mime, upload.size, upload.encrypted},
      now);
  tx.prepare("DELETE FROM media_uploads WHERE id = ?1").bind(1, upload.id).run();
  tx.commit();
}

void MediaStore::add_media(const MediaRecord& media, std::int64_t now) {
  Transaction tx(database_);
  insert_media(tx, media, now);
  tx.commit();
}

std::optional<MediaRecord> MediaStore::media(const std::string& id) {
  Transaction tx(database_);
  auto row =
      tx.prepare("SELECT id, owner_id, name, mime, size, encrypted FROM media WHERE id = ?1");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  // encrypted is stored as an integer and read back as nonzero means true.
  return MediaRecord{row.text(0), row.text(1),    row.text(2),
                     row.text(3), row.integer(4), row.integer(5) != 0};
}

std::int64_t MediaStore::used_bytes(const std::string& owner_id) {
  Transaction tx(database_);
  auto row = tx.prepare(
      "SELECT (SELECT COALESCE(SUM(size), 0) FROM media WHERE owner_id = ?1) + (SELECT "
      "COALESCE(SUM(size), 0) FROM media_uploads WHERE owner_id = ?1)");
  row.bind(1, owner_id);
  row.step();
  return row.integer(0);
}

}  // namespace tavu::service
