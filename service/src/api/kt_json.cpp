/*
 * Converts the log's tree heads, entries and hash lists into the JSON objects that the log routes
 * send, with byte fields written as base64 strings.
 */
#include "api/kt_json.h"

#include "util/encoding.h"

namespace tavu::service {

nlohmann::json head_json(const TreeHead& head) {
  return {{"size", head.size},
          {"root", base64_encode(head.root)},
          {"time", head.time},
          {"sig", base64_encode(head.sig)}};
}

nlohmann::json entry_json(const LogEntry& entry) {
  return {{"user_id", entry.user_id},
          {"device_id", entry.device_id},
          {"identity", entry.identity},
          {"signing", entry.signing},
          {"index", entry.index}};
}

// The array keeps the input order of the hashes, one base64 string for each hash.
nlohmann::json hashes_json(const std::vector<Hash>& hashes) {
  auto out = nlohmann::json::array();
  for (const auto& hash : hashes) out.push_back(base64_encode(hash));
  return out;
}

}  // namespace tavu::service
