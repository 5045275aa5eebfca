// The real tavu-service binary's transport on loopback: message framing, connection caps,
// file modes in the data folder, the descriptor limit and the password-hashing pool.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "realtime/frame_codec.h"
#include "support/realtime_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"
#include "util/encoding.h"

namespace tavu::service::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kAnswerWait = 5s;

// Parsing without exceptions lets a non-JSON body yield "" instead of throwing.
std::string error_code(const HttpAnswer& answer) {
  const auto body = json::parse(answer.body, nullptr, false);
  return body.contains("error") ? body["error"]["code"].get<std::string>() : "";
}

// Wraps data as one chunk and the final zero chunk; the 31-byte logout body becomes "1f\r\n", the
// body, "\r\n0\r\n\r\n".
std::string chunked(const std::string& data) {
  std::ostringstream out;
  out << std::hex << data.size() << "\r\n" << data << "\r\n0\r\n\r\n";
  return out.str();
}

std::string locale_request(const char* connection = "keep-alive") {
  return std::string("GET /v1/locale HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: ") + connection +
         "\r\n\r\n";
}

// A connection from `source` that the service answers; retried for a bounded time, since a
// slot freed by a closed connection is released once the service has seen the close.
std::unique_ptr<RawConnection> admitted_connection(unsigned short port, const std::string& source) {
  // Each attempt opens a new connection; one that got no answer is dropped before the next try, 50
  // ms later.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto connection = std::make_unique<RawConnection>(port, source);
    if (connection->send(locale_request()) &&
        connection->receive(kAnswerWait, 1).answers.size() == 1) {
      return connection;
    }
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

// Each case writes a logout request with some framing and, right behind its payload, a GET with
// Connection: close. A refused framing must get exactly one error answer carrying Connection:
// close and then a closed connection, so the GET is never read as a request; an accepted framing
// answers both.
TEST(TransportFraming, RefusedFramingIsAnsweredOnceAndClosesBeforeAPipelinedRequest) {
  TempDir data;
  ServiceProcess service(data.path());
  ASSERT_NE(service.port(), 0) << service.first_line();
  const std::string body = R"({"refresh_token":"not-a-token"})";
  const auto sized = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  struct Case {
    const char* name;
    std::string host;
    std::string framing;
    std::string payload;
    int status;  // 200: both requests answered
    const char* code;
  };
  const std::vector<Case> cases = {
      {"gzip", "Host: 127.0.0.1\r\n", "Transfer-Encoding: gzip\r\n", body, 400, "invalid_framing"},
      {"xchunked", "Host: 127.0.0.1\r\n", "Transfer-Encoding: xchunked\r\n", chunked(body), 400,
       "invalid_framing"},
      {"chunked, identity", "Host: 127.0.0.1\r\n", "Transfer-Encoding: chunked, identity\r\n",
       chunked(body), 400, "invalid_framing"},
      {"identity", "Host: 127.0.0.1\r\n", "Transfer-Encoding: identity\r\n", body, 400,
       "invalid_framing"},
      {"chunked, then gzip on a second line", "Host: 127.0.0.1\r\n",
       "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", chunked(body), 400,
       "invalid_framing"},
      {"gzip, chunked", "Host: 127.0.0.1\r\n", "Transfer-Encoding: gzip, chunked\r\n",
       chunked(body), 501, "unsupported_transfer_coding"},
      {"chunked with a Content-Length", "Host: 127.0.0.1\r\n",
       "Transfer-Encoding: chunked\r\n" + sized, chunked(body), 400, "invalid_framing"},
      {"no Host", "", sized, body, 400, "invalid_host"},
      {"two Host lines", "Host: 127.0.0.1\r\nHost: 127.0.0.2\r\n", sized, body, 400,
       "invalid_host"},
      {"chunked", "Host: 127.0.0.1\r\n", "Transfer-Encoding: chunked\r\n", chunked(body), 200, ""},
      {"Content-Length", "Host: 127.0.0.1\r\n", sized, body, 200, ""},
  };
  // Each case uses its own connection, so an earlier case's close cannot affect it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(service.port());
    // The pipelined request sits where a body the service misjudged would end.
    ASSERT_TRUE(connection.send("POST /v1/auth/logout HTTP/1.1\r\n" + c.host +
                                "Content-Type: application/json\r\n" + c.framing + "\r\n" +
                                c.payload + locale_request("close")));
    const auto received = connection.receive(kAnswerWait);
    // The connection ends in both branches: after a refusal, or after the GET because it asked for
    // close.
    EXPECT_TRUE(received.closed);
    ASSERT_FALSE(received.answers.empty()) << received.bytes;
    const auto& first = received.answers.front();
    if (c.status == 200) {
      EXPECT_EQ(first.status, 200) << first.body;
      // A logout with an unknown refresh token is still answered with {"ok": true}.
      EXPECT_EQ(json::parse(first.body), json({{"ok", true}}));
      ASSERT_EQ(received.answers.size(), 2u) << received.bytes;
      EXPECT_EQ(received.answers[1].status, 200);
    } else {
      EXPECT_EQ(first.status, c.status) << first.body;
      EXPECT_EQ(error_code(first), c.code);
      EXPECT_EQ(first.headers.at("Connection"), "close");
      EXPECT_EQ(received.answers.size(), 1u) << "the pipelined request was answered";
    }
  }
}

