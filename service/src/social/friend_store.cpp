/*
 * Keeps friend requests, friendships and blocks in their own tables, with each public call in one
 * transaction. A friendship is two rows, one per direction; a request is one row from sender to
 * receiver. Accepting turns the request into both friendship rows, and removing or blocking clears
 * friendships and requests in both directions. Lookups build Person values from one shared column
 * list and stamp each with the relation the caller chose.
 */
#include "social/friend_store.h"

#include "conversations/user_identity.h"
#include "phone/phone_number.h"
#include "social/privacy.h"

namespace tavu::service {
namespace {

Failure no_such_user() { return {404, "user_not_found", "No such user."}; }

// The person columns of users `u`, then whatever `rest` selects.
std::string person_sql(const std::string& rest) {
  // Columns 0 to 2 are id, username and display name, and column 3 comes from user_identity_sql.
  // read_person reads them in that order, so the two must change together.
  return "SELECT u.id, u.username, u.display_name, " + user_identity_sql("u.id") +
         " FROM users u " + rest;
}

Person read_person(const Statement& row, Relation relation) {
  return {row.text(0), row.text(1), row.text(2), row.optional_text(3), relation};
}

std::vector<Person> people_of(Transaction& tx, const std::string& rest, const std::string& user_id,
                              Relation relation) {
  auto rows = tx.prepare(person_sql(rest));
  // Only ?1 is bound, so `rest` must refer to the user as ?1.
  rows.bind(1, user_id);
  std::vector<Person> people;
  while (rows.step()) people.push_back(read_person(rows, relation));
  return people;
}

// The person the target names; someone blocked either way is not found.
std::optional<Person> find_target(Transaction& tx, const std::string& from_id,
                                  const RequestTarget& target) {
  // `extra` narrows the match further (a user found by name must allow it).
  const auto lookup = [&](const char* column, const std::string& value,
                          const std::string& extra = "") -> std::optional<Person> {
    // ?1 is the searcher and ?2 the value. NOCASE makes every column match without regard to case,
    // ids included.
    auto row =
        tx.prepare(person_sql(std::string("WHERE u.") + column + " = ?2 COLLATE NOCASE AND " +
                              unblocked_sql("?1", "u.id") + extra));
    row.bind(1, from_id).bind(2, value);
    if (!row.step()) return std::nullopt;
    return read_person(row, Relation::none);
  };
  // A given user_id decides alone: when it is not found, the other fields are not tried.
  if (target.user_id) return lookup("id", *target.user_id);
  if (target.username) {
    // Username and phone matches also need the target's privacy to allow being found that way;
    // email has no such check. A miss falls through in the order username, email, phone.
    if (auto found = lookup("username", *target.username,
                            " AND " + findable_sql("?1", "u.id", FoundBy::username))) {
      return found;
    }
  }
  if (target.email) {
    if (auto found = lookup("email", *target.email)) return found;
  }
  if (target.phone) {
    // A number that does not normalize ends the search with nothing found.
    if (const auto phone = normalize_phone(*target.phone)) {
      return lookup("phone", *phone, " AND " + findable_sql("?1", "u.id", FoundBy::phone));
    }
  }
  return std::nullopt;
}

// Clears both directions of friendship and any pending request between the two users; blocks are
// left as they are.
void end_relations(Transaction& tx, const std::string& a, const std::string& b) {
  tx.prepare(
        "DELETE FROM friendships WHERE (user_id = ?1 AND friend_id = ?2) OR (user_id = ?2 AND "
        "friend_id = ?1)")
      .bind(1, a)
      .bind(2, b)
      .run();
  tx.prepare(
        "DELETE FROM friend_requests WHERE (from_id = ?1 AND to_id = ?2) OR (from_id = ?2 AND "
        "to_id = ?1)")
      .bind(1, a)
      .bind(2, b)
      .run();
}

// Deletes the row the two ids key in `sql` ("... WHERE x = ?1 AND y = ?2"); whether there was one.
bool deleted(Transaction& tx, const char* sql, const std::string& first,
             const std::string& second) {
  tx.prepare(sql).bind(1, first).bind(2, second).run();
  // changes() counts the rows of the last statement, so it must directly follow the delete.
  return tx.changes() > 0;
}

constexpr const char* kDeleteRequest =
    "DELETE FROM friend_requests WHERE from_id = ?1 AND to_id = ?2";

Failure no_request() { return {404, "request_not_found", "No such friend request."}; }

bool user_exists(Transaction& tx, const std::string& user_id) {
  auto row = tx.prepare("SELECT 1 FROM users WHERE id = ?1");
  row.bind(1, user_id);
  return row.step();
}

}  // namespace

FriendStore::FriendStore(Database& database, const Clock& clock)
    : database_(database), clock_(clock) {}

Result<RequestOutcome> FriendStore::request(const std::string& from_id,
                                            const RequestTarget& target) {
  // At least one field must be given, else 400 before any database work.
  if (!target.user_id && !target.username && !target.email && !target.phone) {
    return bad_request("Name a person: user_id, username, email or phone.");
  }
  Transaction tx(database_);
  auto person = find_target(tx, from_id, target);
  if (!person) return no_such_user();
  if (person->id == from_id) return bad_request("You cannot add yourself.", "own_account");
  // Only when there is no relation at all is a request written and changed set. An existing
  // friendship, or a request either way (including one the target already sent), is returned
  // unchanged.
  RequestOutcome outcome{relation_between(tx, from_id, person->id), *person, false};
  if (outcome.relation == Relation::none) {
    tx.prepare("INSERT INTO friend_requests (from_id, to_id, created_at) VALUES (?1, ?2, ?3)")
        .bind(1, from_id)
        .bind(2, person->id)
        .bind(3, clock_.now_seconds())
        .run();
    outcome.relation = Relation::outgoing;
    outcome.changed = true;
  }
  // The person was read with Relation::none, so the final relation is copied onto it.
  outcome.user.relation = outcome.relation;
  tx.commit();
  return outcome;
}

Status FriendStore::accept(const std::string& user_id, const std::string& from_id) {
  Transaction tx(database_);
  // The request must run from from_id to user_id. Trying to accept one's own outgoing request
  // finds no row and gives 404.
  if (!deleted(tx, kDeleteRequest, from_id, user_id)) return no_request();
  // Clears any reverse request and earlier friendship rows, so the two inserts below leave exactly
  // one row per direction.
  end_relations(tx, user_id, from_id);
  for (const auto& [a, b] : {std::pair{user_id, from_id}, std::pair{from_id, user_id}}) {
    tx.prepare("INSERT INTO friendships (user_id, friend_id, created_at) VALUES (?1, ?2, ?3)")
        .bind(1, a)
        .bind(2, b)
        .bind(3, clock_.now_seconds())
        .run();
  }
  tx.commit();
  return Done{};
}

Status FriendStore::decline(const std::string& user_id, const std::string& from_id) {
  Transaction tx(database_);
  if (!deleted(tx, kDeleteRequest, from_id, user_id)) return no_request();
  tx.commit();
  return Done{};
}

Status FriendStore::remove(const std::string& user_id, const std::string& other_id) {
  Transaction tx(database_);
  // Either side may end any relation: a friendship or a pending request in either direction.
  if (relation_between(tx, user_id, other_id) == Relation::none) {
    return Failure{404, "not_related", "Neither friends nor a pending request."};
  }
  end_relations(tx, user_id, other_id);
  tx.commit();
  return Done{};
}

Status FriendStore::block(const std::string& user_id, const std::string& other_id) {
  if (user_id == other_id) return bad_request("You cannot block yourself.", "own_account");
  Transaction tx(database_);
  // Friendship and requests end before the block is written. The insert ignores an existing block,
  // so blocking twice succeeds.
  if (!user_exists(tx, other_id)) return no_such_user();
  end_relations(tx, user_id, other_id);
  tx.prepare(
        "INSERT INTO blocks (blocker_id, blocked_id, created_at) VALUES (?1, ?2, ?3) ON "
        "CONFLICT DO NOTHING")
      .bind(1, user_id)
      .bind(2, other_id)
      .bind(3, clock_.now_seconds())
      .run();
  tx.commit();
  return Done{};
}

Status FriendStore::unblock(const std::string& user_id, const std::string& other_id) {
  Transaction tx(database_);
  if (!deleted(tx, "DELETE FROM blocks WHERE blocker_id = ?1 AND blocked_id = ?2", user_id,
               other_id)) {
    return Failure{404, "not_blocked", "This user is not blocked."};
  }
  tx.commit();
  return Done{};
}

std::vector<Person> FriendStore::friends(const std::string& user_id) {
  Transaction tx(database_);
  // Ordered by display name without regard to case, then by username.
  return people_of(tx,
                   "JOIN friendships f ON f.friend_id = u.id AND f.user_id = ?1 ORDER BY "
                   "u.display_name COLLATE NOCASE, u.username",
                   user_id, Relation::friends);
}

FriendRequests FriendStore::requests(const std::string& user_id) {
  Transaction tx(database_);
  // Incoming requests first, then outgoing, each list newest first.
  return {people_of(tx,
                    "JOIN friend_requests r ON r.from_id = u.id AND r.to_id = ?1 ORDER BY "
                    "r.created_at DESC, u.username",
                    user_id, Relation::incoming),
          people_of(tx,
                    "JOIN friend_requests r ON r.to_id = u.id AND r.from_id = ?1 ORDER BY "
                    "r.created_at DESC, u.username",
                    user_id, Relation::outgoing)};
}

std::vector<Person> FriendStore::blocked(const std::string& user_id) {
  Transaction tx(database_);
  // Blocked people carry Relation::none, most recently blocked first.
  return people_of(tx,
                   "JOIN blocks b ON b.blocked_id = u.id AND b.blocker_id = ?1 ORDER BY "
                   "b.created_at DESC, u.username",
                   user_id, Relation::none);
}

}  // namespace tavu::service
