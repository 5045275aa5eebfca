/*
 * Builds the whole service. It prepares the data directory, opens the database, constructs every
 * store and domain object on it, gathers the shared ones into Services and registers all routes on
 * one router. Each request goes through handle, which answers CORS preflights, calls route under a
 * catch-all that turns exceptions into 500s, and adds CORS headers. route applies any injected
 * test fault, dispatches to a handler, or falls back to web files. sweep_expired ticks call
 * time-outs on every call but runs the expiry sweep at most once per interval.
 */
#include "app/application.h"

#include <cstdio>
#include <exception>

#include "api/call_routes.h"
#include "api/conversation_routes.h"
#include "api/media_routes.h"
#include "api/replies.h"
#include "api/routes.h"
#include "realtime/ticket_route.h"
#include "store/schema.h"

namespace tavu::service {
namespace {

// Long enough for the hashing queue to move on, short enough that a sign-in barely notices.
constexpr std::int64_t kBusyRetrySeconds = 1;

// create_directories returns true only when it made the folder. owner_all with replace sets mode
// 0700.
std::filesystem::path prepare_data_dir(const std::filesystem::path& dir) {
  // Only a folder made here is narrowed to its owner; an existing one keeps its modes.
  if (std::filesystem::create_directories(dir)) {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  return dir;
}

LogKey open_log_key(Database& database, const std::filesystem::path& dir) {
  // The second argument is true only while the database holds no signed log head.
  return LogKey::load(dir / "kt-log.key", !KeyLog::has_signed_head(database));
}

Failure refusal_failure(Refusal refusal) {
  switch (refusal) {
    case Refusal::kHeadersTooLarge:
      return {431, "headers_too_large", "The request headers are too large."};
    case Refusal::kBodyTooLarge:
      return {413, "payload_too_large", "The request body is too large."};
    case Refusal::kLengthUnknown:
      return bad_request("The request body's length cannot be determined.", "invalid_framing");
    case Refusal::kCodingUnsupported:
      return {501, "unsupported_transfer_coding", "Only the chunked transfer coding is supported."};
    case Refusal::kHostInvalid:
      return bad_request("The request needs exactly one Host header.", "invalid_host");
  }
  // Reached only for a value outside the listed cases.
  return bad_request("The request is malformed.");
}

calls::IceSettings ice_settings(const Options& options) {
  calls::IceSettings ice;
  ice.stun_urls = options.stun_urls;
  ice.turn_urls = options.turn_urls;
  // Without a secret file, turn_secret keeps its default.
  if (options.turn_secret_file)
    ice.turn_secret = calls::read_turn_secret(*options.turn_secret_file);
  ice.credential_seconds = options.turn_credential_seconds;
  ice.relay_only = options.relay_only;
  return ice;
}

bool is_api_path(const std::string& path) {
  // "/v1" itself counts as an API path, but "/v1beta" does not, so such a path may still be served
  // as a web file.
  return path.starts_with("/v1/") || path == "/v1" || path.starts_with("/__test/");
}

}  // namespace

// prepare_data_dir runs inside database_'s initializer, so the folder exists before tavu.db is
// opened in it. realtime_ gets the fault injector only with test hooks on, and nullptr otherwise.
Application::Application(const Options& options)
    : options_(options),
      database_(prepare_data_dir(options.data_dir) / "tavu.db"),
      codes_(OneTimeCodes::load(options.data_dir / "code-mac.key")),
      passwords_(options.minimal_password_cost),
      mailbox_(options, "mail-drop.jsonl", "E-mail"),
      accounts_(database_, clock_, passwords_, mailbox_, codes_),
      log_(database_, open_log_key(database_, options.data_dir), clock_),
      keys_(database_, log_, clock_),
      backups_(database_, clock_),
      diagnostics_(database_, clock_),
      links_(database_, clock_, accounts_),
      passkeys_(
          database_, clock_, accounts_,
          passkey_settings(options.passkey_rp_id, options.passkey_origins, options.test_hooks)),
      phone_(options, database_, clock_, passwords_, accounts_, codes_),
      media_(database_, clock_, options.data_dir / "media"),
      media_tickets_(options.data_dir / "media-ticket.key"),
      services_{clock_,   accounts_, keys_,   log_,   backups_,          diagnostics_,
                mailbox_, limiter_,  faults_, media_, options.test_hooks},
      conversations_(database_, clock_),
      conversation_settings_(database_, clock_),
      drafts_(database_, clock_),
      reports_(database_, clock_),
      people_(database_),
      friends_(database_, clock_),
      contact_codes_(database_, clock_),
      privacy_(database_),
      messages_(database_, clock_),
      expiry_(database_, clock_),
      realtime_(database_, clock_, accounts_, limiter_, conversations_, messages_,
                options.test_hooks ? &faults_ : nullptr),
      ice_(ice_settings(options)),
      calls_(database_),
      call_relay_(calls_, conversations_, accounts_, realtime_.connections(), clock_) {
  // Frames with the call relay's prefix go to call_relay_, which also hears of each connection
  // opening and closing. The lambdas capture this, so they act on this object's call_relay_.
  realtime_.add_frame_area(
      {std::string(calls::CallRelay::kPrefix), calls::CallRelay::kBudget,
       [this](const realtime::ConnectionInfo& connection, const realtime::DecodedFrame& frame) {
         return call_relay_.on_frame(connection, frame);
       },
       [this](const realtime::ConnectionInfo& connection) { call_relay_.opened(connection); },
       [this](const realtime::ConnectionInfo& connection) { call_relay_.closed(connection); }});
  // Web files are served only when a web directory is configured.
  if (options.web_dir) web_.emplace(*options.web_dir);
  add_auth_routes(router_, services_, passkeys_);
  add_me_routes(router_, services_);
  add_key_routes(router_, services_);
  add_kt_routes(router_, services_);
  add_client_routes(router_, services_);
  add_qr_routes(router_, services_, links_);
  add_passkey_routes(router_, services_, passkeys_);
  add_phone_routes(router_, services_, phone_);
  add_reglock_routes(router_, services_, phone_);
  realtime::add_ticket_route(router_, services_, realtime_);
  add_conversation_routes(router_, services_, conversations_);
  add_conversation_settings_routes(router_, services_, conversation_settings_);
  add_draft_routes(router_, services_, drafts_);
  add_report_routes(router_, services_, reports_);
  add_people_routes(router_, services_, people_, friends_, contact_codes_, realtime_);
  add_privacy_routes(router_, services_, privacy_, realtime_);
  add_message_routes(router_, services_, messages_, realtime_.relay());
  add_media_routes(router_, services_, media_, media_tickets_);
  add_call_routes(router_, services_, calls_, ice_);
  // Test hooks exist only on loopback (options refuse anything else), and are not even routed
  // otherwise.
  if (options.test_hooks && is_loopback(options.host)) {
    add_test_hook_routes(router_, services_);
    add_stand_in_routes(router_, services_, phone_);
    add_media_test_routes(router_, media_);
  }
  // What ran out while the service was down goes before the first request.
  sweep_expired();
}

void Application::sweep_expired() {
  try {
    // The call relay is ticked on every call, before the interval check.
    call_relay_.tick();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "call time-outs failed: %s\n", error.what());
  }
  const auto now = std::chrono::steady_clock::now();
  const auto interval = options_.test_hooks ? kTestSweepInterval : kSweepInterval;
  // A default time point means no sweep has run yet, so the first call always sweeps.
  if (last_expiry_sweep_ != std::chrono::steady_clock::time_point{} &&
      now - last_expiry_sweep_ < interval) {
    return;
  }
  // The time is stamped before the sweep runs, so a sweep that throws is not retried until the
  // next interval.
  last_expiry_sweep_ = now;
  try {
    // If expiry_.run throws, media_.sweep is skipped for that round. The error is logged and not
    // rethrown.
    expiry_.run();
    media_.sweep();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "expiry sweep failed: %s\n", error.what());
  }
}

