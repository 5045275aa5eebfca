#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "realtime/frame_codec.h"

namespace tavu::service::testing {

constexpr auto kRealtimeWait = std::chrono::seconds(5);

struct Account {
  std::string user_id;
  std::string access_token;
  std::string refresh_token;
  std::string device_id;
};

// Registers through the e-mail code path on the running service.
Account sign_up(unsigned short port, const std::string& username);
// A further device of the same user.
Account sign_in(unsigned short port, const std::string& username);
std::string ticket_for(unsigned short port, const Account& account);

// A realtime client; every wait is bounded by kRealtimeWait.
class Socket {
 public:
  // The HTTP status of the handshake's answer: 101 when the socket opened (a declined
  // handshake does not report its status here; see upgrade_status).
  int open(unsigned short port, const std::string& target,
           const std::vector<std::string>& subprotocols);
  [[nodiscard]] const std::string& subprotocol() const { return subprotocol_; }
  void send(const std::string& bytes);
  // The next frame, or nothing when the socket closed or stayed silent.
  std::optional<realtime::DecodedFrame> next();
  [[nodiscard]] int close_code() const { return close_code_; }

 private:
  boost::asio::io_context context_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{context_};
  std::string subprotocol_;
  int close_code_ = 0;
};

template <typename Payload>
Payload payload_of(const realtime::DecodedFrame& frame) {
  Payload payload;
  EXPECT_TRUE(payload.ParseFromString(frame.envelope.payload()));
  return payload;
}

// The status that an upgrade request gets, read as plain HTTP, for requests meant to be refused.
int upgrade_status(unsigned short port, const std::string& target, const std::string& subprotocols);

}  // namespace tavu::service::testing
