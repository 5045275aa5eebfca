#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "media/media_files.h"
#include "media/media_store.h"
#include "store/database.h"
#include "util/clock.h"
#include "util/result.h"

namespace tavu::service {

// What one account may store.
struct MediaLimits {
  std::int64_t file_bytes = 2LL * 1024 * 1024 * 1024;
  std::int64_t quota_bytes = 64LL * 1024 * 1024 * 1024;
  std::int64_t open_uploads = 16;
};

struct NewMedia {
  std::string name;
  std::string mime;
  std::int64_t size = 0;
  bool encrypted = false;
};

// Media objects and resumable uploads: the rules over the metadata store and the files.
// An append is on disk before it is acknowledged; whatever a crash left past the acknowledged
// offset is cut when the library opens.
class MediaLibrary {
 public:
  // Every chunk but the last fills whole sealed chunks of 65 552 bytes.
  static constexpr std::int64_t kChunkBytes = 32 * 65552;
  static constexpr std::int64_t kSimpleUploadBytes = 24LL * 1024 * 1024;
  // Uploads untouched this long are removed with their bytes.
  static constexpr std::int64_t kStaleSeconds = 24 * 60 * 60;
  // Room kept free on the disk for the database and the service itself.
  static constexpr std::uint64_t kDiskReserve = 64ULL * 1024 * 1024;

  MediaLibrary(Database& database, const Clock& clock, const std::filesystem::path& folder);

  Result<UploadRecord> create_upload(const std::string& owner_id, const NewMedia& media);
  struct Appended {
    std::optional<Failure> failure;
    std::int64_t offset = 0;  // acknowledged bytes, also on a conflict
  };
  Appended append(const std::string& owner_id, const std::string& id, std::int64_t offset,
                  std::string_view bytes);
  Result<std::int64_t> received(const std::string& owner_id, const std::string& id);
  Result<MediaRecord> complete(const std::string& owner_id, const std::string& id);
  Status cancel(const std::string& owner_id, const std::string& id);
  // A whole file in one request.
  Result<MediaRecord> store(const std::string& owner_id, const NewMedia& media,
                            std::string_view bytes);

  [[nodiscard]] std::optional<MediaRecord> find(const std::string& id);
  [[nodiscard]] std::filesystem::path path_of(const MediaRecord& media) const;

  // Removes stale uploads; the service's sweep timer calls it.
  void sweep();

  [[nodiscard]] MediaLimits limits_for(const std::string& owner_id);
  // Test mode: one account's limits, and the free disk space the checks see.
  void set_limits(const std::string& owner_id, const MediaLimits& limits);
  void set_available_bytes(std::optional<std::uint64_t> bytes);

 private:
  Status admissible(const std::string& owner_id, const NewMedia& media, bool new_session);
  Status room_for(std::uint64_t bytes);
  Result<UploadRecord> owned_upload(const std::string& owner_id, const std::string& id);
  // One request at a time per upload; a second one meanwhile is a conflict.
  class Claim;

  MediaStore store_;
  MediaFiles files_;
  const Clock& clock_;
  std::mutex mutex_;
  std::set<std::string> busy_;
  std::map<std::string, MediaLimits> limits_;
  std::optional<std::uint64_t> available_override_;
};

}  // namespace tavu::service
