#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavu::service::bench {

// Writes `leaves` log entries straight into a fresh data folder's database, far faster than
// uploading that many bundles. The service signs a head over them when it starts.
void seed_log(const std::filesystem::path& data_dir, std::uint64_t leaves);

std::string seeded_user(std::uint64_t leaf);
std::string seeded_device(std::uint64_t leaf);

}  // namespace tavu::service::bench
