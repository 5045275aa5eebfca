/*
 * Turns the command line into Options. parse_options walks the arguments once, and each flag that
 * needs a value takes the next argument. Only after the walk does it check the rules that tie
 * flags together (test hooks only on loopback, the phone and call settings), so flags may come in
 * any order. Every problem comes back as a bad_request failure that carries the usage text.
 */
#include "app/options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace tavu::service {
namespace {

// Each failure message ends with the full usage line, so whatever the problem, the caller has one
// text to print.
Failure usage(const std::string& problem) {
  return bad_request(problem +
                     "\nusage: tavu-service [--listen ADDR:PORT] [--data DIR] [--web DIR] "
                     "[--test-hooks] [--phone-provider sms|firebase] [--recaptcha-site-key KEY] "
                     "[--firebase-project ID] [--firebase-keys FILE] "
                     "[--passkey-rp-id ID] [--passkey-origin ORIGIN]... "
                     "[--code-command CMD] [--code-drop FILE] "
                     "[--max-connections N] [--max-connections-per-address N] "
                     "[--hashing-threads N] [--hashing-queue N] [--full-password-cost] "
                     "[--stun-url URL]... [--turn-url URL]... [--turn-secret-file FILE] "
                     "[--turn-credential-seconds N] [--relay-only]");
}

// The transport's limits, by flag: whole numbers from 1 to a maximum.
struct CountOption {
  std::string_view flag;
  // Pointer to the Options member the value is written into, so one table and one reader serve
  // every numeric flag.
  unsigned Options::*field;
  unsigned max;
};

// A flag found here gets its value through read_count; the only difference between these flags is
// the maximum.
constexpr std::array kCountOptions{
    CountOption{"--max-connections", &Options::max_connections, 1'000'000},
    CountOption{"--max-connections-per-address", &Options::max_connections_per_address, 1'000'000},
    CountOption{"--hashing-threads", &Options::hashing_threads, 64},
    CountOption{"--hashing-queue", &Options::hashing_queue, 100'000},
    CountOption{"--turn-credential-seconds", &Options::turn_credential_seconds, 86'400},
};

const CountOption* count_option(const std::string& flag) {
  const auto found = std::ranges::find(kCountOptions, flag, &CountOption::flag);
  return found == kCountOptions.end() ? nullptr : &*found;
}

Status read_count(const CountOption& option, const std::string& value, Options& options) {
  unsigned count = 0;
  const auto* end = value.data() + value.size();
  // The whole value must be digits: "12x" stops short of end, "" and "-1" do not parse, and "0" or
  // anything above max is refused, so --hashing-threads 64 passes and 65 fails.
  if (auto [ptr, error] = std::from_chars(value.data(), end, count);
      error != std::errc() || ptr != end || count == 0 || count > option.max) {
    return usage(std::string(option.flag) + " takes a whole number from 1 to " +
                 std::to_string(option.max));
  }
  options.*option.field = count;
  return Done{};
}

// The phone options' text fields, by flag.
std::string* phone_text_option(Options& options, const std::string& flag) {
  if (flag == "--phone-provider") return &options.phone_provider;
  if (flag == "--recaptcha-site-key") return &options.recaptcha_site_key;
  if (flag == "--firebase-project") return &options.firebase_project;
  return nullptr;
}

// Runs after every flag has been read, so the provider, the site key and the project may be given
// in any order.
Status check_phone_options(const Options& options) {
  if (options.phone_provider != "sms" && options.phone_provider != "firebase") {
    return usage("--phone-provider is sms or firebase");
  }
  if (options.phone_provider == "firebase" && options.recaptcha_site_key.empty()) {
    return usage("--phone-provider firebase needs --recaptcha-site-key");
  }
  // Only test mode's stand-in can check the tokens a site key asks the service's own path for.
  if (options.phone_provider != "firebase" && !options.recaptcha_site_key.empty() &&
      !options.test_hooks) {
    return usage(
        "--recaptcha-site-key with --phone-provider sms needs --test-hooks: "
        "only the test stand-in can check reCAPTCHA tokens here");
  }
  // --firebase-keys without a project is refused, while a project without a keys file passes.
  if (options.firebase_keys && options.firebase_project.empty()) {
    return usage("--firebase-keys needs --firebase-project");
  }
  return Done{};
}

// Each URL is checked by its scheme prefix only. TURN addresses need the secret file, and
// relay-only needs at least one TURN address, because relayed candidates come only from a TURN
// server.
Status check_call_options(const Options& options) {
  for (const auto& url : options.stun_urls) {
    if (!url.starts_with("stun:")) return usage("--stun-url takes a stun: address");
  }
  for (const auto& url : options.turn_urls) {
    if (!url.starts_with("turn:") && !url.starts_with("turns:")) {
      return usage("--turn-url takes a turn: or turns: address");
    }
  }
  if (!options.turn_urls.empty() && !options.turn_secret_file) {
    return usage("--turn-url needs --turn-secret-file");
  }
  if (options.relay_only && options.turn_urls.empty()) {
    return usage("--relay-only needs a --turn-url");
  }
  return Done{};
}

}  // namespace

bool is_loopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "::1";
}

Result<Options> parse_options(const std::vector<std::string>& arguments) {
  Options options;
  bool full_password_cost = false;
  // Flags that take a value step i past it with ++i, so the loop's own ++i lands on the next flag.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto& flag = arguments[i];
    if (flag == "--test-hooks") {
      options.test_hooks = true;
      continue;
    }
    if (flag == "--code-command" || flag == "--code-drop") {
      // Unlike the count and passkey flags, these refuse an empty value as well as a missing one.
      if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
        return usage(flag + " needs a value");
      }
      (flag == "--code-command" ? options.code_command : options.code_drop) = arguments[++i];
      continue;
    }
    if (flag == "--full-password-cost") {
      full_password_cost = true;
      continue;
    }
    if (flag == "--relay-only") {
      options.relay_only = true;
      continue;
    }
    if (flag == "--stun-url" || flag == "--turn-url" || flag == "--turn-secret-file") {
      if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
        return usage(flag + " needs a value");
      }
      const auto& value = arguments[++i];
      // --stun-url and --turn-url add to their lists each time they are given; --turn-secret-file
      // keeps the last value.
      if (flag == "--turn-secret-file") {
        options.turn_secret_file = value;
      } else {
        (flag == "--stun-url" ? options.stun_urls : options.turn_urls).push_back(value);
      }
      continue;
    }
    if (const auto* count = count_option(flag)) {
      // A missing value is caught here; an empty one fails inside read_count.
      if (i + 1 == arguments.size()) return usage(flag + " needs a value");
      if (auto read = read_count(*count, arguments[++i], options); !read) return read.failure();
      continue;
    }
    if (flag == "--passkey-rp-id" || flag == "--passkey-origin") {
      // An empty value is accepted here, and passkey_origins grows by one with each
      // --passkey-origin.
      if (i + 1 == arguments.size()) return usage(flag + " needs a value");
      const auto& value = arguments[++i];
      if (flag == "--passkey-rp-id") {
        options.passkey_rp_id = value;
      } else {
        options.passkey_origins.push_back(value);
      }
      continue;
    }
    auto* phone_text = phone_text_option(options, flag);
    // Anything left must be one of the remaining value flags, and each of them takes the next
    // argument as it stands.
    if (!phone_text && flag != "--firebase-keys" && flag != "--listen" && flag != "--data" &&
        flag != "--web") {
      return usage("unknown option " + flag);
    }
    if (i + 1 == arguments.size()) return usage(flag + " needs a value");
    const auto& value = arguments[++i];
    if (phone_text) {
      *phone_text = value;
    } else if (flag == "--firebase-keys") {
      options.firebase_keys = value;
    } else if (flag == "--data") {
      options.data_dir = value;
    } else if (flag == "--web") {
      options.web_dir = value;
    } else {
      // The last colon splits host from port, so IPv6 works: "[::1]:8787" gives host "[::1]",
      // which is stripped of its brackets to "::1", and port 8787. ":8787", with an empty host, is
      // refused.
      const auto colon = value.rfind(':');
      if (colon == std::string::npos || colon == 0) return usage("--listen takes ADDR:PORT");
      options.host = value.substr(0, colon);
      if (options.host.front() == '[' && options.host.back() == ']') {
        options.host = options.host.substr(1, options.host.size() - 2);
      }
      unsigned port = 0;
      const auto* begin = value.data() + colon + 1;
      const auto* end = value.data() + value.size();
      // The port must be all digits and no more than 65535; "host:", with nothing after the colon,
      // is refused.
      if (auto [ptr, error] = std::from_chars(begin, end, port);
          error != std::errc() || ptr != end || begin == end || port > 65535) {
        return usage("bad port in --listen " + value);
      }
      options.port = static_cast<unsigned short>(port);
    }
  }
  // Cheap hashing is the test-mode default, and it is never on without --test-hooks.
  options.minimal_password_cost = options.test_hooks && !full_password_cost;
  if (options.test_hooks && !is_loopback(options.host)) {
    return usage("--test-hooks is refused unless the service listens on a loopback address");
  }
  if (auto phone = check_phone_options(options); !phone) return phone.failure();
  if (auto call = check_call_options(options); !call) return call.failure();
  return options;
}

}  // namespace tavu::service
