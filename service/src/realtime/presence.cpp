/*
 * Counts each user's open sockets in memory and keeps last-seen times both in memory and in the
 * users table. opened and closed return true only on the change from zero to one socket and from
 * one to zero, which are the moments worth announcing. state reads memory first and falls back to
 * the stored time for a user not remembered since start.
 */
#include "realtime/presence.h"

#include <cstdio>
#include <exception>

namespace tavu::service::realtime {

bool PresenceTracker::opened(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  // The count reaches 1 only on the first socket, so a second tab returns false.
  return ++sockets_[user_id] == 1;
}

bool PresenceTracker::closed(const std::string& user_id, std::int64_t now_ms) {
  {
    std::lock_guard lock(mutex_);
    const auto found = sockets_.find(user_id);
    // A close for a user with no count, such as a repeated close, changes nothing and returns
    // false.
    if (found == sockets_.end()) return false;
    if (--found->second > 0) return false;
    sockets_.erase(found);
    last_seen_[user_id] = now_ms;
  }
  // The database write happens after the mutex is released, so slow storage never holds up other
  // sockets' opens and closes.
  store_last_seen(user_id, now_ms);
  return true;
}

PresenceTracker::State PresenceTracker::state(const std::string& user_id) const {
  // The memory check and the database read are separate steps so that the read does not hold the
  // mutex, which lets a close land between them.
  if (!remembered(user_id)) {
    if (const auto stored = stored_last_seen(user_id)) {
      std::lock_guard lock(mutex_);
      last_seen_.try_emplace(user_id, *stored);  // a close meanwhile is newer and stays
    }
  }
  std::lock_guard lock(mutex_);
  State state;
  state.online = sockets_.contains(user_id);
  if (const auto seen = last_seen_.find(user_id); seen != last_seen_.end()) {
    state.last_seen = seen->second;
  }
  return state;
}

bool PresenceTracker::remembered(const std::string& user_id) const {
  std::lock_guard lock(mutex_);
  return last_seen_.contains(user_id);
}

void PresenceTracker::store_last_seen(const std::string& user_id, std::int64_t now_ms) {
  // Runs on a socket's strand: a failed write is logged, and memory still answers until a
  // restart.
  try {
    Transaction tx(database_);
    // Writes from two closes may land out of order; the later time stays.
    tx.prepare("UPDATE users SET last_seen = max(COALESCE(last_seen, ?2), ?2) WHERE id = ?1")
        .bind(1, user_id)
        .bind(2, now_ms)
        .run();
    tx.commit();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "storing last seen failed: %s\n", error.what());
  }
}

std::optional<std::string> PresenceTracker::platform_of(const std::string& device_id) const {
  Transaction tx(database_);
  auto row = tx.prepare("SELECT platform FROM devices WHERE id = ?1");
  row.bind(1, device_id);
  // A device without a row has no platform.
  if (!row.step()) return std::nullopt;
  return row.text(0);
}

std::optional<std::int64_t> PresenceTracker::stored_last_seen(const std::string& user_id) const {
  Transaction tx(database_);
  auto row = tx.prepare("SELECT last_seen FROM users WHERE id = ?1");
  row.bind(1, user_id);
  // No row, or a null last_seen, gives nothing, and state then reports the user as never seen.
  if (!row.step() || row.is_null(0)) return std::nullopt;
  return row.integer(0);
}

}  // namespace tavu::service::realtime
