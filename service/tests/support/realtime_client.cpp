/*
 * Drives a running service over loopback the way a client does: account creation and login over
 * REST, a realtime ticket, and a blocking WebSocket client whose reads are bounded by
 * kRealtimeWait. sign_up requests an e-mail code, takes the dev_code field from that answer and
 * registers with it, while sign_in logs a further device into an existing account with the same
 * fixed password. Socket::open connects and handshakes with the offered subprotocols, and each
 * next() then reads one binary frame, tearing the TCP connection down when nothing arrives in
 * time. upgrade_status sends the upgrade headers as plain HTTP, so the status of a refused upgrade
 * can be read.
 */
#include "support/realtime_client.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <nlohmann/json.hpp>

#include "support/service_process.h"
#include "util/encoding.h"

namespace tavu::service::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;

// Builds the Account from the user id, both tokens and the device id found in a register or login
// answer's JSON body.
Account session_of(const HttpAnswer& answer) {
  const auto session = json::parse(answer.body);
  return {session["user"]["id"], session["access_token"], session["refresh_token"],
          session["device"]["id"]};
}

// Each call draws a new random 32-byte identity key, so every sign-up or sign-in presents a
// different device identity.
json device_fields() {
  return {{"platform", "linux"},
          {"device_name", "Linux Tavu"},
          {"identity_pubkey", base64_encode(random_bytes(32))}};
}

}  // namespace

Account sign_up(unsigned short port, const std::string& username) {
  const auto email = username + "@example.com";
  const auto sent =
      http_request(port, "POST", "/v1/auth/email/send", json{{"email", email}}.dump());
  EXPECT_EQ(sent.status, 200) << sent.body;
  auto body = device_fields();
  body.update({{"username", username},
               {"password", "correct horse"},
               {"display_name", username},
               {"email", email},
               {"email_code", json::parse(sent.body)["dev_code"]}});
  const auto registered = http_request(port, "POST", "/v1/auth/register", body.dump());
  EXPECT_EQ(registered.status, 201) << registered.body;
  return session_of(registered);
}

Account sign_in(unsigned short port, const std::string& username) {
  auto body = device_fields();
  body.update({{"username", username}, {"password", "correct horse"}});
  const auto answer = http_request(port, "POST", "/v1/auth/login", body.dump());
  EXPECT_EQ(answer.status, 200) << answer.body;
  return session_of(answer);
}

std::string ticket_for(unsigned short port, const Account& account) {
  const auto answer = http_request(port, "POST", "/v1/ws/ticket", "",
                                   {{"Authorization", "Bearer " + account.access_token}});
  EXPECT_EQ(answer.status, 200) << answer.body;
  return json::parse(answer.body)["ticket"];
}

// The handshake error is kept rather than thrown; the caller judges the outcome by the returned
// status, which is 101 when the socket opened.
int Socket::open(unsigned short port, const std::string& target,
                 const std::vector<std::string>& subprotocols) {
  asio::ip::tcp::resolver resolver(context_);
  asio::connect(beast::get_lowest_layer(ws_), resolver.resolve("127.0.0.1", std::to_string(port)));
  std::string offered;
  // Joins the entries with ", ", so {"tavu.pb", "x"} becomes "tavu.pb, x"; an empty list sends no
  // Sec-WebSocket-Protocol header at all.
  for (const auto& entry : subprotocols) offered += (offered.empty() ? "" : ", ") + entry;
  ws_.set_option(websocket::stream_base::decorator([offered](websocket::request_type& request) {
    if (!offered.empty()) request.set(beast::http::field::sec_websocket_protocol, offered);
  }));
  websocket::response_type response;
  beast::error_code error;
  ws_.handshake(response, "127.0.0.1", target, error);
  // The subprotocol the service chose, or empty when its answer names none.
  subprotocol_ = std::string(response[beast::http::field::sec_websocket_protocol]);
  // Every later write goes out as a binary message.
  ws_.binary(true);
  return response.result_int();
}

void Socket::send(const std::string& bytes) { ws_.write(asio::buffer(bytes)); }

std::optional<realtime::DecodedFrame> Socket::next() {
  beast::flat_buffer buffer;
  std::optional<beast::error_code> result;
  // The handler sets result only when the read completes, so an unset result after run_for means
  // the wait ran out.
  ws_.async_read(buffer, [&](beast::error_code error, std::size_t) { result = error; });
  // The context has stopped after the previous run, and run_for does nothing until it is
  // restarted.
  context_.restart();
  context_.run_for(kRealtimeWait);
  if (!result) {
    // Closing the TCP socket cancels the pending read; running the context once more lets its
    // handler finish before buffer and result, which it captured by reference, go out of scope.
    beast::get_lowest_layer(ws_).close();
    context_.restart();
    context_.run_for(kRealtimeWait);
    return std::nullopt;
  }
  if (*result) {
    // A completed read with an error means the socket closed; the close code the service sent is
    // kept for close_code().
    close_code_ = ws_.reason().code;
    return std::nullopt;
  }
  return realtime::decode_frame(beast::buffers_to_string(buffer.data()));
}

int upgrade_status(unsigned short port, const std::string& target,
                   const std::string& subprotocols) {
  // The key is a fixed value because only the answer's status is read.
  return http_request(port, "GET", target, "",
                      {{"Connection", "Upgrade"},
                       {"Upgrade", "websocket"},
                       {"Sec-WebSocket-Version", "13"},
                       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                       {"Sec-WebSocket-Protocol", subprotocols}})
      .status;
}

}  // namespace tavu::service::testing