std::chrono::seconds Application::sweep_interval() const {
  // Takes the shorter of the two, so a caller that waits this long is on time for both the call
  // tick and the expiry sweep.
  return std::min(kCallTickInterval, options_.test_hooks ? kTestSweepInterval : kSweepInterval);
}

void Application::listening_on(const std::string& host, unsigned short port) {
  cors_.allow_own_origin(host, port);
  // Passkeys accept the service's own origin only in test mode.
  if (options_.test_hooks) passkeys_.allow_own_origin(host, port);
}

std::size_t Application::body_limit(const std::string& method, const std::string& path) const {
  // Exact method and path matches pick a larger cap. For example, PATCH /v1/media/uploads/abc gets
  // kChunkBytes, POST /v1/conversations/c1/messages gets kMaxRequestBytes, and anything else gets
  // kJsonBodyLimit.
  if (method == "PUT" && path == "/v1/me/backup") return BackupStore::kMaxBytes;
  if (method == "PATCH" && path.starts_with("/v1/media/uploads/")) {
    return MediaLibrary::kChunkBytes;
  }
  // The file plus the form's own lines.
  if (method == "POST" && path == "/v1/media") return MediaLibrary::kSimpleUploadBytes + 64 * 1024;
  if (method == "POST" && path.starts_with("/v1/conversations/") && path.ends_with("/messages")) {
    return MessageStore::kMaxRequestBytes;
  }
  return kJsonBodyLimit;
}

