/*
 * Stores each device's published keys and hands out its one-time prekeys, with each call working
 * through SQL inside its own Transaction. upload replaces the device's row, stocks new one-time
 * prekeys and enforces the stock cap, then leaves the commit to KeyLog::record_and_commit, which
 * also records the keys in the transparency log. fetch reads signed-in devices' bundles and, in
 * the same transaction, marks one unused one-time prekey per returned device as handed out before
 * committing.
 */
#include "keys/key_directory.h"

#include <nlohmann/json.hpp>

namespace tavu::service {
namespace {

// Only keys not yet handed out count toward the stock.
std::int64_t count_stock(Transaction& tx, const std::string& device_id) {
  auto row =
      tx.prepare("SELECT count(*) FROM one_time_prekeys WHERE device_id = ?1 AND handed_out = 0");
  row.bind(1, device_id);
  row.step();
  return row.integer(0);
}

std::optional<OneTimePrekey> hand_out(Transaction& tx, const std::string& device_id) {
  // Takes the lowest unused key_id, marks it and returns its columns in one statement; when none
  // is left the subquery yields NULL, no row changes and the result is nothing.
  auto row = tx.prepare(
      "UPDATE one_time_prekeys SET handed_out = 1 WHERE device_id = ?1 AND key_id = (SELECT "
      "min(key_id) FROM one_time_prekeys WHERE device_id = ?1 AND handed_out = 0) RETURNING "
      "key_id, public_key");
  row.bind(1, device_id);
  if (!row.step()) return std::nullopt;
  OneTimePrekey key{row.integer(0), row.text(1)};
  // Steps the statement on to its end after the single row has been read.
  while (row.step()) {
  }
  return key;
}

}  // namespace

KeyDirectory::KeyDirectory(Database& database, KeyLog& log, const Clock& clock)
    : database_(database), log_(log), clock_(clock) {}

Result<std::int64_t> KeyDirectory::upload(const Caller& caller, const Bundle& bundle) {
  Transaction tx(database_);
  {
    // A new identity makes the old one-time prekeys (and their ids) meaningless.
    auto current = tx.prepare("SELECT identity_pubkey FROM device_keys WHERE device_id = ?1");
    current.bind(1, caller.device_id);
    // A first upload finds no row and deletes nothing; a re-upload with the same identity keeps
    // the existing stock and its handed-out markers.
    if (current.step() && current.text(0) != bundle.identity_pubkey) {
      // Handed-out rows go too, so after an identity change old ids can be stocked again.
      tx.prepare("DELETE FROM one_time_prekeys WHERE device_id = ?1")
          .bind(1, caller.device_id)
          .run();
    }
  }
  // user_id is absent from the update list, so a device keeps the user it was first stored under.
  auto statement = tx.prepare(
      "INSERT INTO device_keys (device_id, user_id, identity_pubkey, signing_pubkey, "
      "signed_prekey_id, signed_prekey, signed_prekey_sig, pq_prekey_id, pq_prekey, "
      "pq_prekey_sig, caps, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
      "?12) ON CONFLICT (device_id) DO UPDATE SET identity_pubkey = ?3, signing_pubkey = ?4, "
      "signed_prekey_id = ?5, signed_prekey = ?6, signed_prekey_sig = ?7, pq_prekey_id = ?8, "
      "pq_prekey = ?9, pq_prekey_sig = ?10, caps = ?11, updated_at = ?12");
  statement.bind(1, caller.device_id)
      .bind(2, caller.user_id)
      .bind(3, bundle.identity_pubkey)
      .bind(4, bundle.signing_pubkey)
      .bind(5, bundle.signed_prekey.key_id)
      .bind(6, bundle.signed_prekey.public_key)
      .bind(7, bundle.signed_prekey.signature);
  if (bundle.pq_prekey) {
    statement.bind(8, bundle.pq_prekey->key_id)
        .bind(9, bundle.pq_prekey->public_key)
        .bind(10, bundle.pq_prekey->signature);
  } else {
    statement.bind_null(8).bind_null(9).bind_null(10);
  }
  // caps are stored as JSON array text, e.g. ["a","b"], and fetch parses them back.
  statement.bind(11, nlohmann::json(bundle.caps).dump()).bind(12, clock_.now_seconds()).run();

  for (const auto& key : bundle.one_time_prekeys) {
    // An id already present, even one already handed out, is left as it is and not stocked again.
    tx.prepare(
          "INSERT INTO one_time_prekeys (device_id, key_id, public_key) VALUES (?1, ?2, ?3) ON "
          "CONFLICT (device_id, key_id) DO NOTHING")
        .bind(1, caller.device_id)
        .bind(2, key.key_id)
        .bind(3, key.public_key)
        .run();
  }
  // Counted after the inserts: with 950 in stock, an upload of 100 new ids gives 1050 and is
  // refused, and this return comes before record_and_commit, the only commit on this path.
  const auto stock = count_stock(tx, caller.device_id);
  if (stock > kMaxStock) {
    return bad_request(
        "The service keeps at most " + std::to_string(kMaxStock) + " one-time prekeys per device.",
        "too_many_prekeys");
  }
  tx.prepare("UPDATE devices SET identity_pubkey = ?2 WHERE id = ?1")
      .bind(1, caller.device_id)
      .bind(2, bundle.identity_pubkey)
      .run();
  // This commits tx even when the keys repeat the device's newest log entry, so the bundle is
  // saved either way.
  log_.record_and_commit(tx, LogEntry{caller.user_id, caller.device_id, bundle.identity_pubkey,
                                      bundle.signing_pubkey});
  return stock;
}

std::int64_t KeyDirectory::remaining(const Caller& caller) {
  Transaction tx(database_);
  // Only reads; tx is never committed.
  return count_stock(tx, caller.device_id);
}

Result<FetchedBundle> KeyDirectory::fetch_latest(const std::string& user_id) {
  auto bundles = fetch(user_id, true);
  if (bundles.empty()) return Failure{404, "not_found", "This user has published no keys."};
  return std::move(bundles.front());
}

std::vector<FetchedBundle> KeyDirectory::fetch_all(const std::string& user_id) {
  return fetch(user_id, false);
}

std::vector<FetchedBundle> KeyDirectory::fetch(const std::string& user_id, bool latest_only) {
  Transaction tx(database_);
  std::vector<FetchedBundle> bundles;
  {
    // Only signed-in devices: a signed-out one would never read what is sealed for it.
    auto rows = tx.prepare(
        "SELECT k.device_id, k.identity_pubkey, k.signing_pubkey, k.signed_prekey_id, "
        "k.signed_prekey, k.signed_prekey_sig, k.pq_prekey_id, k.pq_prekey, k.pq_prekey_sig, "
        "k.caps, d.platform, d.created_at FROM device_keys k JOIN device_tokens t ON "
        "t.device_id = k.device_id JOIN devices d ON d.id = k.device_id WHERE k.user_id = ?1 "
        "ORDER BY k.updated_at DESC, k.device_id");
    rows.bind(1, user_id);
    while (rows.step()) {
      FetchedBundle bundle{user_id,
                           rows.text(0),
                           rows.text(1),
                           rows.text(2),
                           SignedPrekey{rows.integer(3), rows.text(4), rows.text(5)},
                           std::nullopt,
                           std::nullopt,
                           {},
                           rows.text(10),
                           rows.integer(11)};
      if (!rows.is_null(6)) {
        bundle.pq_prekey = SignedPrekey{rows.integer(6), rows.text(7), rows.text(8)};
      }
      bundle.caps = nlohmann::json::parse(rows.text(9)).get<std::vector<std::string>>();
      bundles.push_back(std::move(bundle));
      // With latest_only the loop stops after the first row, which by the ORDER BY is the most
      // recently updated device, ties going to the smaller device_id.
      if (latest_only) break;
    }
  }
  // Runs after the SELECT's scope has closed; each returned device uses up one one-time prekey,
  // and a device with none left gets an empty one_time_prekey.
  for (auto& bundle : bundles) bundle.one_time_prekey = hand_out(tx, bundle.device_id);
  // The commit makes the handouts permanent, so a later fetch gets the next key.
  tx.commit();
  return bundles;
}

}  // namespace tavu::service
