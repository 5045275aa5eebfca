/*
 * Maps privacy choices between their enum values and the text kept in the privacy_settings table,
 * reads and merges a user's stored row, and answers whether one user's choice lets another see or
 * act. Each user has at most one row, and a NULL column there means the default in
 * PrivacySettings. change writes its fields and then calls read, so callers get the merged result.
 * admits and findable_sql apply the same stored columns inside queries, and blocks, friendships
 * and requests from the relations functions decide the edge cases.
 */
#include "social/privacy.h"

#include <array>

#include "social/relations.h"

namespace tavu::service {
namespace {

// Both audience_name and audience_named walk this one table, so a name written is the name read
// back.
constexpr std::array kAudienceNames{std::pair{Audience::everybody, "everybody"},
                                    std::pair{Audience::contacts, "contacts"},
                                    std::pair{Audience::nobody, "nobody"}};

// admits splices the result into SQL text, so only these fixed column names can reach that query;
// a value outside the enum falls through to last_seen.
constexpr const char* column_of(Guarded what) {
  switch (what) {
    case Guarded::last_seen:
      return "last_seen";
    case Guarded::profile_photo:
      return "profile_photo";
    case Guarded::group_invites:
      return "group_invites";
    case Guarded::calls:
      return "calls";
  }
  return "last_seen";
}

// NULL, or text that no table entry names, reads as everybody, the same as the default for a user
// with no row.
Audience stored_audience(const Statement& row, int column) {
  if (row.is_null(column)) return Audience::everybody;
  return audience_named(row.text(column)).value_or(Audience::everybody);
}

// A NULL column keeps the caller's default; any nonzero integer counts as true.
bool stored_flag(const Statement& row, int column, bool otherwise) {
  return row.is_null(column) ? otherwise : row.integer(column) != 0;
}

// An unset value binds NULL, and the COALESCE in change then keeps the stored value.
void bind_audience(Statement& statement, int index, const std::optional<Audience>& value) {
  if (value) {
    statement.bind(index, audience_name(*value));
  } else {
    statement.bind_null(index);
  }
}

// Stored as 1 or 0, the form stored_flag reads back.
void bind_flag(Statement& statement, int index, const std::optional<bool>& value) {
  if (value) {
    statement.bind(index, std::int64_t{*value ? 1 : 0});
  } else {
    statement.bind_null(index);
  }
}

}  // namespace

std::string_view audience_name(Audience audience) {
  for (const auto& [value, name] : kAudienceNames) {
    if (value == audience) return name;
  }
  // Reached only for a value that the table does not list.
  return "everybody";
}

// Matching is exact and case-sensitive, so text such as "Contacts" gives nullopt.
std::optional<Audience> audience_named(std::string_view name) {
  for (const auto& [value, known] : kAudienceNames) {
    if (name == known) return value;
  }
  return std::nullopt;
}

// Accepts only the five listed values, 0 among them; for example 3600 passes and 3601 fails.
bool valid_default_disappear(std::int64_t seconds) {
  for (const std::int64_t allowed : {0, 3600, 86400, 604800, 2419200}) {
    if (seconds == allowed) return true;
  }
  return false;
}

PrivacySettings PrivacyStore::read(const std::string& user_id) {
  Transaction tx(database_);
  auto row = tx.prepare(
      "SELECT last_seen, profile_photo, group_invites, calls, default_disappear_sec, "
      "default_secret_chats, read_receipts, typing, find_by_phone, find_by_username FROM "
      "privacy_settings WHERE user_id = ?1");
  row.bind(1, user_id);
  PrivacySettings settings;
  // With no row, the defaults come back unchanged.
  if (!row.step()) return settings;
  settings.last_seen = stored_audience(row, 0);
  settings.profile_photo = stored_audience(row, 1);
  settings.group_invites = stored_audience(row, 2);
  settings.calls = stored_audience(row, 3);
  // These two have no stored_flag call: a NULL timer stays 0, and a NULL secret-chat choice stays
  // unset rather than becoming false.
  if (!row.is_null(4)) settings.default_disappear_sec = row.integer(4);
  if (!row.is_null(5)) settings.default_secret_chats = row.integer(5) != 0;
  settings.read_receipts = stored_flag(row, 6, settings.read_receipts);
  settings.typing = stored_flag(row, 7, settings.typing);
  settings.find_by_phone = stored_flag(row, 8, settings.find_by_phone);
  settings.find_by_username = stored_flag(row, 9, settings.find_by_username);
  return settings;
}

// A user's first change inserts the row with NULL in every column it does not name, and read turns
// those into defaults. Later changes keep each column whose parameter is NULL. For example, a
// change naming only typing = false binds ?9 to 0 and NULL everywhere else, so only typing moves.
PrivacySettings PrivacyStore::change(const std::string& user_id, const PrivacyChange& change) {
  {
    Transaction tx(database_);
    auto upsert = tx.prepare(
        "INSERT INTO privacy_settings (user_id, last_seen, profile_photo, group_invites, calls, "
        "default_disappear_sec, default_secret_chats, read_receipts, typing, find_by_phone, "
        "find_by_username) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) ON CONFLICT "
        "(user_id) DO UPDATE SET last_seen = COALESCE(?2, last_seen), profile_photo = "
        "COALESCE(?3, profile_photo), group_invites = COALESCE(?4, group_invites), calls = "
        "COALESCE(?5, calls), default_disappear_sec = COALESCE(?6, default_disappear_sec), "
        "default_secret_chats = COALESCE(?7, default_secret_chats), read_receipts = COALESCE(?8, "
        "read_receipts), typing = COALESCE(?9, typing), find_by_phone = COALESCE(?10, "
        "find_by_phone), find_by_username = COALESCE(?11, find_by_username)");
    upsert.bind(1, user_id);
    bind_audience(upsert, 2, change.last_seen);
    bind_audience(upsert, 3, change.profile_photo);
    bind_audience(upsert, 4, change.group_invites);
    bind_audience(upsert, 5, change.calls);
    if (change.default_disappear_sec) {
      upsert.bind(6, *change.default_disappear_sec);
    } else {
      upsert.bind_null(6);
    }
    bind_flag(upsert, 7, change.default_secret_chats);
    bind_flag(upsert, 8, change.read_receipts);
    bind_flag(upsert, 9, change.typing);
    bind_flag(upsert, 10, change.find_by_phone);
    bind_flag(upsert, 11, change.find_by_username);
    upsert.run();
    tx.commit();
  }
  return read(user_id);
}

// The checks run in order: self, then a block either way, then the stored audience. A missing row
// counts as everybody. contacts admits only a friendship, so a request pending either way is not
// enough.
bool admits(Transaction& tx, const std::string& owner, const std::string& viewer, Guarded what) {
  if (owner == viewer) return true;
  if (blocked_between(tx, owner, viewer)) return false;
  // The column name is one of our own constants.
  auto row = tx.prepare(std::string("SELECT ") + column_of(what) +
                        " FROM privacy_settings WHERE user_id = ?1");
  row.bind(1, owner);
  const auto audience = row.step() ? stored_audience(row, 0) : Audience::everybody;
  switch (audience) {
    case Audience::everybody:
      return true;
    case Audience::contacts:
      return relation_between(tx, owner, viewer) == Relation::friends;
    case Audience::nobody:
      break;
  }
  return false;
}

// The parameter and the column are pasted into the text as given, so callers pass SQL such as "?1"
// and "u.id". The other user is findable when no settings row has the chosen column at 0, so no
// row, NULL and 1 all allow it. A friendship row from user to other, or a request in either
// direction, also allows it.
std::string findable_sql(std::string_view user_param, std::string_view other_column, FoundBy way) {
  const std::string user(user_param);
  const std::string other(other_column);
  const std::string choice = way == FoundBy::phone ? "find_by_phone" : "find_by_username";
  return "(NOT EXISTS (SELECT 1 FROM privacy_settings ps WHERE ps.user_id = " + other + " AND ps." +
         choice + " = 0) OR EXISTS (SELECT 1 FROM friendships f WHERE f.user_id = " + user +
         " AND f.friend_id = " + other +
         ") OR EXISTS (SELECT 1 FROM friend_requests fr WHERE (fr.from_id = " + user +
         " AND fr.to_id = " + other + ") OR (fr.from_id = " + other + " AND fr.to_id = " + user +
         ")))";
}

}  // namespace tavu::service
