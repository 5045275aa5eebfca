#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace tavu::service {

// A stored media object; its bytes live on disk under its id.
struct MediaRecord {
  std::string id;
  std::string owner_id;
  std::string name;
  std::string mime;
  std::int64_t size = 0;
  bool encrypted = false;
};

// A resumable upload in progress: `offset` bytes of `size` are on disk and acknowledged.
struct UploadRecord : MediaRecord {
  std::int64_t offset = 0;
  std::int64_t updated_at = 0;
};

// Media and upload metadata in SQLite.
class MediaStore {
 public:
  explicit MediaStore(Database& database) : database_(database) {}

  void add_upload(const UploadRecord& upload);
  [[nodiscard]] std::optional<UploadRecord> upload(const std::string& id);
  void set_offset(const std::string& id, std::int64_t offset, std::int64_t now);
  void remove_upload(const std::string& id);
  [[nodiscard]] std::vector<UploadRecord> uploads();
  // Uploads untouched since `before`.
  [[nodiscard]] std::vector<std::string> stale_uploads(std::int64_t before);
  [[nodiscard]] std::int64_t open_uploads(const std::string& owner_id);

  // Turns a finished upload into a media object in one step.
  void complete(const UploadRecord& upload, std::int64_t now);
  void add_media(const MediaRecord& media, std::int64_t now);
  [[nodiscard]] std::optional<MediaRecord> media(const std::string& id);
  // Bytes the account holds: its media plus what its open uploads declared.
  [[nodiscard]] std::int64_t used_bytes(const std::string& owner_id);

 private:
  Database& database_;
};

}  // namespace tavu::service
