/*
 * Runs phone sign-in in memory. send_verification_code spends a reCAPTCHA token and stores a
 * session holding a fresh numeric code under a new session id. sign_in_with_phone_number checks
 * that code and asks the issuer for an ID token. Sessions live in one map under a mutex and expire
 * after kCodeLifetime; the two lookups let tests read a code that was sent.
 */
#include "stand_ins/identity_toolkit.h"

#include "auth/secrets.h"
#include "phone/phone_number.h"

namespace tavu::service {

Failure toolkit_error(const char* message) { return bad_request(message, "firebase"); }

Result<std::string> IdentityToolkitStandIn::send_verification_code(
    const std::string& phone_number, const std::string& recaptcha_token) {
  // Firebase takes only E.164 here; the client normalises before sending.
  const auto number = normalize_phone(phone_number);
  // Emptiness is tested before format, so an empty number reports MISSING_PHONE_NUMBER. Only a
  // number already in its normal form is accepted, so one that normalises to different text fails.
  if (phone_number.empty()) return toolkit_error("MISSING_PHONE_NUMBER");
  if (!number || *number != phone_number) {
    return toolkit_error("INVALID_PHONE_NUMBER : Invalid format.");
  }
  if (recaptcha_token.empty()) return toolkit_error("MISSING_RECAPTCHA_TOKEN");
  if (!recaptcha_.redeem(recaptcha_token)) return toolkit_error("CAPTCHA_CHECK_FAILED");

  const auto now = clock_.now_seconds();
  // The token and the code are made before the lock is taken; only the sequence number needs the
  // lock.
  Session session{{new_token(), *number, new_numeric_code(), now}, 0, 0};
  auto session_info = session.sent.session_info;
  std::lock_guard lock(mutex_);
  session.sequence = ++next_sequence_;
  std::erase_if(sessions_, [now](const auto& entry) {
    return entry.second.sent.sent_at + kCodeLifetime <= now;
  });
  // Past kKept, the entry that comes first in key order is dropped, not the oldest one.
  if (sessions_.size() >= kKept) sessions_.erase(sessions_.begin());
  sessions_.emplace(session_info, std::move(session));
  return session_info;
}

Result<std::string> IdentityToolkitStandIn::sign_in_with_phone_number(
    const std::string& session_info, const std::string& code) {
  if (session_info.empty()) return toolkit_error("MISSING_SESSION_INFO");
  if (code.empty()) return toolkit_error("MISSING_CODE");
  const auto now = clock_.now_seconds();
  std::string phone;
  {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(session_info);
    if (found == sessions_.end()) return toolkit_error("INVALID_SESSION_INFO");
    if (found->second.sent.sent_at + kCodeLifetime <= now) {
      sessions_.erase(found);
      return toolkit_error("SESSION_EXPIRED");
    }
    if (found->second.sent.code != code) {
      // The fifth wrong code drops the session, so later tries get INVALID_SESSION_INFO.
      if (++found->second.attempts >= kMaxAttempts) sessions_.erase(found);
      return toolkit_error("INVALID_CODE");
    }
    phone = found->second.sent.phone;
    // A right code ends the session, so each code signs in once; the token is made after the lock
    // is released.
    sessions_.erase(found);
  }
  return issuer_.issue(phone, now);
}

// No expiry check here: an expired session that has not yet been purged is still returned.
std::optional<ToolkitCode> IdentityToolkitStandIn::code_for_session(
    const std::string& session_info) {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(session_info);
  if (found == sessions_.end()) return std::nullopt;
  return found->second.sent;
}

std::optional<ToolkitCode> IdentityToolkitStandIn::last_code_to(const std::string& phone) {
  std::lock_guard lock(mutex_);
  const Session* last = nullptr;
  for (const auto& [info, session] : sessions_) {
    // The highest sequence wins, so of two codes sent in the same second, the later one is
    // answered.
    if (session.sent.phone == phone && (!last || session.sequence > last->sequence)) {
      last = &session;
    }
  }
  if (!last) return std::nullopt;
  return last->sent;
}

}  // namespace tavu::service
