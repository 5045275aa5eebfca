// Requests as any client could send them, through the whole application: router, handlers,
// JSON bodies and the store, with test hooks off, over a data folder in memory. An input is
// text:
//   METHOD TARGET
//   name: value        (header lines, any number)
//                      (an empty line)
//   body
// "$TOKEN", "$ME", "$PEER" and "$CONV" stand for a signed-in user's access token, that user's
// id, a second user's id and a group of the two, so inputs reach past the sign-in checks.
// Every answer must be one the service means to give: never a 500 (a handler that threw),
// and JSON with an error code and message whenever it is a JSON error.
#include <google/protobuf/stubs/logging.h>
#include <sodium.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/application.h"
#include "firebase/id_token_verifier.h"
#include "firebase/signing_key.h"
#include "fuzz_inputs.h"
#include "stand_ins/id_token_issuer.h"

namespace {

using namespace tavu::service;
using fuzz::require;
using nlohmann::json;

constexpr const char* kProject = "tavu-fuzz";
constexpr const char* kKeyId = "fuzz-key";
// A fresh world now and then keeps the store small, the rate limits young and the access
// tokens (an hour) valid.
constexpr int kInputsPerWorld = 20000;
constexpr auto kWorldLifetime = std::chrono::minutes(20);

std::filesystem::path scratch_root() {
  const std::filesystem::path memory = "/dev/shm";
  return std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
}

Request request_of(std::string method, std::string_view target, std::string body = "",
                   std::map<std::string, std::string> headers = {}) {
  Request request;
  request.method = std::move(method);
  split_target(target, request);
  request.body = std::move(body);
  request.headers = std::move(headers);
  // Not loopback: the service must hold up against the network at large.
  request.peer = "203.0.113.7";
  return request;
}

// One application over its own folder, with two users signed in through the Firebase path
// (the one way in that needs neither test hooks nor a code read from a drop).
class World {
 public:
  World()
      : folder_(scratch_root() / ("tavu-router-fuzz-" + std::to_string(::getpid()))),
        key_(new_rsa_key()) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "firebase-keys.json") << json{{kKeyId, public_key_pem(key_)}}.dump();
    Options options;
    options.data_dir = folder_ / "data";
    options.minimal_password_cost = true;
    options.phone_provider = "firebase";
    options.recaptcha_site_key = "fuzz-site-key";
    options.firebase_project = kProject;
    options.firebase_keys = folder_ / "firebase-keys.json";
    options.passkey_rp_id = "localhost";
    app_ = std::make_unique<Application>(options);
    app_->listening_on("127.0.0.1", 8787);
    const auto me = sign_in("+905550000001");
    token_ = me.first;
    me_ = me.second;
    peer_ = sign_in("+905550000002").second;
    const auto group = app_->handle(request_of(
        "POST", "/v1/conversations/group", json{{"title", "fuzz"}, {"user_ids", {peer_}}}.dump(),
        {{"authorization", "Bearer " + token_}}));
    require(group.status == 201);
    conversation_ = json::parse(group.body)["conversation"]["id"];
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World() {
    app_.reset();
    std::filesystem::remove_all(folder_);
  }

  [[nodiscard]] bool worn_out() const {
    return handled_ >= kInputsPerWorld || std::chrono::steady_clock::now() - born_ > kWorldLifetime;
  }

  Response handle(const Request& request) {
    ++handled_;
    return app_->handle(request);
  }

  [[nodiscard]] std::string filled(std::string_view text) const {
    std::string out(text);
    for (const auto& [mark, value] :
         {std::pair{"$TOKEN", &token_}, std::pair{"$ME", &me_}, std::pair{"$PEER", &peer_},
          std::pair{"$CONV", &conversation_}}) {
      for (auto at = out.find(mark); at != std::string::npos;
           at = out.find(mark, at + value->size())) {
        out.replace(at, std::string_view(mark).size(), *value);
      }
    }
    return out;
  }

 private:
  // Returns the access token and the user id.
  std::pair<std::string, std::string> sign_in(const std::string& phone) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const json claims{{"iss", firebase_issuer(kProject)},
                      {"aud", kProject},
                      {"auth_time", now},
                      {"sub", "fuzz" + phone.substr(1)},
                      {"iat", now},
                      {"exp", now + 3600},
                      {"phone_number", phone}};
    const auto answer =
        app_->handle(request_of("POST", "/v1/auth/phone/firebase",
                                json{{"id_token", sign_jwt(key_, kKeyId, claims.dump())},
                                     {"platform", "linux"},
                                     {"device_name", "Fuzz"}}
                                    .dump()));
    require(answer.status == 200);
    const auto session = json::parse(answer.body);
    return {session["access_token"], session["user"]["id"]};
  }

  std::filesystem::path folder_;
  KeyHandle key_;
  std::unique_ptr<Application> app_;
  std::string token_;
  std::string me_;
  std::string peer_;
  std::string conversation_;
  int handled_ = 0;
  std::chrono::steady_clock::time_point born_ = std::chrono::steady_clock::now();
};

std::unique_ptr<World> world;

// Splits the text form of an input; headers without a colon are skipped.
Request parse_input(std::string_view input) {
  const auto line_end = input.find('\n');
  const auto first = input.substr(0, line_end);
  input = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  const auto space = first.find(' ');
  auto request =
      request_of(std::string(first.substr(0, space)),
                 world->filled(space == std::string_view::npos ? "/" : first.substr(space + 1)));
  while (!input.empty()) {
    const auto end = input.find('\n');
    const auto line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    request.headers[name] = world->filled(value);
  }
  request.body = world->filled(input);
  return request;
}

void check(const Response& response) {
  require(response.status >= 200 && response.status <= 599);
  require(response.status != 500);
  if (!response.content_type.starts_with("application/json")) return;
  const auto body = json::parse(response.body, nullptr, false);
  require(body.is_object());
  if (response.status < 400) return;
  const auto error = body.find("error");
  require(error != body.end() && error->is_object());
  require(error->contains("code") && (*error)["code"].is_string());
  require(error->contains("message") && (*error)["message"].is_string());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  require(sodium_init() >= 0);
  // Bad frames are answered, not logged; keep the run quiet.
  google::protobuf::SetLogHandler(
      [](google::protobuf::LogLevel, const char*, int, const std::string&) {});
  world = std::make_unique<World>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (world->worn_out()) {
    world.reset();
    world = std::make_unique<World>();
  }
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(world->handle(parse_input(input)));
  return 0;
}
