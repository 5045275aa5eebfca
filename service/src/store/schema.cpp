/*
 * Holds the service schema as an ordered list of SQL scripts and applies the ones a database
 * lacks. The count of applied scripts is kept in SQLite's user_version, so script i, counted from
 * zero, takes the database to version i + 1; ServiceDatabase runs migrate in its constructor, so a
 * database is migrated before any other use. The scripts after the first add tables, columns and
 * indexes for conversations, passkeys, phone locks, per-member settings, friends, media, privacy
 * and calls, and one of them rewrites rows rather than shape. A database at a higher version than
 * the list knows is refused.
 */
#include "store/schema.h"

#include <array>
#include <string>

namespace tavu::service {
namespace {

// Append new steps; never edit a step that has shipped.
constexpr std::array kMigrations = {
    R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  email TEXT UNIQUE,
  display_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  credentials_set INTEGER NOT NULL DEFAULT 1,
  is_admin INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE devices (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  platform TEXT NOT NULL,
  device_name TEXT NOT NULL,
  identity_pubkey TEXT,
  rotate_identity INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX devices_by_user ON devices(user_id);
CREATE TABLE device_tokens (
  device_id TEXT PRIMARY KEY REFERENCES devices(id),
  access_hash TEXT NOT NULL UNIQUE,
  access_expires INTEGER NOT NULL,
  refresh_hash TEXT NOT NULL UNIQUE,
  refresh_expires INTEGER NOT NULL
);
CREATE TABLE step_up_tokens (
  token_hash TEXT PRIMARY KEY,
  device_id TEXT NOT NULL REFERENCES devices(id),
  expires INTEGER NOT NULL
);
CREATE TABLE codes (
  purpose TEXT NOT NULL,
  address TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  expires INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (purpose, address)
);
CREATE TABLE device_keys (
  device_id TEXT PRIMARY KEY REFERENCES devices(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  identity_pubkey TEXT NOT NULL,
  signing_pubkey TEXT NOT NULL,
  signed_prekey_id INTEGER NOT NULL,
  signed_prekey TEXT NOT NULL,
  signed_prekey_sig TEXT NOT NULL,
  pq_prekey_id INTEGER,
  pq_prekey TEXT,
  pq_prekey_sig TEXT,
  caps TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX device_keys_by_user ON device_keys(user_id, updated_at);
CREATE TABLE one_time_prekeys (
  device_id TEXT NOT NULL REFERENCES devices(id),
  key_id INTEGER NOT NULL,
  public_key TEXT NOT NULL,
  handed_out INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (device_id, key_id)
);
CREATE TABLE kt_leaves (
  idx INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  identity TEXT NOT NULL,
  signing TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX kt_leaves_by_device ON kt_leaves(device_id, idx);
CREATE INDEX kt_leaves_by_user ON kt_leaves(user_id, idx);
CREATE TABLE kt_head (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  log_public_key TEXT NOT NULL,
  size INTEGER NOT NULL,
  root BLOB NOT NULL,
  time INTEGER NOT NULL,
  sig BLOB NOT NULL
);
CREATE TABLE backups (
  user_id TEXT PRIMARY KEY REFERENCES users(id),
  data BLOB NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE diagnostics (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  device_id TEXT NOT NULL,
  platform TEXT NOT NULL,
  version TEXT NOT NULL,
  category TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
)sql",
    // Conversations, membership with read and delivery marks, and messages.
    R"sql(
CREATE TABLE conversations (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  encrypted INTEGER NOT NULL DEFAULT 0,
  pair_key TEXT UNIQUE,
  created_by TEXT NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL,
  last_seq INTEGER NOT NULL DEFAULT 0,
  last_message_at INTEGER
);
CREATE TABLE conversation_members (
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  role TEXT NOT NULL,
  joined_at INTEGER NOT NULL,
  read_seq INTEGER NOT NULL DEFAULT 0,
  delivered_seq INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (conversation_id, user_id)
);
CREATE INDEX conversation_members_by_user ON conversation_members(user_id);
CREATE TABLE messages (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  seq INTEGER NOT NULL,
  sender_id TEXT NOT NULL REFERENCES users(id),
  sender_device_id TEXT NOT NULL,
  client_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  body TEXT NOT NULL,
  ciphertext TEXT NOT NULL,
  reply_to TEXT NOT NULL,
  ratchet_header TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  deleted_at INTEGER,
  deleted_by TEXT,
  UNIQUE (conversation_id, seq),
  UNIQUE (sender_id, client_id)
);
)sql",
    // QR device links; passkeys with their WebAuthn user handles and one-time challenges.
    R"sql(
CREATE TABLE qr_links (
  id TEXT PRIMARY KEY,
  secret_hash TEXT NOT NULL,
  platform TEXT NOT NULL,
  device_name TEXT NOT NULL,
  identity_pubkey TEXT NOT NULL,
  expires INTEGER NOT NULL,
  approved_by TEXT REFERENCES users(id),
  delivered INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE passkey_users (
  user_id TEXT PRIMARY KEY REFERENCES users(id),
  handle TEXT NOT NULL UNIQUE
);
CREATE TABLE passkeys (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  name TEXT NOT NULL,
  public_key BLOB NOT NULL,
  sign_count INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX passkeys_by_user ON passkeys(user_id);
CREATE TABLE passkey_challenges (
  id TEXT PRIMARY KEY,
  purpose TEXT NOT NULL,
  challenge TEXT NOT NULL,
  user_id TEXT REFERENCES users(id),
  expires INTEGER NOT NULL
);
)sql",
    // Phone numbers of accounts, the registration lock's PIN and its continuation tokens.
    R"sql(
ALTER TABLE users ADD COLUMN phone TEXT;
CREATE UNIQUE INDEX users_by_phone ON users(phone) WHERE phone IS NOT NULL;
CREATE TABLE reglocks (
  user_id TEXT PRIMARY KEY REFERENCES users(id),
  pin_hash TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE reglock_tokens (
  token_hash TEXT PRIMARY KEY,
  phone TEXT NOT NULL,
  expires INTEGER NOT NULL
);
)sql",
    // What each member keeps about a conversation apart from the others, conversation-wide
    // disappearing timers and descriptions, message expiry, drafts and reports.
    R"sql(
ALTER TABLE conversations ADD COLUMN description TEXT NOT NULL DEFAULT '';
ALTER TABLE conversations ADD COLUMN disappear_sec INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN expires_at INTEGER;
CREATE TABLE conversation_settings (
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  user_id TEXT NOT NULL REFERENCES users(id),
  muted INTEGER NOT NULL DEFAULT 0,
  archived INTEGER NOT NULL DEFAULT 0,
  pinned_at INTEGER,
  marked_unread INTEGER NOT NULL DEFAULT 0,
  theme TEXT NOT NULL DEFAULT 'default',
  cleared_seq INTEGER NOT NULL DEFAULT 0,
  accepted INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (conversation_id, user_id)
);
CREATE TABLE drafts (
  user_id TEXT NOT NULL REFERENCES users(id),
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  body TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, conversation_id)
);
CREATE TABLE reports (
  id TEXT PRIMARY KEY,
  reporter_id TEXT NOT NULL REFERENCES users(id),
  target_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  reason TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX messages_by_sender ON messages(conversation_id, sender_id);
)sql",
    // The expiry sweep finds due messages by time; last-seen times outlive a restart.
    R"sql(
CREATE INDEX messages_by_expiry ON messages(expires_at) WHERE expires_at IS NOT NULL;
ALTER TABLE users ADD COLUMN last_seen INTEGER;
)sql",
    // After a password reset, a single-use token lets the recovery screen remove passkeys.
    R"sql(
CREATE TABLE passkey_removal_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL UNIQUE REFERENCES users(id),
  expires INTEGER NOT NULL
);
)sql",
    // A group from someone a member has not accepted is a request; the groups made before
    // stay accepted by all of their members.
    R"sql(
INSERT INTO conversation_settings (conversation_id, user_id, accepted)
SELECT m.conversation_id, m.user_id, 1 FROM conversation_members m
JOIN conversations c ON c.id = m.conversation_id WHERE c.kind = 'group'
ON CONFLICT (conversation_id, user_id) DO UPDATE SET accepted = 1;
)sql",
    // Friends (a row each way), pending friend requests and blocks.
    R"sql(
CREATE TABLE friendships (
  user_id TEXT NOT NULL REFERENCES users(id),
  friend_id TEXT NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, friend_id)
);
CREATE TABLE friend_requests (
  from_id TEXT NOT NULL REFERENCES users(id),
  to_id TEXT NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (from_id, to_id)
);
CREATE INDEX friend_requests_by_addressee ON friend_requests(to_id);
CREATE TABLE blocks (
  blocker_id TEXT NOT NULL REFERENCES users(id),
  blocked_id TEXT NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (blocker_id, blocked_id)
);
CREATE INDEX blocks_by_blocked ON blocks(blocked_id);
)sql",
    // Contact codes: only their hashes, each for 90 seconds.
    R"sql(
CREATE TABLE contact_codes (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  expires_at INTEGER NOT NULL
);
CREATE INDEX contact_codes_by_user ON contact_codes(user_id);
)sql",
    // Media objects and resumable uploads; the bytes are files named by these ids.
    R"sql(
