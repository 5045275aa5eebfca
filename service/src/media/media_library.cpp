/*
 * Applies account and disk rules over MediaStore, which holds the rows, and MediaFiles, which
 * holds the bytes. A resumable upload goes create_upload, then append at the acknowledged offset,
 * then complete, which renames the file and moves the row into media; cancel and sweep drop an
 * upload instead. A Claim, an id in busy_, lets one request at a time work on an upload, and each
 * path rereads the row after taking it. mutex_ guards busy_, limits_ and available_override_.
 */
#include "media/media_library.h"

#include "util/uuid.h"

namespace tavu::service {
namespace {

Failure not_found() { return {404, "not_found", "There is no such upload."}; }

Failure busy() { return {409, "upload_busy", "The upload is still receiving bytes."}; }

Failure disk_full() {
  return {507, "insufficient_storage", "The service has no room for this file right now."};
}

// kFailed, or any value other than kDiskFull, maps to 500.
Failure write_failed(MediaFiles::Written written) {
  if (written == MediaFiles::Written::kDiskFull) return disk_full();
  return {500, "internal", "The file could not be stored. Try again."};
}

// Rounds to the nearest GiB by adding half a GiB (2^29) before shifting by 30: 1.5 GiB and the
// default 2 GiB both show as "2 GB".
std::string gib_text(std::int64_t bytes) {
  return std::to_string((bytes + (1LL << 29)) >> 30) + " GB";
}

}  // namespace

class MediaLibrary::Claim {
 public:
  Claim(MediaLibrary& library, std::string id) : library_(library), id_(std::move(id)) {
    std::lock_guard lock(library_.mutex_);
    // insert's second is false when the id is already busy, and then this claim is not held.
    held_ = library_.busy_.insert(id_).second;
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim() {
    // An unheld claim must not erase the entry that another request holds.
    if (!held_) return;
    std::lock_guard lock(library_.mutex_);
    library_.busy_.erase(id_);
  }
  [[nodiscard]] bool held() const { return held_; }

 private:
  MediaLibrary& library_;
  std::string id_;
  bool held_ = false;
};

MediaLibrary::MediaLibrary(Database& database, const Clock& clock,
                           const std::filesystem::path& folder)
    : store_(database), files_(folder), clock_(clock) {
  // Bytes written after the last acknowledged offset were never promised to anyone.
  for (const auto& upload : store_.uploads()) {
    // Cut first, then measure: the file can also be shorter than the recorded offset, or missing,
    // which is read as 0.
    files_.cut_part(upload.id, static_cast<std::uint64_t>(upload.offset));
    const auto size = files_.part_size(upload.id).value_or(0);
    if (size < static_cast<std::uint64_t>(upload.offset)) {
      // Lowers the row to the bytes actually present so the client resumes from there; updated_at
      // is kept so staleness is not reset.
      store_.set_offset(upload.id, static_cast<std::int64_t>(size), upload.updated_at);
    }
  }
}

Status MediaLibrary::admissible(const std::string& owner_id, const NewMedia& media,
                                bool new_session) {
  const auto limits = limits_for(owner_id);
  if (media.size > limits.file_bytes) {
    return Failure{413, "file_too_large",
                   "Files may be at most " + gib_text(limits.file_bytes) + " on this account."};
  }
  // Only new sessions count against open_uploads; store() passes false.
  if (new_session && store_.open_uploads(owner_id) >= limits.open_uploads) {
    return Failure{429, "too_many_uploads",
                   "Too many uploads are open. Finish or cancel one and try again."};
  }
  // used_bytes includes the declared sizes of open uploads, so in-progress uploads already count
  // toward the quota: 60 GiB used plus a 5 GiB file exceeds the default 64 GiB.
  if (store_.used_bytes(owner_id) + media.size > limits.quota_bytes) {
    return Failure{413, "quota_exceeded",
                   "Your storage is full. Delete media to make room for this file."};
  }
  // The disk check here covers the whole declared size.
  return room_for(static_cast<std::uint64_t>(media.size));
}

Status MediaLibrary::room_for(std::uint64_t bytes) {
  std::uint64_t available = 0;
  {
    std::lock_guard lock(mutex_);
    // In test mode the override replaces the real free space.
    available = available_override_.value_or(files_.available_bytes());
  }
  // With 100 MiB free, a 40 MiB write needs 40 + 64 = 104 MiB and is refused.
  if (available < bytes + kDiskReserve) return disk_full();
  return Done{};
}

Result<UploadRecord> MediaLibrary::create_upload(const std::string& owner_id,
                                                 const NewMedia& media) {
  if (auto allowed = admissible(owner_id, media, true); !allowed) return allowed.failure();
  // A new upload starts at offset 0 with updated_at set to now.
  UploadRecord upload{{new_uuid(), owner_id, media.name, media.mime, media.size, media.encrypted},
                      0,
                      clock_.now_seconds()};
  store_.add_upload(upload);
  return upload;
}

Result<UploadRecord> MediaLibrary::owned_upload(const std::string& owner_id,
                                                const std::string& id) {
  auto upload = store_.upload(id);
  // Someone else's upload is not even admitted to exist.
  if (!upload || upload->owner_id != owner_id) return not_found();
  return *upload;
}

MediaLibrary::Appended MediaLibrary::append(const std::string& owner_id, const std::string& id,
                                            std::int64_t offset, std::string_view bytes) {
  auto upload = owned_upload(owner_id, id);
  if (!upload) return {upload.failure(), 0};
  const auto conflict = [](std::int64_t at) {
    return Appended{Failure{409, "offset_mismatch", "The upload is at another offset."}, at};
  };
  const Claim claim(*this, upload->id);
  // A busy upload reports its current offset so the client can resynchronize.
  if (!claim.held()) return conflict(upload->offset);
  // Read again under the claim: a request that finished meanwhile moved the offset.
  upload = owned_upload(owner_id, id);
  if (!upload) return {upload.failure(), 0};
  // A wrong offset also reports the acknowledged offset.
  if (offset != upload->offset) return conflict(upload->offset);
  const auto end = offset + static_cast<std::int64_t>(bytes.size());
  if (end > upload->size) {
    return {Failure{413, "beyond_declared_size", "The bytes go past the upload's declared size."},
            upload->offset};
  }
  // Only this chunk's size is checked against free space.
  if (auto room = room_for(bytes.size()); !room) return {room.failure(), upload->offset};
  const auto written = files_.write_part(upload->id, static_cast<std::uint64_t>(offset), bytes);
  if (written != MediaFiles::Written::kOk) {
    // A failed write may have left bytes past the offset; cutting them keeps the file at the
    // acknowledged offset.
    files_.cut_part(upload->id, static_cast<std::uint64_t>(offset));
    return {write_failed(written), upload->offset};
  }
  // The offset is recorded only after the bytes are synced; a crash in between leaves extra bytes
  // that the constructor cuts.
  store_.set_offset(upload->id, end, clock_.now_seconds());
  return {std::nullopt, end};
}

Result<std::int64_t> MediaLibrary::received(const std::string& owner_id, const std::string& id) {
  auto upload = owned_upload(owner_id, id);
  if (!upload) return upload.failure();
  return upload->offset;
}

Result<MediaRecord> MediaLibrary::complete(const std::string& owner_id, const std::string& id) {
  auto upload = owned_upload(owner_id, id);
  if (!upload) return upload.failure();
  const Claim claim(*this, upload->id);
  if (!claim.held()) return busy();
  upload = owned_upload(owner_id, id);
  if (!upload) return upload.failure();
  // Both the recorded offset and the real file size must equal the declared size.
  if (upload->offset != upload->size ||
      files_.part_size(upload->id) != static_cast<std::uint64_t>(upload->size)) {
    return Failure{409, "upload_incomplete",
                   "The upload has " + std::to_string(upload->offset) + " of " +
                       std::to_string(upload->size) + " bytes."};
  }
  // On a failed rename the upload row is left unchanged.
  if (!files_.finish_part(upload->id)) return write_failed(MediaFiles::Written::kFailed);
  // The row moves to media only after the file has its object name.
  store_.complete(*upload, clock_.now_seconds());
  // Returns only the MediaRecord part of the upload.
  return static_cast<const MediaRecord&>(*upload);
}

Status MediaLibrary::cancel(const std::string& owner_id, const std::string& id) {
  auto upload = owned_upload(owner_id, id);
  if (!upload) return upload.failure();
  const Claim claim(*this, upload->id);
  if (!claim.held()) return busy();
  store_.remove_upload(upload->id);
  files_.remove(upload->id);
  return Done{};
}

Result<MediaRecord> MediaLibrary::store(const std::string& owner_id, const NewMedia& media,
                                        std::string_view bytes) {
  if (auto allowed = admissible(owner_id, media, false); !allowed) return allowed.failure();
  // The bytes go through a .part file and a rename, so the object name appears only after all
  // bytes are synced.
  MediaRecord record{new_uuid(), owner_id, media.name, media.mime, media.size, media.encrypted};
  if (const auto written = files_.write_part(record.id, 0, bytes);
      written != MediaFiles::Written::kOk) {
    // Any partial file is removed on failure.
    files_.remove(record.id);
    return write_failed(written);
  }
  if (!files_.finish_part(record.id)) {
    files_.remove(record.id);
    return write_failed(MediaFiles::Written::kFailed);
  }
  // The row is added only once the object file is in place.
  store_.add_media(record, clock_.now_seconds());
  return record;
}

std::optional<MediaRecord> MediaLibrary::find(const std::string& id) { return store_.media(id); }

std::filesystem::path MediaLibrary::path_of(const MediaRecord& media) const {
  return files_.object(media.id);
}

void MediaLibrary::sweep() {
  // Uploads not updated within kStaleSeconds are dropped; an upload claimed by a running request
  // is skipped until a later sweep.
  for (const auto& id : store_.stale_uploads(clock_.now_seconds() - kStaleSeconds)) {
    const Claim claim(*this, id);
    if (!claim.held()) continue;
    store_.remove_upload(id);
    files_.remove(id);
  }
}

MediaLimits MediaLibrary::limits_for(const std::string& owner_id) {
  std::lock_guard lock(mutex_);
  const auto found = limits_.find(owner_id);
  // Accounts without explicit limits get the MediaLimits defaults.
  return found == limits_.end() ? MediaLimits{} : found->second;
}

void MediaLibrary::set_limits(const std::string& owner_id, const MediaLimits& limits) {
  std::lock_guard lock(mutex_);
  limits_[owner_id] = limits;
}

void MediaLibrary::set_available_bytes(std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  available_override_ = bytes;
}

}  // namespace tavu::service
