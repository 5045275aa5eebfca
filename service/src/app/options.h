#pragma once

#include <filesystem>
#include <optional>
#include <string>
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
};

// --listen ADDR:PORT, --data DIR, --web DIR, --test-hooks, and the phone sign-in options
// --phone-provider, --recaptcha-site-key, --firebase-project, --firebase-keys.
// Passkeys: --passkey-rp-id ID, --passkey-origin ORIGIN (repeatable).
// Codes: --code-command CMD, --code-drop FILE.
Result<Options> parse_options(const std::vector<std::string>& arguments);
[[nodiscard]] bool is_loopback(const std::string& host);

}  // namespace tavu::service
