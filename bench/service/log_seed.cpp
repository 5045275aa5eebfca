/*
 * Fills the kt_leaves table of a new service database directly, with leaf indices 0 to leaves-1
 * and random 32-byte base64 values. seeded_user and seeded_device derive each leaf's names from
 * its index, so a benchmark can query any leaf it picks by number.
 */
#include "log_seed.h"

#include "store/schema.h"
#include "util/encoding.h"

namespace tavu::service::bench {

// Users repeat every 1000 leaves: leaf 1234 and leaf 234 both map to bench-user-234. The device
// name stays unique per leaf.
std::string seeded_user(std::uint64_t leaf) { return "bench-user-" + std::to_string(leaf % 1000); }

std::string seeded_device(std::uint64_t leaf) { return "bench-device-" + std::to_string(leaf); }

void seed_log(const std::filesystem::path& data_dir, std::uint64_t leaves) {
  std::filesystem::create_directories(data_dir);
  ServiceDatabase database(data_dir / "tavu.db");
  // All rows go into one transaction, committed once after the loop, instead of one commit per
  // insert.
  Transaction tx(database);
  for (std::uint64_t i = 0; i < leaves; ++i) {
    tx.prepare(
          "INSERT INTO kt_leaves (idx, user_id, device_id, identity, signing, created_at) VALUES "
          "(?1, ?2, ?3, ?4, ?5, 0)")
        .bind(1, static_cast<std::int64_t>(i))
        .bind(2, seeded_user(i))
        .bind(3, seeded_device(i))
        .bind(4, base64_encode(random_bytes(32)))
        .bind(5, base64_encode(random_bytes(32)))
        .run();
  }
  tx.commit();
}

}  // namespace tavu::service::bench
