/*
 * Runs the whole Application in process. The constructor turns on test hooks and the cheapest
 * password hashing over a temporary data folder. call builds each Request itself and passes it to
 * handle, always from a loopback peer. The helpers chain these calls: sign_up registers through
 * the email code, bearer and confirmed build headers from a session, and advance_clock moves the
 * test clock, which relies on the test hooks turned on here.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/application.h"
#include "support/temp_dir.h"

namespace tavu::service::testing {

// The whole application in test mode, driven request by request without a transport.
class AppClient : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  // data is declared before app, so the folder exists here and outlives the application, which is
  // destroyed first.
  AppClient() {
    Options options;
    options.data_dir = data.path() / "data";
    options.test_hooks = true;
    options.minimal_password_cost = true;
    app = std::make_unique<Application>(options);
    app->listening_on("127.0.0.1", 8787);
  }

  // A null body means the request has no body; split_target divides the target into path and
  // query.
  Response call(const std::string& method, const std::string& target, const json& body = nullptr,
                std::map<std::string, std::string> headers = {}) {
    Request request;
    request.method = method;
    split_target(target, request);
    if (!body.is_null()) request.body = body.dump();
    request.headers = std::move(headers);
    request.peer = "127.0.0.1";
    request.peer_is_loopback = true;
    return app->handle(request);
  }

  static json body_of(const Response& response) { return json::parse(response.body); }

  // Parses without throwing; an answer without an error object yields a marker holding the body,
  // so a failed comparison shows what came back.
  static std::string error_code(const Response& response) {
    const auto body = json::parse(response.body, nullptr, false);
    if (!body.contains("error")) return "(no error: " + response.body + ")";
    return body["error"]["code"].get<std::string>();
  }

  // Registers through the routes (password "correct horse") and returns the sign-in answer.
  json sign_up(const std::string& username) {
    const auto email = username + "@example.com";
    const auto sent = call("POST", "/v1/auth/email/send", {{"email", email}});
    const json request{{"username", username},
                       {"password", "correct horse"},
                       {"display_name", username},
                       {"email", email},
                       {"email_code", body_of(sent)["dev_code"]},
                       {"platform", "linux"},
                       {"device_name", "Linux Tavu"}};
    const auto answer = call("POST", "/v1/auth/register", request);
    EXPECT_EQ(answer.status, 201) << answer.body;
    return body_of(answer);
  }

  // Header names here are lowercase.
  static std::map<std::string, std::string> bearer(const json& session) {
    return {{"authorization", "Bearer " + session["access_token"].get<std::string>()}};
  }

  // A fresh step-up token for the session's device.
  std::string step_up(const json& session) {
    const auto answer =
        call("POST", "/v1/auth/step-up", {{"password", "correct horse"}}, bearer(session));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return body_of(answer)["step_up_token"].get<std::string>();
  }

  // The session's headers with a fresh step-up token.
  std::map<std::string, std::string> confirmed(const json& session) {
    auto headers = bearer(session);
    headers["x-step-up-token"] = step_up(session);
    return headers;
  }

  void advance_clock(std::int64_t seconds) {
    EXPECT_EQ(call("POST", "/__test/clock", {{"advance_sec", seconds}}).status, 200);
  }

  TempDir data;
  std::unique_ptr<Application> app;
};

}  // namespace tavu::service::testing
