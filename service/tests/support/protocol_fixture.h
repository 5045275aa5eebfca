#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "realtime/frame_codec.h"
#include "support/realtime_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace tavu::service::testing {

// A "msg.send" frame as the client writes it.
std::string send_frame(const std::string& client_id, const std::string& conversation,
                       const std::string& body, const std::string& kind = "text",
                       const std::string& ciphertext = "");

// "msg.read" up to `seq` (id "r-" and the seq) and "typing", as the client writes them.
std::string read_frame(const std::string& conversation, std::uint64_t seq);
std::string typing_frame(const std::string& conversation, bool on);

// The built binary in test mode, talked to by several users over REST and sockets.
class ProtocolTest : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  HttpAnswer call(const Account& who, const std::string& method, const std::string& target,
                  const json& body = nullptr);
  // The answer's body; the status must be `status`.
  json answer_of(const Account& who, const std::string& method, const std::string& target,
                 const json& body = nullptr, int status = 200);
  // The one-to-one chat `from` opens with `to` (the secret one when asked); answers its id.
  std::string open_direct(const Account& from, const Account& to, bool secret = false);

  // Opens with a fresh ticket and reads the greeting.
  void connect(Socket& socket, const Account& account);
  // The next frame, which must be of this type.
  static realtime::DecodedFrame expect(Socket& socket, const std::string& type);
  // The frames queued for the socket before the answer to a ping sent now. Frames caused by
  // another socket are queued before it once that socket's own answer came.
  static std::vector<realtime::DecodedFrame> frames_until_pong(Socket& socket);
  // Their types.
  static std::vector<std::string> frames_before_pong(Socket& socket);
  static void expect_quiet(Socket& socket) { EXPECT_TRUE(frames_before_pong(socket).empty()); }

  void advance_clock(int seconds);
  void clear_rate_limits();

  ProtocolTest() = default;
  // The service started with these arguments instead of the test hooks alone.
  explicit ProtocolTest(std::vector<std::string> arguments)
      : service(data.path(), std::move(arguments)) {}

  TempDir data;
  ServiceProcess service{data.path()};
  unsigned short port = service.port();
};

}  // namespace tavu::service::testing
