/*
 * Checks a member's report of a user or message and stores it as one row, with a new id and the
 * clock's current time, inside a single transaction. The target id and the trimmed reason are
 * checked before the database is opened. Membership is looked up inside the same transaction as
 * the insert, and a caller who is not a member gets `conversation_not_found`.
 */
#include "conversations/report_store.h"

#include "auth/secrets.h"
#include "conversations/membership.h"
#include "conversations/text_limits.h"

namespace tavu::service {

ReportStore::ReportStore(Database& database, const Clock& clock)
    : database_(database), clock_(clock) {}

Status ReportStore::add(const std::string& reporter_id, const Report& report) {
  if (report.target_id.empty() || report.target_id.size() > kMaxId) {
    return bad_request("A report names its target.", "invalid_report");
  }
  // The reason is trimmed before both checks and before it is stored, so a reason of only blanks
  // counts as empty. The limit counts code points, so "héllo" is 5, not 6 bytes.
  const auto reason = trimmed(report.reason);
  if (reason.empty() || code_points(reason) > kMaxReason) {
    return bad_request("A report gives a reason of 1 to 256 characters.", "invalid_report");
  }
  Transaction tx(database_);
  if (!member_role(tx, report.conversation_id, reporter_id)) return conversation_not_found();
  tx.prepare(
        "INSERT INTO reports (id, reporter_id, target_id, conversation_id, reason, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, new_id())
      .bind(2, reporter_id)
      .bind(3, report.target_id)
      .bind(4, report.conversation_id)
      .bind(5, reason)
      .bind(6, clock_.now_seconds())
      .run();
  tx.commit();
  return Done{};
}

}  // namespace tavu::service
