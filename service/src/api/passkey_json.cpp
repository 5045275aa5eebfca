/*
 * Turns stored passkey records into the JSON the API sends, one object per record, with the
 * creation time formatted by iso8601.
 */
#include "api/passkey_json.h"

#include "util/clock.h"

namespace tavu::service {

nlohmann::json passkey_json(const PasskeyRecord& record) {
  return {{"id", record.id}, {"name", record.name}, {"created_at", iso8601(record.created_at)}};
}

nlohmann::json passkey_list_json(const std::vector<PasskeyRecord>& records) {
  auto list = nlohmann::json::array();
  for (const auto& record : records) list.push_back(passkey_json(record));
  return list;
}

}  // namespace tavu::service
