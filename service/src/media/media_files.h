#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavu::service {

// The media folder: finished objects and uploads in progress, each a file named by its
// server-made id (never by anything a client wrote).
class MediaFiles {
 public:
  enum class Written { kOk, kDiskFull, kFailed };

  explicit MediaFiles(std::filesystem::path root);

  [[nodiscard]] std::filesystem::path object(const std::string& id) const;
  [[nodiscard]] std::filesystem::path part(const std::string& id) const;

  // Writes `bytes` at `offset` of the upload's file and syncs them to disk before returning.
  [[nodiscard]] Written write_part(const std::string& id, std::uint64_t offset,
                                   std::string_view bytes);
  // Cuts what lies past the acknowledged offset (a write that was never acknowledged).
  void cut_part(const std::string& id, std::uint64_t offset);
  [[nodiscard]] std::optional<std::uint64_t> part_size(const std::string& id) const;
  // Moves the finished upload to its object name, durably.
  [[nodiscard]] bool finish_part(const std::string& id);
  void remove(const std::string& id);

  [[nodiscard]] std::uint64_t available_bytes() const;

 private:
  void sync_folder(const std::filesystem::path& folder) const;

  std::filesystem::path objects_;
  std::filesystem::path parts_;
};

}  // namespace tavu::service
