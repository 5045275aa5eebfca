/*
 * Keeps QR link requests in the qr_links table and moves each one through creation, approval and a
 * single delivery. create stores the id, a SHA-256 hash of the secret and the asking device. Every
 * later call finds the row by id and secret through find_link, which also refuses rows that were
 * delivered or have expired. approve records the approving user after check_link confirms that the
 * row is not yet approved and that the device key matches. status then marks the row delivered and
 * signs the stored device in as that user.
 */
#include "qr/link_requests.h"

#include <sodium.h>

#include "auth/secrets.h"
#include "util/uuid.h"
#include "util/sha256.h"

namespace tavu::service {
namespace {

struct StoredLink {
  DeviceInfo device;
  std::optional<std::string> approved_by;
};

// sodium_memcmp takes the same time wherever the bytes differ. Digests of different lengths are
// rejected before the comparison.
bool same_hash(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The request behind (id, secret), or why it cannot be used.
Result<StoredLink> find_link(Transaction& tx, const std::string& id, const std::string& secret,
                             std::int64_t now) {
  auto row = tx.prepare(
      "SELECT secret_hash, platform, device_name, identity_pubkey, expires, approved_by, "
      "delivered FROM qr_links WHERE id = ?1");
  row.bind(1, id);
  // An unknown id and a wrong secret get the same 404, so the answer does not show which ids
  // exist.
  if (!row.step() || !same_hash(row.text(0), sha256_hex(secret))) {
    return Failure{404, "qr_not_found", "This QR code is unknown. Create a new one."};
  }
  // Delivery is checked before expiry, so a used code still reads qr_used after it expires.
  if (row.integer(6) != 0) {
    return Failure{410, "qr_used", "This QR code has already been used. Create a new one."};
  }
  if (row.integer(4) <= now) {
    return Failure{410, "qr_expired", "This QR code has expired. Create a new one."};
  }
  return StoredLink{DeviceInfo{row.text(1), row.text(2), row.text(3)}, row.optional_text(5)};
}

Status check_link(const StoredLink& link, const std::string& identity_pubkey) {
  if (link.approved_by) {
    return Failure{409, "qr_already_approved", "This QR code has already been approved."};
  }
  // The stored key is always present here, because find_link builds it from the identity_pubkey
  // column, which create always fills.
  const auto& key = *link.device.identity_pubkey;
  if (key.size() != identity_pubkey.size() ||
      sodium_memcmp(key.data(), identity_pubkey.data(), key.size()) != 0) {
    return Failure{409, "qr_key_mismatch",
                   "The device key does not match this QR code. Create a new one."};
  }
  return Done{};
}

}  // namespace

LinkRequests::LinkRequests(Database& database, const Clock& clock, Accounts& accounts)
    : database_(database), clock_(clock), accounts_(accounts) {}

Result<NewLink> LinkRequests::create(const DeviceInfo& device) {
  if (!device.identity_pubkey) {
    return bad_request("identity_pubkey must be a base64 32-byte key.", "invalid_key");
  }
  if (auto checked = accounts_.validate_device(device); !checked) return checked.failure();
  const auto now = clock_.now_seconds();
  NewLink link{new_uuid(), new_token()};
  Transaction tx(database_);
  // Ended requests stay a while so a late poll reads "expired" rather than "unknown".
  tx.prepare("DELETE FROM qr_links WHERE expires <= ?1").bind(1, now - kLifetime).run();
  tx.prepare(
        "INSERT INTO qr_links (id, secret_hash, platform, device_name, identity_pubkey, expires) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, link.id)
      .bind(2, sha256_hex(link.secret))
      .bind(3, device.platform)
      .bind(4, device.device_name)
      .bind(5, *device.identity_pubkey)
      .bind(6, now + kLifetime)
      .run();
  tx.commit();
  return link;
}

Result<std::optional<LinkedDevice>> LinkRequests::status(const std::string& id,
                                                         const std::string& secret) {
  StoredLink link;
  {
    Transaction tx(database_);
    auto found = find_link(tx, id, secret, clock_.now_seconds());
    if (!found) return found.failure();
    // While the request is still waiting, nothing is written and the transaction is dropped
    // without a commit.
    if (!found->approved_by) return std::optional<LinkedDevice>();
    // Marked before the session exists: at most one reader ever gets it.
    tx.prepare("UPDATE qr_links SET delivered = 1 WHERE id = ?1 AND delivered = 0")
        .bind(1, id)
        .run();
    // No change means another status call marked the row delivered after this one read it.
    if (tx.changes() != 1) {
      return Failure{410, "qr_used", "This QR code has already been used. Create a new one."};
    }
    tx.commit();
    link = std::move(*found);
  }
  // The session is created after the commit. If sign_in_device fails, the row stays delivered and
  // later calls get qr_used.
  auto session = accounts_.sign_in_device(*link.approved_by, link.device);
  if (!session) return session.failure();
  return std::optional<LinkedDevice>(
      LinkedDevice{std::move(*session), std::move(*link.device.identity_pubkey)});
}

Status LinkRequests::check_approval(const std::string& id, const std::string& secret,
                                    const std::string& identity_pubkey) {
  // Nothing is written and the transaction is never committed.
  Transaction tx(database_);
  auto found = find_link(tx, id, secret, clock_.now_seconds());
  if (!found) return found.failure();
  return check_link(*found, identity_pubkey);
}

Status LinkRequests::approve(const Caller& approver, const std::string& id,
                             const std::string& secret, const std::string& identity_pubkey) {
  Transaction tx(database_);
  auto found = find_link(tx, id, secret, clock_.now_seconds());
  if (!found) return found.failure();
  if (auto checked = check_link(*found, identity_pubkey); !checked) return checked;
  // The approved_by IS NULL condition stops a concurrent approval from replacing the first
  // approver.
  tx.prepare("UPDATE qr_links SET approved_by = ?2 WHERE id = ?1 AND approved_by IS NULL")
      .bind(1, id)
      .bind(2, approver.user_id)
      .run();
  tx.commit();
  return Done{};
}

}  // namespace tavu::service
