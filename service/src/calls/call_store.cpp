/*
 * Keeps the calls table for one-to-one calls. Each method opens its own transaction, runs one
 * statement, and returns either the rows it read or whether a row changed. A call is inserted by
 * begin, moves from ringing to active in answer, and moves to ended in end. Each of these steps is
 * guarded in SQL by the state it expects, so a repeated or late step returns false instead of
 * overwriting. set_lost and lose_all record when a party's socket went away, and end clears those
 * marks.
 */
#include "calls/call_store.h"

namespace tavu::service::calls {
namespace {

// read_call reads columns by their index in this list, so adding or moving a column means changing
// both; the two status columns are written but never selected here.
constexpr const char* kCallColumns =
    "id, conversation_id, media, state, caller_id, caller_device_id, callee_id, "
    "callee_device_id, caller_lost_at, callee_lost_at, callee_reached, offer_sdp, created_at, "
    "answered_at";

// Maps one row selected with kCallColumns into a Call. Nullable columns become empty optionals,
// and any nonzero callee_reached counts as true.
Call read_call(const Statement& row) {
  Call call;
  call.id = row.text(0);
  call.conversation_id = row.text(1);
  call.media = row.text(2);
  call.state = row.text(3);
  call.caller_id = row.text(4);
  call.caller_device_id = row.text(5);
  call.callee_id = row.text(6);
  call.callee_device_id = row.optional_text(7);
  call.caller_lost_at = row.optional_integer(8);
  call.callee_lost_at = row.optional_integer(9);
  call.callee_reached = row.integer(10) != 0;
  call.offer_sdp = row.text(11);
  call.created_at = row.integer(12);
  call.answered_at = row.optional_integer(13);
  return call;
}

}  // namespace

// The change count is read inside the same transaction as the insert. ON CONFLICT DO NOTHING
// leaves an existing row untouched and yields 0 changes, so a repeated id returns false instead of
// failing.
bool CallStore::begin(const Call& call, const std::string& caller_status,
                      const std::string& callee_status) {
  Transaction tx(database_);
  auto insert = tx.prepare(
      "INSERT INTO calls (id, conversation_id, media, state, caller_id, caller_device_id, "
      "caller_status, callee_id, callee_status, offer_sdp, created_at, ended_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT(id) DO NOTHING");
  insert.bind(1, call.id)
      .bind(2, call.conversation_id)
      .bind(3, call.media)
      .bind(4, call.state)
      .bind(5, call.caller_id)
      .bind(6, call.caller_device_id)
      .bind(7, caller_status)
      .bind(8, call.callee_id)
      .bind(9, callee_status)
      .bind(10, call.offer_sdp)
      .bind(11, call.created_at);
  // A call stored already ended gets ended_at equal to created_at, so it ends the moment it was
  // made; any other state leaves ended_at null until end sets it.
  if (call.state == "ended") {
    insert.bind(12, call.created_at);
  } else {
    insert.bind_null(12);
  }
  insert.run();
  const bool made = tx.changes() == 1;
  tx.commit();
  return made;
}

// An empty optional when no row has this id.
std::optional<Call> CallStore::find(const std::string& call_id) {
  Transaction tx(database_);
  auto row = tx.prepare(std::string("SELECT ") + kCallColumns + " FROM calls WHERE id = ?1");
  row.bind(1, call_id);
  if (!row.step()) return std::nullopt;
  return read_call(row);
}

// Ringing and active calls, in no set order since the query has no ORDER BY.
std::vector<Call> CallStore::live() {
  Transaction tx(database_);
  auto rows =
      tx.prepare(std::string("SELECT ") + kCallColumns + " FROM calls WHERE state != 'ended'");
  std::vector<Call> calls;
  while (rows.step()) calls.push_back(read_call(rows));
  return calls;
}

// An active call makes both parties busy, but a ringing call makes only its caller busy, so a user
// who is merely being rung can still call. `except` leaves one call id out of the check.
bool CallStore::busy(const std::string& user_id, const std::string& except) {
  Transaction tx(database_);
  auto row = tx.prepare(
      "SELECT 1 FROM calls WHERE state != 'ended' AND id != ?2 AND "
      "((state = 'active' AND (caller_id = ?1 OR callee_id = ?1)) OR "
      "(state = 'ringing' AND caller_id = ?1)) LIMIT 1");
  row.bind(1, user_id).bind(2, except);
  return row.step();
}

// Sets the flag whatever the call's state; running it twice changes nothing further.
void CallStore::mark_reached(const std::string& call_id) {
  Transaction tx(database_);
  tx.prepare("UPDATE calls SET callee_reached = 1 WHERE id = ?1").bind(1, call_id).run();
  tx.commit();
}

// The state = 'ringing' guard lets only the first answer win. A second device answering, or an
// answer after the call ended, changes no row and returns false.
bool CallStore::answer(const std::string& call_id, const std::string& callee_device_id,
                       std::int64_t now) {
  Transaction tx(database_);
  tx.prepare(
        "UPDATE calls SET state = 'active', callee_device_id = ?2, answered_at = ?3, "
        "offer_sdp = '', caller_status = 'accepted', callee_status = 'accepted', "
        "callee_reached = 1 WHERE id = ?1 AND state = 'ringing'")
      .bind(1, call_id)
      .bind(2, callee_device_id)
      .bind(3, now)
      .run();
  const bool answered = tx.changes() == 1;
  tx.commit();
  return answered;
}

// Clears the lost times and the offer as it ends the call, so an ended row keeps neither; a second
// end finds no live row and returns false.
bool CallStore::end(const std::string& call_id, const std::string& caller_status,
                    const std::string& callee_status, std::int64_t now) {
  Transaction tx(database_);
  tx.prepare(
        "UPDATE calls SET state = 'ended', caller_status = ?2, callee_status = ?3, "
        "ended_at = ?4, offer_sdp = '', caller_lost_at = NULL, callee_lost_at = NULL "
        "WHERE id = ?1 AND state != 'ended'")
      .bind(1, call_id)
      .bind(2, caller_status)
      .bind(3, callee_status)
      .bind(4, now)
      .run();
  const bool ended = tx.changes() == 1;
  tx.commit();
  return ended;
}

// The statement text is picked by side. With no `at`, the column becomes NULL, marking the side as
// bound again; no state is checked.
void CallStore::set_lost(const std::string& call_id, Side side, std::optional<std::int64_t> at) {
  Transaction tx(database_);
  auto update =
      tx.prepare(side == Side::caller ? "UPDATE calls SET caller_lost_at = ?2 WHERE id = ?1"
                                      : "UPDATE calls SET callee_lost_at = ?2 WHERE id = ?1");
  update.bind(1, call_id);
  if (at) {
    update.bind(2, *at);
  } else {
    update.bind_null(2);
  }
  update.run();
  tx.commit();
}

// COALESCE keeps a lost time already set. For example, an active call with callee_lost_at 1000 and
// caller_lost_at NULL, at now 5000, keeps 1000 and gets caller 5000. The callee is marked only in
// active calls, since a ringing call has no answering device.
void CallStore::lose_all(std::int64_t now) {
  Transaction tx(database_);
  tx.prepare(
        "UPDATE calls SET caller_lost_at = COALESCE(caller_lost_at, ?1), "
        "callee_lost_at = CASE WHEN state = 'active' THEN COALESCE(callee_lost_at, ?1) "
        "ELSE callee_lost_at END WHERE state != 'ended'")
      .bind(1, now)
      .run();
  tx.commit();
}

// The CASE columns swap so that status is always the reader's own and peer_status the other
// party's. The join picks the other party's user row. Calls sharing a created_at are ordered by
// rowid, newest insert first.
std::vector<CallEntry> CallStore::history(const std::string& user_id) {
  Transaction tx(database_);
  auto rows = tx.prepare(
      "SELECT c.id, c.conversation_id, c.media, c.caller_id = ?1, "
      "CASE WHEN c.caller_id = ?1 THEN c.caller_status ELSE c.callee_status END, "
      "CASE WHEN c.caller_id = ?1 THEN c.callee_status ELSE c.caller_status END, "
      "p.id, p.username, p.display_name, c.created_at, c.answered_at, c.ended_at "
      "FROM calls c JOIN users p ON p.id = CASE WHEN c.caller_id = ?1 THEN c.callee_id "
      "ELSE c.caller_id END WHERE c.caller_id = ?1 OR c.callee_id = ?1 "
      "ORDER BY c.created_at DESC, c.rowid DESC LIMIT ?2");
  rows.bind(1, user_id).bind(2, static_cast<std::int64_t>(kHistoryLimit));
  std::vector<CallEntry> entries;
  while (rows.step()) {
    CallEntry entry;
    entry.id = rows.text(0);
    entry.conversation_id = rows.text(1);
    entry.media = rows.text(2);
    // Column 3 is caller_id = ?1, which is 1 when the reader placed the call.
    entry.direction = rows.integer(3) != 0 ? "outgoing" : "incoming";
    entry.status = rows.text(4);
    entry.peer_status = rows.text(5);
    entry.peer_id = rows.text(6);
    entry.peer_username = rows.text(7);
    entry.peer_display_name = rows.text(8);
    entry.created_at = rows.integer(9);
    entry.answered_at = rows.optional_integer(10);
    entry.ended_at = rows.optional_integer(11);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tavu::service::calls
