#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "api/services.h"
#include "app/options.h"
#include "auth/accounts.h"
#include "auth/codes.h"
#include "auth/mailbox.h"
#include "auth/passwords.h"
#include "backup/backup_store.h"
#include "calls/call_relay.h"
#include "calls/call_store.h"
#include "calls/ice_config.h"
#include "conversations/conversation_settings.h"
#include "conversations/conversation_store.h"
#include "conversations/draft_store.h"
#include "conversations/people_directory.h"
#include "conversations/report_store.h"
#include "diagnostics/diagnostics_log.h"
#include "http/cors.h"
#include "http/faults.h"
#include "http/message.h"
#include "http/rate_limiter.h"
#include "http/refusal.h"
#include "http/router.h"
#include "http/static_files.h"
#include "keys/key_directory.h"
#include "kt/key_log.h"
#include "media/media_library.h"
#include "media/media_tickets.h"
#include "messages/expiry_sweep.h"
#include "messages/message_store.h"
#include "passkeys/passkeys.h"
#include "phone/phone_services.h"
#include "qr/link_requests.h"
#include "realtime/realtime_service.h"
#include "social/contact_codes.h"
#include "social/friend_store.h"
#include "social/privacy.h"
#include "store/schema.h"
#include "util/clock.h"

namespace tavu::service {

// The whole service without its transport: opens the data folder, wires the domain objects
// to the routes, and turns one request into one response. Safe to call from many threads.
class Application {
 public:
  static constexpr std::size_t kJsonBodyLimit = 64 * 1024;
  static constexpr std::chrono::seconds kSweepInterval{60};
  // Tests move the clock and expect expired messages gone soon after.
  static constexpr std::chrono::seconds kTestSweepInterval{1};
  // Ring time-outs and reconnect graces are checked this often.
  static constexpr std::chrono::seconds kCallTickInterval{1};

  explicit Application(const Options& options);

  // Called once the listening port is known.
  void listening_on(const std::string& host, unsigned short port);

  // Largest body the route accepts; the transport refuses longer ones before reading them.
  [[nodiscard]] std::size_t body_limit(const std::string& method, const std::string& path) const;
  [[nodiscard]] Response handle(const Request& request);
  // The answer when the transport refuses a request before it is read in full.
  [[nodiscard]] Response refused(Refusal refusal, const Request& request) const;
  // The answer when a file a response named is gone before it could be sent.
  [[nodiscard]] Response missing_file(const Request& request) const;
  // The answer when the password-hashing pool has no room for the request: 503 "busy".
  [[nodiscard]] Response busy(const Request& request) const;

  // The answer to a socket upgrade that names no valid ticket or token.
  [[nodiscard]] Response socket_refused(const Request& request) const;
  // In test mode, the injected refusal of a socket upgrade, if one is due.
  [[nodiscard]] std::optional<Response> socket_fault(const Request& request);

  // Ends calls that rang or waited too long, and deletes expired disappearing messages (one
  // bounded run, every kSweepInterval); the transport calls it every sweep interval, and the
  // constructor once at start-up. Failures are logged, not thrown.
  void sweep_expired();
  [[nodiscard]] std::chrono::seconds sweep_interval() const;

  [[nodiscard]] KeyLog& log() { return log_; }
  [[nodiscard]] realtime::RealtimeService& realtime() { return realtime_; }

 private:
  Response route(const Request& request);

  Options options_;
  Clock clock_;
  ServiceDatabase database_;
  OneTimeCodes codes_;
  PasswordHasher passwords_;
  Mailbox mailbox_;
  Accounts accounts_;
  KeyLog log_;
  KeyDirectory keys_;
  BackupStore backups_;
  DiagnosticsLog diagnostics_;
  LinkRequests links_;
  Passkeys passkeys_;
  PhoneServices phone_;
  RateLimiter limiter_;
  FaultInjector faults_;
  MediaLibrary media_;
  MediaTickets media_tickets_;
  Cors cors_;
  std::optional<StaticFiles> web_;
  Services services_;
  ConversationStore conversations_;
  ConversationSettings conversation_settings_;
  DraftStore drafts_;
  ReportStore reports_;
  PeopleDirectory people_;
  FriendStore friends_;
  ContactCodes contact_codes_;
  PrivacyStore privacy_;
  MessageStore messages_;
  ExpirySweep expiry_;
  realtime::RealtimeService realtime_;
  calls::IceSettings ice_;
  calls::CallStore calls_;
  calls::CallRelay call_relay_;
  // Expired messages are swept less often than calls are timed.
  std::chrono::steady_clock::time_point last_expiry_sweep_{};
  Router router_;
};

}  // namespace tavu::service