CREATE TABLE media (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL REFERENCES users(id),
  name TEXT NOT NULL,
  mime TEXT NOT NULL,
  size INTEGER NOT NULL,
  encrypted INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX media_by_owner ON media(owner_id);
CREATE TABLE media_uploads (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL REFERENCES users(id),
  name TEXT NOT NULL,
  mime TEXT NOT NULL,
  size INTEGER NOT NULL,
  encrypted INTEGER NOT NULL,
  received INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX media_uploads_by_owner ON media_uploads(owner_id);
)sql",
    // Privacy choices; NULL keeps a field's default.
    R"sql(
CREATE TABLE privacy_settings (
  user_id TEXT PRIMARY KEY REFERENCES users(id),
  last_seen TEXT,
  profile_photo TEXT,
  group_invites TEXT,
  calls TEXT,
  default_disappear_sec INTEGER,
  default_secret_chats INTEGER,
  read_receipts INTEGER,
  typing INTEGER,
  find_by_phone INTEGER,
  find_by_username INTEGER
);
)sql",
    // One-to-one calls: the live state the relay needs after a restart, then the history. The
    // offer is kept only while the call rings; the devices bind the call to their sockets.
    R"sql(
CREATE TABLE calls (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id),
  media TEXT NOT NULL,
  state TEXT NOT NULL,
  caller_id TEXT NOT NULL REFERENCES users(id),
  caller_device_id TEXT NOT NULL,
  caller_status TEXT NOT NULL,
  caller_lost_at INTEGER,
  callee_id TEXT NOT NULL REFERENCES users(id),
  callee_device_id TEXT,
  callee_status TEXT NOT NULL,
  callee_lost_at INTEGER,
  callee_reached INTEGER NOT NULL DEFAULT 0,
  offer_sdp TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  answered_at INTEGER,
  ended_at INTEGER
);
CREATE INDEX calls_live ON calls(state) WHERE state != 'ended';
CREATE INDEX calls_by_caller ON calls(caller_id, created_at);
CREATE INDEX calls_by_callee ON calls(callee_id, created_at);
)sql",
};

}  // namespace