// With three slots per address, a fourth loopback connection gets no answer at all, another
// address still gets in, and closing the realtime socket frees a slot.
TEST(TransportLimits, ConnectionsFromOneAddressAreCapped) {
  TempDir data;
  ServiceProcess service(data.path(), {"--test-hooks", "--max-connections-per-address", "3"});
  const auto port = service.port();
  ASSERT_NE(port, 0) << service.first_line();
  const auto account = sign_up(port, "capped");
  const auto ticket = ticket_for(port, account);

  // One realtime socket and two HTTP connections fill the three slots of 127.0.0.1.
  std::optional<Socket> socket(std::in_place);
  ASSERT_EQ(socket->open(port, "/v1/ws?ticket=" + ticket, {"tavu.pb"}), 101);
  // admitted_connection also proves each connection got an answer, so both are known to hold a
  // slot.
  const auto first = admitted_connection(port, "127.0.0.1");
  const auto second = admitted_connection(port, "127.0.0.1");
  ASSERT_TRUE(first && second);

  RawConnection over(port, "127.0.0.1");
  over.send(locale_request());
  const auto refused = over.receive(kAnswerWait);
  EXPECT_TRUE(refused.closed);
  // A refused connection is closed without any HTTP answer.
  EXPECT_TRUE(refused.answers.empty()) << refused.bytes;

  EXPECT_NE(admitted_connection(port, "127.0.0.2"), nullptr) << "another address is not capped";
  // The held connections still answer.
  ASSERT_TRUE(first->send(locale_request()));
  EXPECT_EQ(first->receive(kAnswerWait, 1).answers.size(), 1u);

  // Closing the realtime socket gives its slot back.
  socket.reset();
  // Retried inside admitted_connection, since the slot is released only once the service has seen
  // the close.
  EXPECT_NE(admitted_connection(port, "127.0.0.1"), nullptr);
}

TEST(TransportLimits, TheDescriptorSoftLimitIsRaisedToTheHardLimit) {
  // The soft limit is lowered to 256 before the service starts so the child inherits it, and
  // restored straight after; a hard limit under 512 leaves too little room to tell a raised limit
  // apart.
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max < 512) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  // The service inherits a soft limit below the hard one.
  const rlimit lowered{256, own.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  TempDir data;
  std::optional<ServiceProcess> service(std::in_place, data.path());
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
  ASSERT_NE(service->port(), 0) << service->first_line();

  std::ifstream limits("/proc/" + std::to_string(service->pid()) + "/limits");
  std::string line;
  // Skips to the "Max open files" line of the child's limits in /proc.
  while (std::getline(limits, line) && !line.starts_with("Max open files")) {
  }
  // After the label, the next two whitespace-separated fields are the soft and hard limits.
  std::istringstream fields(line.substr(std::string("Max open files").size()));
  std::string soft;
  std::string hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, hard) << line;
  // /proc shows an unlimited hard limit as "unlimited".
  EXPECT_EQ(hard, own.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(own.rlim_max));
}

