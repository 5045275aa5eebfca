#include "messages/expiry_sweep.h"

#include "messages/times.h"

namespace tavu::service {

ExpirySweep::ExpirySweep(Database& database, const Clock& clock, int batch, int max_batches)
    : database_(database), clock_(clock), batch_(batch), max_batches_(max_batches) {}

std::int64_t ExpirySweep::run() {
  const auto now = now_millis(clock_);
  std::int64_t removed = 0;
  for (int i = 0; i < max_batches_; ++i) {
    const auto swept = sweep_batch(now);
    removed += swept;
    if (swept < batch_) break;
  }
  return removed;
}

std::int64_t ExpirySweep::sweep_batch(std::int64_t now) {
  Transaction tx(database_);
  // The ids travel as one JSON array, bound as a single value and read back by json_each().
  std::string due;
  std::int64_t count = 0;
  {
    auto rows = tx.prepare(
        "SELECT json_group_array(id), count(*) FROM (SELECT id FROM messages WHERE expires_at "
        "<= ?1 ORDER BY expires_at LIMIT ?2)");
    rows.bind(1, now).bind(2, static_cast<std::int64_t>(batch_));
    if (rows.step()) {
      due = rows.text(0);
      count = rows.integer(1);
    }
  }
  if (count == 0) return 0;
  // Reactions, edits and pins exist only for their target; an edit would keep its text.
  std::string gone;
  {
    auto rows = tx.prepare(
        "SELECT json_group_array(id) FROM (SELECT value AS id FROM json_each(?1) UNION SELECT "
        "m.id FROM messages m WHERE m.conversation_id IN (SELECT conversation_id FROM messages "
        "WHERE id IN (SELECT value FROM json_each(?1))) AND m.kind IN ('reaction', 'edit', "
        "'pin') AND (CASE WHEN json_valid(m.body) THEN json_extract(m.body, '$.t') END) IN "
        "(SELECT value FROM json_each(?1)))");
    rows.bind(1, due);
    if (rows.step()) gone = rows.text(0);
  }
  // Having written in a conversation makes it no message request for the writer; the
  // writing must keep counting once the messages are gone.
  tx.prepare(
        "INSERT INTO conversation_settings (conversation_id, user_id, accepted) SELECT DISTINCT "
        "conversation_id, sender_id, 1 FROM messages WHERE id IN (SELECT value FROM "
        "json_each(?1)) ON CONFLICT (conversation_id, user_id) DO UPDATE SET accepted = 1")
      .bind(1, gone)
      .run();
  tx.prepare("DELETE FROM messages WHERE id IN (SELECT value FROM json_each(?1))")
      .bind(1, gone)
      .run();
  tx.commit();
  return count;
}

}  // namespace tavu::service
