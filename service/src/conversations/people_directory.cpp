#include "conversations/people_directory.h"

#include <set>

#include "conversations/text_limits.h"
#include "conversations/user_identity.h"
#include "phone/phone_number.h"
#include "social/privacy.h"

namespace tavu::service {

PeopleDirectory::PeopleDirectory(Database& database) : database_(database) {}

Result<std::vector<Person>> PeopleDirectory::search(const std::string& user_id,
                                                    const std::string& query) {
  auto text = trimmed(query);
  text.erase(0, text.find_first_not_of('@'));
  std::vector<Person> people;
  if (code_points(text) > kMaxQuery) {
    return bad_request("A search has at most 64 characters.", "invalid_query");
  }
  if (code_points(text) < kMinQuery) return people;
  const auto inside = like_literal(text);
  Transaction tx(database_);
  auto rows = tx.prepare(
      "SELECT u.id, u.username, u.display_name, " + user_identity_sql("u.id") +
      " FROM users u WHERE u.id != ?1 AND " + unblocked_sql("?1", "u.id") + " AND " +
      findable_sql("?1", "u.id", FoundBy::username) +
      " AND (u.username LIKE ?2 ESCAPE '\\' OR u.display_name "
      "LIKE ?2 ESCAPE '\\') ORDER BY u.username = ?4 COLLATE NOCASE DESC, u.username LIKE ?3 "
      "ESCAPE '\\' DESC, u.display_name LIKE ?3 ESCAPE '\\' DESC, u.username LIMIT ?5");
  rows.bind(1, user_id)
      .bind(2, "%" + inside + "%")
      .bind(3, inside + "%")
      .bind(4, text)
      .bind(5, static_cast<std::int64_t>(kMaxResults));
  while (rows.step()) {
    people.push_back(
        {rows.text(0), rows.text(1), rows.text(2), rows.optional_text(3), Relation::none});
  }
  for (auto& person : people) person.relation = relation_between(tx, user_id, person.id);
  return people;
}

std::optional<Person> PeopleDirectory::by_username(const std::string& user_id,
                                                   const std::string& username) {
  Transaction tx(database_);
  auto row = tx.prepare("SELECT u.id, u.username, u.display_name, " + user_identity_sql("u.id") +
                        " FROM users u WHERE u.username = ?2 COLLATE NOCASE AND " +
                        unblocked_sql("?1", "u.id") + " AND " +
                        findable_sql("?1", "u.id", FoundBy::username));
  row.bind(1, user_id).bind(2, username);
  if (!row.step()) return std::nullopt;
  Person person{row.text(0), row.text(1), row.text(2), row.optional_text(3), Relation::none};
  person.relation = relation_between(tx, user_id, person.id);
  return person;
}

std::vector<Person> PeopleDirectory::by_phones(const std::string& user_id,
                                               const std::vector<std::string>& phones) {
  std::set<std::string> numbers;
  for (const auto& typed : phones) {
    if (auto number = normalize_phone(typed)) numbers.insert(std::move(*number));
  }
  const auto sql = "SELECT u.id, u.username, u.display_name, " + user_identity_sql("u.id") +
                   " FROM users u WHERE u.phone = ?2 AND u.id != ?1 AND " +
                   unblocked_sql("?1", "u.id") + " AND " +
                   findable_sql("?1", "u.id", FoundBy::phone);
  Transaction tx(database_);
  std::vector<Person> people;
  for (const auto& number : numbers) {
    auto row = tx.prepare(sql);
    row.bind(1, user_id).bind(2, number);
    if (!row.step()) continue;
    people.push_back({row.text(0), row.text(1), row.text(2), row.optional_text(3), Relation::none});
  }
  for (auto& person : people) person.relation = relation_between(tx, user_id, person.id);
  return people;
}

bool PeopleDirectory::sees_presence(const std::string& viewer_id, const std::string& user_id) {
  Transaction tx(database_);
  return accepts(tx, user_id, viewer_id);
}

bool PeopleDirectory::sees_last_seen(const std::string& viewer_id, const std::string& user_id) {
  Transaction tx(database_);
  return admits(tx, user_id, viewer_id, Guarded::last_seen);
}

}  // namespace tavu::service
