/*
 * Stores one diagnostics row: the caller's device id, platform, app version, category and the
 * clock's time. Each field is checked first, and the first invalid one is answered with its own
 * error code.
 */
#include "diagnostics/diagnostics_log.h"

#include <algorithm>

#include "auth/validation.h"

namespace tavu::service {
namespace {

// Accepts 1 to 32 characters of lower-case letters, digits, '.', '_' and '-'. "1.4.0-beta" passes;
// "1.4.0 Beta" fails on the space and the capital letter.
bool short_token(const std::string& text) {
  return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  });
}

}  // namespace

Status DiagnosticsLog::record(const Caller& caller, const std::string& platform,
                              const std::string& version, const std::string& category) {
  if (!valid_platform(platform)) return bad_request("Unknown platform.", "invalid_platform");
  if (!short_token(version)) return bad_request("Unknown version.", "invalid_version");
  // Only these two categories are stored; any other text is refused.
  if (category != "unhandled_error" && category != "unhandled_promise") {
    return bad_request("Unknown report category.", "invalid_category");
  }
  // A single insert, committed at once.
  Transaction tx(database_);
  tx.prepare(
        "INSERT INTO diagnostics (device_id, platform, version, category, created_at) VALUES "
        "(?1, ?2, ?3, ?4, ?5)")
      .bind(1, caller.device_id)
      .bind(2, platform)
      .bind(3, version)
      .bind(4, category)
      .bind(5, clock_.now_seconds())
      .run();
  tx.commit();
  return Done{};
}

}  // namespace tavu::service
