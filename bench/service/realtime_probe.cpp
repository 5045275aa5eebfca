/*
 * Drives one WebSocket connection step by step on its own io_context. run starts an asynchronous
 * operation that sets a done flag, then runs the context for up to ten seconds and throws if the
 * flag is still false. The constructor connects over loopback, asks for the tavu.pb subprotocol,
 * handshakes with the ticket in the query string, and discards the first frame. ping then writes a
 * "ping" frame and keeps reading until the pong carrying the same id arrives.
 */
#include "realtime_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <stdexcept>

#include "realtime/frame_codec.h"

namespace tavu::service::bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
constexpr auto kWait = std::chrono::seconds(10);

}  // namespace

RealtimeProbe::RealtimeProbe(unsigned short port, const std::string& ticket) {
  // This connect is a blocking call, so it needs no run step of its own.
  ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
  ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
    request.set(beast::http::field::sec_websocket_protocol, "tavu.pb");
  }));
  ws_.binary(true);
  run("handshake", [this, &ticket](bool& done) {
    ws_.async_handshake("127.0.0.1", "/v1/ws?ticket=" + ticket,
                        [&done](beast::error_code error) { done = !error; });
  });
  // The greeting comes first.
  run("hello", [this](bool& done) {
    ws_.async_read(buffer_, [this, &done](beast::error_code error, std::size_t) {
      buffer_.consume(buffer_.size());
      done = !error;
    });
  });
}

double RealtimeProbe::ping() {
  // The per-probe counter gives each ping a distinct id. For example, the third call sends
  // "bench-3".
  const auto id = "bench-" + std::to_string(++sent_);
  const auto frame = realtime::encode_frame("ping", id);
  const auto began = std::chrono::steady_clock::now();
  run("ping", [&](bool& done) {
    ws_.async_write(asio::buffer(frame), [&](beast::error_code error, std::size_t) {
      if (!error) read_until_pong(id, done);
    });
  });
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
      .count();
}

void RealtimeProbe::read_until_pong(const std::string& id, bool& answered) {
  ws_.async_read(buffer_, [this, &id, &answered](beast::error_code error, std::size_t) {
    if (error) return;
    const auto data = buffer_.cdata();
    const auto frame = realtime::decode_frame({static_cast<const char*>(data.data()), data.size()});
    buffer_.consume(buffer_.size());
    if (frame && frame->envelope.type() == "pong" && frame->envelope.id() == id) {
      answered = true;
      return;
    }
    // Any other frame is dropped, including unrelated pushes and undecodable frames, and another
    // read is armed. Only the matching pong ends the step.
    read_until_pong(id, answered);
  });
}

template <class Step>
void RealtimeProbe::run(const char* what, Step step) {
  bool done = false;
  // run_for leaves the context stopped once it runs out of work, so it must be restarted before
  // each new step.
  context_.restart();
  step(done);
  // Returns early as soon as the step's handlers finish. The wait is bounded by kWait only when no
  // answer comes.
  context_.run_for(kWait);
  if (!done) throw std::runtime_error(std::string("realtime probe: no ") + what);
}

}  // namespace tavu::service::bench
