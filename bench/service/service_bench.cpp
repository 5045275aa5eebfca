// Load on a running tavu-service over loopback, bounded in requests and time:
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
#include "support/bundle_maker.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tavu::service::bench {
namespace {

using nlohmann::json;
using testing::HttpConnection;

struct Settings {
  std::uint64_t leaves = 1'000'000;
  std::uint64_t requests = 20'000;
  double seconds = 20;
  unsigned connections = 4;
};

bool read_number(const char* text, auto& out) {
  const auto* end = text + std::strlen(text);
  return std::from_chars(text, end, out).ec == std::errc();
}

// Signs in a fresh device of the bench user and returns its bearer header.
std::map<std::string, std::string> sign_in(unsigned short port, bool create) {
  HttpConnection connection(port);
  json body{{"username", "bench"},
            {"password", "bench password"},
            {"platform", "linux"},
            {"device_name", "Linux Tavu"}};
  std::string path = "/v1/auth/login";
  if (create) {
    const auto sent = connection.request("POST", "/v1/auth/email/send",
                                         json{{"email", "bench@example.com"}}.dump());
    body["email"] = "bench@example.com";
    body["email_code"] = json::parse(sent.body)["dev_code"];
    path = "/v1/auth/register";
  }
  const auto answer = json::parse(connection.request("POST", path, body.dump()).body);
  return {{"Authorization", "Bearer " + answer["access_token"].get<std::string>()}};
}

// Runs `work` on every connection until the request budget or the time is used up.
template <class Work>
Run load(const std::string& name, unsigned short port, const Settings& settings, Work work) {
  std::atomic<std::uint64_t> issued{0};
  std::mutex mutex;
  Run run{name, {}, 0, 0};
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::duration<double>(settings.seconds);
  {
    std::vector<std::jthread> workers;
    for (unsigned c = 0; c < settings.connections; ++c) {
      workers.emplace_back([&, c] {
        HttpConnection connection(port);
        auto state = work.prepare(c);
        std::vector<double> latencies;
        std::size_t failures = 0;
        while (issued++ < settings.requests && std::chrono::steady_clock::now() < deadline) {
          auto request = work.next(state);
          const auto begin = std::chrono::steady_clock::now();
          const auto answer =
              connection.request(request.method, request.target, request.body, state.headers);
          latencies.push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                  .count());
          if (answer.status != 200) ++failures;
        }
        std::lock_guard lock(mutex);
        run.latencies_ms.insert(run.latencies_ms.end(), latencies.begin(), latencies.end());
        run.failures += failures;
      });
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return run;
}

struct Planned {
  std::string method;
  std::string target;
  std::string body;
};

struct ProofWork {
  struct State {
    std::map<std::string, std::string> headers;
    std::mt19937_64 random;
  };
  unsigned short port;
  std::uint64_t leaves;
  State prepare(unsigned c) { return {sign_in(port, false), std::mt19937_64(c)}; }
  Planned next(State& state) {
    const auto leaf = state.random() % leaves;
    return {"GET", "/v1/kt/proof?user=" + seeded_user(leaf) + "&device=" + seeded_device(leaf), ""};
  }
};

struct UploadWork {
  struct State {
    std::map<std::string, std::string> headers;
  };
  unsigned short port;
  State prepare(unsigned) { return {sign_in(port, false)}; }
  // Each upload carries a new identity, so each one also appends a log leaf and signs a head.
  Planned next(State&) { return {"PUT", "/v1/keys", testing::BundleMaker().bundle().dump()}; }
};

int run(int argc, char** argv) {
  if (argc < 2 || sodium_init() < 0) {
    std::fprintf(stderr,
                 "usage: tavu-service-bench PATH/TO/tavu-service [--leaves N] [--requests N] "
                 "[--seconds S] [--connections C]\n");
    return 2;
  }
  Settings settings;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const bool ok = flag == "--leaves"        ? read_number(argv[i + 1], settings.leaves)
                    : flag == "--requests"    ? read_number(argv[i + 1], settings.requests)
                    : flag == "--seconds"     ? read_number(argv[i + 1], settings.seconds)
                    : flag == "--connections" ? read_number(argv[i + 1], settings.connections)
                                              : false;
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
  seed_log(data.path(), settings.leaves);
  std::printf("seeded %llu log leaves in %.1f s\n",
              static_cast<unsigned long long>(settings.leaves),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - seeding).count());

  testing::ServiceProcess::set_binary(argv[1]);
  testing::ServiceProcess service(data.path());
  if (service.port() == 0) {
    std::fprintf(stderr, "tavu-service-bench: the service did not start (%s)\n",
                 service.first_line().c_str());
    return 1;
  }
  sign_in(service.port(), true);
  report(load("GET /v1/kt/proof (" + std::to_string(settings.leaves) + " leaves)", service.port(),
              settings, ProofWork{service.port(), settings.leaves}));
  report(load("PUT /v1/keys (100 one-time prekeys)", service.port(), settings,
              UploadWork{service.port()}));
  return 0;
}

}  // namespace
}  // namespace tavu::service::bench

int main(int argc, char** argv) { return tavu::service::bench::run(argc, argv); }
