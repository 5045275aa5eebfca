/*
 * Keeps media bytes in two owner-only folders: uploads in progress as "<id>.part" under "uploads"
 * and finished objects under "objects". write_part writes at an offset and syncs the data before
 * reporting success. finish_part renames the part to its object name and syncs both folders.
 * Failures are returned as codes or bools, or ignored, rather than thrown.
 */
#include "media/media_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavu::service {
namespace {

std::filesystem::path owner_only_folder(const std::filesystem::path& folder) {
  // Permissions are replaced only on a folder this call created; an existing folder keeps its
  // mode.
  if (std::filesystem::create_directories(folder)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  return folder;
}

// Closes the descriptor when it goes out of scope, so each early return in write_part and
// sync_folder releases it; a failed open's -1 is never closed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

MediaFiles::MediaFiles(std::filesystem::path root)
    : objects_(owner_only_folder(root / "objects")), parts_(owner_only_folder(root / "uploads")) {}

std::filesystem::path MediaFiles::object(const std::string& id) const { return objects_ / id; }

std::filesystem::path MediaFiles::part(const std::string& id) const {
  return parts_ / (id + ".part");
}

MediaFiles::Written MediaFiles::write_part(const std::string& id, std::uint64_t offset,
                                           std::string_view bytes) {
  // Without O_TRUNC, an existing part keeps its bytes, so a resumed upload writes into the same
  // file; 0600 leaves it readable only by its owner.
  const Descriptor fd(::open(part(id).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return errno == ENOSPC ? Written::kDiskFull : Written::kFailed;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite may write fewer bytes than asked, so the loop continues from where it stopped.
    const auto wrote = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(offset + done));
    // A write interrupted by a signal is retried.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return errno == ENOSPC ? Written::kDiskFull : Written::kFailed;
    done += static_cast<std::size_t>(wrote);
  }
  // The bytes reach the disk before kOk, which is what lets the caller acknowledge the offset.
  if (::fdatasync(fd.get()) != 0) return errno == ENOSPC ? Written::kDiskFull : Written::kFailed;
  return Written::kOk;
}

void MediaFiles::cut_part(const std::string& id, std::uint64_t offset) {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(part(id), ignored);
  // Only shrinks: a missing file or one already at most `offset` bytes is left as is.
  if (ignored || size <= offset) return;
  std::filesystem::resize_file(part(id), offset, ignored);
}

std::optional<std::uint64_t> MediaFiles::part_size(const std::string& id) const {
  std::error_code error;
  const auto size = std::filesystem::file_size(part(id), error);
  if (error) return std::nullopt;
  return size;
}

bool MediaFiles::finish_part(const std::string& id) {
  std::error_code error;
  std::filesystem::rename(part(id), object(id), error);
  if (error) return false;
  // Syncing both folders makes the new object entry and the removed part entry durable.
  sync_folder(objects_);
  sync_folder(parts_);
  return true;
}

void MediaFiles::remove(const std::string& id) {
  std::error_code ignored;
  std::filesystem::remove(part(id), ignored);
  std::filesystem::remove(object(id), ignored);
}

std::uint64_t MediaFiles::available_bytes() const {
  std::error_code error;
  // An error reports 0 bytes free, which room_for treats as a full disk.
  const auto space = std::filesystem::space(objects_, error);
  return error ? 0 : space.available;
}

void MediaFiles::sync_folder(const std::filesystem::path& folder) const {
  // A directory opened read-only can still be fsynced so that its entries persist; if the open
  // fails, the sync is skipped.
  const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace tavu::service
