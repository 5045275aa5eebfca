/*
 * Builds an SQL subquery that picks one identity key for a user from that user's devices.
 */
#include "conversations/user_identity.h"

namespace tavu::service {

std::string user_identity_sql(std::string_view user_column) {
  // The column name is pasted into the SQL text, not bound. A key in device_keys wins over the
  // device's own column. Only devices with a row in device_tokens count. Ties on created_at are
  // broken by id.
  return "(SELECT COALESCE(k.identity_pubkey, d.identity_pubkey) FROM devices d "
         "LEFT JOIN device_keys k ON k.device_id = d.id WHERE d.user_id = " +
         std::string(user_column) +
         " AND COALESCE(k.identity_pubkey, d.identity_pubkey) IS NOT NULL "
         "AND EXISTS (SELECT 1 FROM device_tokens t WHERE t.device_id = d.id) "
         "ORDER BY d.created_at DESC, d.id LIMIT 1)";
}

}  // namespace tavu::service