TEST(TransportFiles, EveryFileInAnOpenDataFolderIsTheOwnersAlone) {
  TempDir root;
  const auto folder = root.path() / "data";
  std::filesystem::create_directory(folder);
  // The folder starts as 0755 so the last check can tell whether the service changed it.
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  ServiceProcess service(folder);
  const auto port = service.port();
  ASSERT_NE(port, 0) << service.first_line();
  sign_up(port, "modes");
  // Signing up and requesting a phone code happen before the listing, so the files they produce
  // are among those checked below.
  const auto phone =
      http_request(port, "POST", "/v1/auth/phone/send", json{{"phone", "+905551234567"}}.dump());
  ASSERT_EQ(phone.status, 200) << phone.body;

  std::set<std::string> files;
  // The iteration does not include folder itself, so only entries inside it must be 0700 or 0600.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // The permission bits as a number, such as 0600 for owner read and write.
    const auto mode = static_cast<unsigned>(entry.status().permissions());
    const auto name = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      EXPECT_EQ(mode, 0700u) << name;
    } else {
      EXPECT_EQ(mode, 0600u) << name;
      files.insert(name);
    }
  }
  for (const char* made : {"tavu.db", "tavu.db-wal", "tavu.db-shm", "kt-log.key", "mail-drop.jsonl",
                           "phone-drop.jsonl"}) {
    EXPECT_TRUE(files.contains(made)) << made;
  }
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(folder).permissions()), 0755u)
      << "the operator's folder keeps its own mode";
}

// A wrong password and no identity key, so a login for any name is refused with 401 once it has
// been checked.
json login_body(const std::string& username) {
  return {{"username", username},
          {"password", "wrong horse"},
          {"platform", "linux"},
          {"device_name", "Linux Tavu"}};
}

std::string login_request(const std::string& username) {
  return raw_json_request("POST", "/v1/auth/login", login_body(username).dump());
}

// "flood" and 12 hex digits from 6 random bytes, so each login names an account that was not
// created here.
std::string random_username() { return "flood" + hex_encode(random_bytes(6)); }

// With one hashing thread and a queue of one, 12 logins arriving together must be split between
// 401 answers that were hashed and 503 busy answers sent at once with a one-second retry hint.
TEST(TransportHashing, AFullHashingQueueAnswersBusyAtOnce) {
  TempDir data;
  ServiceProcess service(data.path(), {"--test-hooks", "--full-password-cost", "--hashing-threads",
                                       "1", "--hashing-queue", "1"});
  const auto port = service.port();
  ASSERT_NE(port, 0) << service.first_line();

  // All connected first, then the logins written back to back: far faster than one hash.
  std::vector<std::unique_ptr<RawConnection>> connections;
  // Every connection is opened before any request is written, so the 12 requests follow each other
  // without connection setup in between.
  for (int i = 0; i < 12; ++i) connections.push_back(std::make_unique<RawConnection>(port));
  for (auto& connection : connections)
    ASSERT_TRUE(connection->send(login_request(random_username())));
  std::map<int, int> statuses;
  for (auto& connection : connections) {
    // The wait is doubled, as answers queued behind full-cost hashes take longer.
    const auto received = connection->receive(kAnswerWait * 2, 1);
    ASSERT_EQ(received.answers.size(), 1u) << received.bytes;
    const auto& answer = received.answers.front();
    ++statuses[answer.status];
    if (answer.status == 503) {
      EXPECT_EQ(error_code(answer), "busy");
      EXPECT_EQ(json::parse(answer.body)["error"]["retry_after"], 1);
      EXPECT_EQ(answer.headers.at("Retry-After"), "1");
    } else {
      EXPECT_EQ(answer.status, 401) << answer.body;
    }
  }
  EXPECT_GE(statuses[503], 1);
  EXPECT_GE(statuses[401], 1);

  // Once the queue has drained, logins are taken again.
  const auto later = http_request(port, "POST", "/v1/auth/login", login_body("later").dump());
  // Asked after every earlier login was answered, a new login is hashed again and refused with 401
  // rather than 503.
  EXPECT_EQ(later.status, 401) << later.body;
}

// Durations in milliseconds. median takes the upper middle for an even count, index 2 of 4
// samples, and both summaries give 0 when empty.
struct Latencies {
  std::vector<double> ms;