Response Application::refused(Refusal refusal, const Request& request) const {
  auto response = failure_reply(refusal_failure(refusal));
  // This reply is built apart from handle, so it adds its own CORS headers.
  cors_.decorate(request, response);
  return response;
}

Response Application::missing_file(const Request& request) const {
  auto response = failure_reply({404, "not_found", "Not found."});
  cors_.decorate(request, response);
  return response;
}

Response Application::busy(const Request& request) const {
  // Asks the client to retry after one second, so both the body and the Retry-After header carry
  // 1.
  auto response = failure_reply(
      {503, "busy", "The service is busy. Try again in a moment.", kBusyRetrySeconds});
  cors_.decorate(request, response);
  return response;
}

Response Application::socket_refused(const Request& request) const {
  auto response = failure_reply({401, "unauthorized", "Sign in again to connect."});
  cors_.decorate(request, response);
  return response;
}

std::optional<Response> Application::socket_fault(const Request& request) {
  if (!options_.test_hooks) return std::nullopt;
  const auto fault = faults_.take(request.method, request.path);
  // take consumes a matching fault. A fault with neither a status nor a drop gives no reply here,
  // while a drop-only fault becomes a 503 marked to be dropped.
  if (!fault || (fault->status == 0 && !fault->drop)) return std::nullopt;
  auto response = failure_reply(
      {fault->status != 0 ? fault->status : 503, "injected_fault", "Fault injected by a test."});
  response.drop = fault->drop;
  cors_.decorate(request, response);
  return response;
}

Response Application::handle(const Request& request) {
  // Preflights are answered before routing, so no handler or injected fault runs for them.
  if (request.method == "OPTIONS") return cors_.preflight(request);
  Response response;
  try {
    response = route(request);
  } catch (const std::exception& error) {
    // Any exception from a handler is logged with its method and path, and the client gets only a
    // generic 500.
    std::fprintf(stderr, "%s %s failed: %s\n", request.method.c_str(), request.path.c_str(),
                 error.what());
    response = failure_reply({500, "internal", "The service failed. Try again."});
  }
  cors_.decorate(request, response);
  return response;
}

Response Application::route(const Request& request) {
  std::optional<Fault> fault;
  // /__test/ paths never take a fault, so a test can always reach the hooks that clear faults.
  if (options_.test_hooks && !request.path.starts_with("/__test/")) {
    fault = faults_.take(request.method, request.path);
  }
  Response response;
  // A fault with a status replaces the handler, which then does not run.
  if (fault && fault->status != 0) {
    response = failure_reply({fault->status, "injected_fault", "Fault injected by a test."});
  } else {
    const auto match = router_.match(request.method, request.path);
    using Outcome = Router::Outcome;
    if (match.outcome == Outcome::kMatched) {
      response = (*match.handler)(request, match.params);
    } else if (match.outcome == Outcome::kWrongMethod) {
      response = failure_reply({405, "method_not_allowed", "This method is not allowed here."});
    } else if (match.outcome == Outcome::kBadPath) {
      response = failure_reply(bad_request("The path is malformed.", "invalid_path"));
    } else if (web_ && !is_api_path(request.path) &&
               (request.method == "GET" || request.method == "HEAD")) {
      // Web files are served only for GET and HEAD on non-API paths, and only after the router
      // found no route at all.
      auto file = web_->serve(request.path);
      response = file ? std::move(*file) : failure_reply({404, "not_found", "Not found."});
    } else {
      response = failure_reply({404, "not_found", "Not found."});
    }
  }
  // Delay and drop apply to whichever reply was chosen, whether it came from a handler or is an
  // error.
  if (fault) {
    response.delay = fault->delay;
    response.drop = fault->drop;
  }
  return response;
}

}  // namespace tavu::service
