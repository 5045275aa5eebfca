// Load on a running tavu-service over loopback, bounded in requests and time (per run):
//   tavu-service-bench PATH/TO/tavu-service [--leaves N] [--requests N] [--seconds S]
//                      [--connections C]
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "latency.h"
#include "log_seed.h"
#include "realtime_probe.h"
#include "support/bundle_maker.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "util/encoding.h"

namespace tavu::service::bench {
namespace {

using nlohmann::json;
using testing::HttpConnection;
using testing::RawConnection;

// Limits of one benchmark run. Each load() run stops at whichever of requests or seconds comes
// first.
struct Settings {
  std::uint64_t leaves = 1'000'000;
  std::uint64_t requests = 20'000;
  double seconds = 20;
  unsigned connections = 4;
};

// from_chars parses a leading number and stops at the first character that cannot belong to it.
// Only its error code is checked.
bool read_number(const char* text, auto& out) {
  const auto* end = text + std::strlen(text);
  return std::from_chars(text, end, out).ec == std::errc();
}

// Signs in a fresh device of the bench user and returns its bearer header.
std::map<std::string, std::string> sign_in(unsigned short port, bool create) {
  // A short-lived connection used only for the sign-in requests.
  HttpConnection connection(port);
  json body{{"username", "bench"},
            {"password", "bench password"},
            {"platform", "linux"},
            {"device_name", "Linux Tavu"}};
  std::string path = "/v1/auth/login";
  // Registration takes an e-mail code, which the service returns as dev_code because it is started
  // with test hooks.
  if (create) {
    const auto sent = connection.request("POST", "/v1/auth/email/send",
                                         json{{"email", "bench@example.com"}}.dump());
    body["email"] = "bench@example.com";
    body["email_code"] = json::parse(sent.body)["dev_code"];
    path = "/v1/auth/register";
  }
  const auto answer = json::parse(connection.request("POST", path, body.dump()).body);
  // The token comes back as an Authorization header map that is passed straight to later requests.
  return {{"Authorization", "Bearer " + answer["access_token"].get<std::string>()}};
}

double milliseconds_since(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
      .count();
}

// Runs `work` on every client until the request budget or the time is used up; an answer
// other than the work's expected status counts as a failure.
template <class Work>
Run load(const std::string& name, const Settings& settings, Work work) {
  // Clients sign in before the clock starts: a full-cost login is no part of the run.
  std::vector<typename Work::State> states;
  // Each client is prepared (signed in) one after another, before the start time is taken.
  for (unsigned c = 0; c < settings.connections; ++c) states.push_back(work.prepare(c));
  // Each worker claims the next request number with an atomic increment, so across all workers at
  // most settings.requests calls are made.
  std::atomic<std::uint64_t> issued{0};
  std::mutex mutex;
  Run run{name, {}, 0, 0};
  const auto started = std::chrono::steady_clock::now();
  // Checked before each claimed request, so a request already in flight finishes after the
  // deadline.
  const auto deadline = started + std::chrono::duration<double>(settings.seconds);
  {
    // The jthreads join when this block ends, so run.seconds and the merged results include every
    // worker's last request.
    std::vector<std::jthread> workers;
    for (auto& state : states) {
      // Each thread captures its own element of `states`. The vector is not resized after this
      // point, so those references stay valid.
      workers.emplace_back([&] {
        std::vector<double> latencies;
        std::size_t failures = 0;
        for (auto n = issued++;
             n < settings.requests && std::chrono::steady_clock::now() < deadline; n = issued++) {
          const auto begin = std::chrono::steady_clock::now();
          const auto status = work.call(state, n);
          latencies.push_back(milliseconds_since(begin));
          if (status != Work::kExpected) ++failures;
        }
        // Each worker merges its results once, at its end, so the lock is not taken per request.
        std::lock_guard lock(mutex);
        run.latencies_ms.insert(run.latencies_ms.end(), latencies.begin(), latencies.end());
        run.failures += failures;
      });
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return run;
}

// A kept-alive connection of a signed-in device.
struct Client {
  // The connection stays open across requests, so each call reuses it.
  std::unique_ptr<HttpConnection> connection;
  std::map<std::string, std::string> headers;
};

Client signed_in_client(unsigned short port) {
  // Signs in over its own connection, then keeps a separate one for the work.
  return {std::make_unique<HttpConnection>(port), sign_in(port, false)};
}

struct ProofWork {
  static constexpr int kExpected = 200;
  struct State {
    Client client;
    std::mt19937_64 random;
  };
  unsigned short port;
  std::uint64_t leaves;
  // Seeding each client's generator with its index makes its sequence of leaves repeat from run to
  // run.
  State prepare(unsigned c) { return {signed_in_client(port), std::mt19937_64(c)}; }
  int call(State& state, std::uint64_t) {
    const auto leaf = state.random() % leaves;
    return state.client.connection
        ->request("GET",
                  "/v1/kt/proof?user=" + seeded_user(leaf) + "&device=" + seeded_device(leaf), "",
                  state.client.headers)
        .status;
  }
};

struct UploadWork {
  static constexpr int kExpected = 200;
  using State = Client;
  unsigned short port;
  State prepare(unsigned) { return signed_in_client(port); }
  // Each upload carries a new identity, so each one also appends a log leaf and signs a head.
  int call(State& state, std::uint64_t) {
    // A new BundleMaker per call gives every upload a fresh bundle.
    return state.connection
        ->request("PUT", "/v1/keys", testing::BundleMaker().bundle().dump(), state.headers)
        .status;
  }
};

// Logins for names that do not exist, each costing a full password hash (refused 401), from
// 250 loopback addresses in turn, as a flood that a per-address limit cannot stop would come.
struct LoginFloodWork {
  static constexpr int kExpected = 401;
  struct State {};
  unsigned short port;
  // Shared with login_flood, which prints the tally after the run. The mutex guards the map across
  // worker threads.
  std::mutex& mutex;
  std::map<int, std::size_t>& statuses;
  State prepare(unsigned) { return {}; }
  int call(State&, std::uint64_t n) {
    // Six random bytes in hex make each username new.
    const json body{{"username", "flood" + hex_encode(random_bytes(6))},
                    {"password", "wrong horse"},
                    {"platform", "linux"},
                    {"device_name", "Linux Tavu"}};
    RawConnection connection(port, "127.0.0." + std::to_string(2 + n % 250));
    connection.send(testing::raw_json_request("POST", "/v1/auth/login", body.dump()));
    // Waits up to 30 s for one answer. When none arrives, status 0 is recorded and counted as a
    // failure.
    const auto received = connection.receive(std::chrono::seconds(30), 1);
    const int status = received.answers.empty() ? 0 : received.answers.front().status;
    std::lock_guard lock(mutex);
    ++statuses[status];
    return status;
  }
};

// The gap between pings, which keeps the probe itself a light load.
constexpr auto kPingPace = std::chrono::milliseconds(10);
constexpr std::size_t kQuietPings = 500;

// Realtime pings one after another, `kPingPace` apart, while `more` says so.
template <class More>
Run pings(const std::string& name, RealtimeProbe& probe, More more) {
  Run run{name, {}, 0, 0};
  const auto started = std::chrono::steady_clock::now();
  // `more` receives the number of pings taken so far and decides whether to send another.
  while (more(run.latencies_ms.size())) {
    run.latencies_ms.push_back(probe.ping());
    std::this_thread::sleep_for(kPingPace);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return run;
}

// Asks the service for a realtime ticket, using the signed-in device's headers.
std::string ticket(unsigned short port, const std::map<std::string, std::string>& headers) {
  const auto answer = HttpConnection(port).request("POST", "/v1/ws/ticket", "", headers);
  return json::parse(answer.body)["ticket"];
}

// Realtime round trips alone, then during a login flood, then the flood's own figures.
void login_flood(unsigned short port, const Settings& settings) {
  // The probe signs in as its own device before any flood starts.
  RealtimeProbe probe(port, ticket(port, sign_in(port, false)));
  report(
      pings("realtime ping, no flood", probe, [](std::size_t done) { return done < kQuietPings; }));
  std::mutex mutex;
  std::map<int, std::size_t> statuses;
  // Cleared by the flood thread once load() returns. This ends the ping loop running alongside it.
  std::atomic<bool> flooding{true};
  Run flood;
  Run during;
  {
    // Joined when the block ends. That happens only after the pings stop, which in turn waits for
    // the flood to finish, so `flood` is filled before it is reported.
    std::jthread flooder([&] {
      flood = load("POST /v1/auth/login flood (unknown names)", settings,
                   LoginFloodWork{port, mutex, statuses});
      flooding = false;
    });
    during = pings("realtime ping, during the login flood", probe,
                   [&flooding](std::size_t) { return flooding.load(); });
  }
  report(during);
  report(flood);
  std::printf("login flood answers:");
  for (const auto& [status, count] : statuses) std::printf(" %d: %zu", status, count);
  std::printf(" (401 refused after hashing, 503 hashing queue full, 429 limited)\n");
}

int run(int argc, char** argv) {
  // The service binary path is required, and libsodium must initialise for the random bytes used
  // by the upload and flood work.
  if (argc < 2 || sodium_init() < 0) {
    std::fprintf(stderr,
                 "usage: tavu-service-bench PATH/TO/tavu-service [--leaves N] [--requests N] "
                 "[--seconds S] [--connections C]\n");
    return 2;
  }
  Settings settings;
  // Options are read as flag and value pairs. A final flag with no value after it is ignored.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const bool ok = flag == "--leaves"        ? read_number(argv[i + 1], settings.leaves)
                    : flag == "--requests"    ? read_number(argv[i + 1], settings.requests)
                    : flag == "--seconds"     ? read_number(argv[i + 1], settings.seconds)
                    : flag == "--connections" ? read_number(argv[i + 1], settings.connections)
                                              : false;
    // An unknown flag, an unparsable value or zero connections stops the program with exit code 2.
    // With zero connections, load() would start no workers.
    if (!ok || settings.connections == 0) {
      std::fprintf(stderr, "tavu-service-bench: bad option %s\n", flag.c_str());
      return 2;
    }
  }
  std::printf(
      "tavu-service bench: %u cores (nproc), %u connections, at most %llu requests or "
      "%.0f s per run\n",
      std::thread::hardware_concurrency(), settings.connections,
      static_cast<unsigned long long>(settings.requests), settings.seconds);

  testing::TempDir data;
  const auto seeding = std::chrono::steady_clock::now();
  // Seeding happens before the service starts, since the service signs a head over the existing
  // leaves when it starts.
  seed_log(data.path(), settings.leaves);
  std::printf("seeded %llu log leaves in %.1f s\n",
              static_cast<unsigned long long>(settings.leaves),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - seeding).count());

  testing::ServiceProcess::set_binary(argv[1]);
  // Test mode for the e-mail codes, at the real password cost for the login flood.
  testing::ServiceProcess service(data.path(), {"--test-hooks", "--full-password-cost"});
  // A port of 0 means the service did not come up. Its first output line is shown as the reason.
  if (service.port() == 0) {
    std::fprintf(stderr, "tavu-service-bench: the service did not start (%s)\n",
                 service.first_line().c_str());
    return 1;
  }
  // Registers the bench user once. Every later sign_in logs in, adding another device of that
  // user.
  sign_in(service.port(), true);
  report(load("GET /v1/kt/proof (" + std::to_string(settings.leaves) + " leaves)", settings,
              ProofWork{service.port(), settings.leaves}));
  report(load("PUT /v1/keys (100 one-time prekeys)", settings, UploadWork{service.port()}));
  login_flood(service.port(), settings);
  return 0;
}

}  // namespace
}  // namespace tavu::service::bench

// Entry point: passes the command line to run() and returns its status.
int main(int argc, char** argv) { return tavu::service::bench::run(argc, argv); }
