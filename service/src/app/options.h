#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/result.h"

namespace tavu::service {

struct Options {
  std::string host = "127.0.0.1";
  unsigned short port = 8787;
  std::filesystem::path data_dir = "tavu-service-data";
  std::optional<std::filesystem::path> web_dir;
  bool test_hooks = false;
  // Phone sign-in: "sms" (the service sends codes; a reCAPTCHA site key only with test hooks,
  // whose stand-in checks the tokens) or "firebase" (needs the site key); the Firebase project
  // whose ID tokens are accepted and that project's keys file.
  std::string phone_provider = "sms";
  std::string recaptcha_site_key;
  std::string firebase_project;
  std::optional<std::filesystem::path> firebase_keys;
  // Passkeys: the relying party id (empty: off, but "localhost" in test mode) and the origins
  // allowed to answer (default "https://" + the id).
  std::string passkey_rp_id;
  std::vector<std::string> passkey_origins;
  // Where codes and account notices go: a program run with the message in its environment, and
  // a file they are appended to (owner-only). Test mode keeps them for its hooks as well.
  std::optional<std::filesystem::path> code_command;
  std::optional<std::filesystem::path> code_drop;
  // Transport limits: open connections in total and per client address (a connection over
  // either is closed at once), and the password-hashing pool's threads and waiting requests
  // (beyond them the service answers 503 "busy").
  unsigned max_connections = 8192;
  unsigned max_connections_per_address = 256;
  unsigned hashing_threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
  unsigned hashing_queue = 32;
  // Calls: STUN and TURN addresses handed to clients (TURN needs the secret file shared with the
  // TURN server), how long a TURN credential lasts, and relay-only (clients use relayed
  // candidates only, so no peer learns the other's address).
  std::vector<std::string> stun_urls;
  std::vector<std::string> turn_urls;
  std::optional<std::filesystem::path> turn_secret_file;
  unsigned turn_credential_seconds = 3600;
  bool relay_only = false;
  // Argon2id at its smallest cost instead of the interactive one: what --test-hooks selects so
  // suites stay fast, unless --full-password-cost keeps the real cost for load tests.
  bool minimal_password_cost = false;
};

// --listen ADDR:PORT, --data DIR, --web DIR, --test-hooks, and the phone sign-in options
// --phone-provider, --recaptcha-site-key, --firebase-project, --firebase-keys.
// Passkeys: --passkey-rp-id ID, --passkey-origin ORIGIN (repeatable).
// Codes: --code-command CMD, --code-drop FILE.
// Limits: --max-connections N, --max-connections-per-address N, --hashing-threads N,
// --hashing-queue N; --full-password-cost.
// Calls: --stun-url URL, --turn-url URL (repeatable), --turn-secret-file FILE,
// --turn-credential-seconds N, --relay-only.
Result<Options> parse_options(const std::vector<std::string>& arguments);
[[nodiscard]] bool is_loopback(const std::string& host);

}  // namespace tavu::service