// Everything happens in one IMMEDIATE transaction under the connection lock: either all missing
// scripts and the new user_version land together, or, when any script or the version write throws,
// the unwinding Transaction rolls back and the database keeps its old schema and version. SQLite
// allows CREATE and ALTER inside a transaction, which is what makes this all-or-nothing.
void migrate(Database& database) {
  // The Transaction takes the Database mutex and the write lock, so no other thread of this
  // process and no other writer sees or changes the schema mid-migration.
  Transaction tx(database);
  // A new, empty database reports user_version 0, which makes every script run.
  std::int64_t version = 0;
  {
    auto statement = tx.prepare("PRAGMA user_version");
    // The version is read only when a row comes back; otherwise it stays 0.
    if (statement.step()) version = statement.integer(0);
  }
  // The list holds thirteen scripts, so a stored version of 14 or more is refused with an
  // exception, and the unwinding Transaction rolls back, leaving the file exactly as it was.
  if (version > static_cast<std::int64_t>(kMigrations.size())) {
    throw std::runtime_error("the database was written by a newer service (schema " +
                             std::to_string(version) + ")");
  }
  // Starts at the first missing script: with a stored version of 3, indexes 3 through 12 run and
  // the version becomes 13; at version 13 the loop runs nothing. This index-to-version mapping is
  // why scripts are only appended: an edited script never reruns on databases already past it, and
  // a reordered list would skip or repeat work.
  for (auto step = static_cast<std::size_t>(version); step < kMigrations.size(); ++step) {
    // exec rather than prepare, because a script holds several statements and sqlite3_exec runs
    // them all in turn; the first failing statement throws and ends the migration.
    tx.exec(kMigrations[step]);
  }
  // PRAGMA takes no bound parameters; the value is our own constant.
  tx.exec(("PRAGMA user_version = " + std::to_string(kMigrations.size())).c_str());
  // Until this commit nothing is visible to other connections; when no script ran, the version
  // written equals the one read.
  tx.commit();
}

}  // namespace tavu::service