  void add(std::chrono::steady_clock::duration took) {
    ms.push_back(std::chrono::duration<double, std::milli>(took).count());
  }
  [[nodiscard]] double median() const {
    auto sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
  [[nodiscard]] double max() const {
    return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  }
};

// The end time is taken when work returns, including when a failed ASSERT inside the lambda
// returns early.
template <class Work>
void timed(Latencies& latencies, Work work) {
  const auto begin = std::chrono::steady_clock::now();
  work();
  latencies.add(std::chrono::steady_clock::now() - begin);
}

// While 96 full-cost logins run on two hashing threads, a kept-alive GET and a realtime ping are
// timed in rounds; both must stay well under the median login time.
TEST(TransportHashing, ALoginFloodLeavesRequestsAndFramesAnswering) {
  TempDir data;
  ServiceProcess service(data.path(),
                         {"--test-hooks", "--full-password-cost", "--hashing-threads", "2"});
  const auto port = service.port();
  ASSERT_NE(port, 0) << service.first_line();
  const auto account = sign_up(port, "watcher");
  Socket socket;
  ASSERT_EQ(socket.open(port, "/v1/ws?ticket=" + ticket_for(port, account), {"tavu.pb"}), 101);
  ASSERT_TRUE(socket.next()) << "hello.ok";
  HttpConnection probe(port);

  // Logins for names that do not exist, each a full hash, from more clients than the service
  // has threads, spread over many loopback addresses as a flood from many places would be.
  constexpr int kClients = 16;
  constexpr int kPerClient = 6;
  constexpr int kLogins = kClients * kPerClient;
  std::atomic<int> finished{0};
  std::mutex mutex;
  std::map<int, int> statuses;
  Latencies login;
  const auto flood_began = std::chrono::steady_clock::now();
  std::vector<std::jthread> flood;
  for (int client = 0; client < kClients; ++client) {
    flood.emplace_back([&, client] {
      for (int i = 0; i < kPerClient; ++i) {
        RawConnection connection(port, "127.0.0." + std::to_string(2 + client * kPerClient + i));
        const auto began = std::chrono::steady_clock::now();
        connection.send(login_request(random_username()));
        // A login with no answer within 60 s is counted under status 0.
        const auto received = connection.receive(60s, 1);
        // login and statuses are shared by all flood threads, so each update is made under the
        // mutex.
        std::lock_guard lock(mutex);
        login.add(std::chrono::steady_clock::now() - began);
        ++statuses[received.answers.empty() ? 0 : received.answers.front().status];
      }
      ++finished;
    });
  }

  Latencies locale;
  Latencies ping;
  const auto deadline = flood_began + 150s;
  // Rounds continue until all 16 clients are done or 150 s have passed since the flood began.
  for (int round = 0; finished < kClients && std::chrono::steady_clock::now() < deadline; ++round) {
    timed(locale, [&] { EXPECT_EQ(probe.request("GET", "/v1/locale").status, 200); });
    timed(ping, [&] {
      const auto id = "p-" + std::to_string(round);
      socket.send(realtime::encode_frame("ping", id));
      const auto pong = socket.next();
      ASSERT_TRUE(pong);
      EXPECT_EQ(pong->envelope.type(), "pong");
      EXPECT_EQ(pong->envelope.id(), id);
    });
    std::this_thread::sleep_for(50ms);
  }
  // Destroying the jthreads joins them, so every login has been counted before the results are
  // read.
  flood.clear();
  const auto flood_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - flood_began).count();

  std::printf(
      "login flood: %d logins in %.1f s (%.1f/s), each answered in median %.0f ms; "
      "401: %d, other: %d\n",
      kLogins, flood_seconds, kLogins / flood_seconds, login.median(), statuses[401],
      kLogins - statuses[401]);
  std::printf(
      "during it: GET /v1/locale median %.1f ms, max %.1f ms; realtime ping median %.1f ms, "
      "max %.1f ms (%zu rounds)\n",
      locale.median(), locale.max(), ping.median(), ping.max(), ping.ms.size());
  // All 96 logins must be hashed and refused with 401, with none left unanswered or answered busy.
  EXPECT_EQ(statuses[401], kLogins) << "every login was hashed and refused";
  EXPECT_GE(ping.ms.size(), 5u);
  // Behind the hashing, a request would wait about as long as a login; beside it, each answer
  // takes a small part of that, however fast or loaded the machine.
  const auto bound = login.median() / 4;
  EXPECT_LT(locale.max(), bound);
  EXPECT_LT(ping.max(), bound);
}

}  // namespace
}  // namespace tavu::service::testing
