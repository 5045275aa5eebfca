#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <string>

namespace tavu::service::bench {

// A realtime socket that times the service's answer to "ping" frames. Every wait is bounded:
// an unanswered step throws.
class RealtimeProbe {
 public:
  RealtimeProbe(unsigned short port, const std::string& ticket);

  // One round trip, in milliseconds.
  double ping();

 private:
  template <class Step>
  void run(const char* what, Step step);
  void read_until_pong(const std::string& id, bool& answered);

  boost::asio::io_context context_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{context_};
  boost::beast::flat_buffer buffer_;
  unsigned sent_ = 0;
};

}  // namespace tavu::service::bench
