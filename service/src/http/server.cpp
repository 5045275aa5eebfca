/*
 * Runs the HTTP/1.1 and realtime WebSocket transport on Boost.Asio and Beast. Server::State
 * accepts sockets through a connection limiter, and each admitted socket gets a Session. The
 * Session reads a header, checks its framing and the route's body limit, reads the body and
 * answers through the Application; password-hashing routes run on a bounded pool, files are
 * streamed block by block, and answers that end the connection are followed by a drain. An upgrade
 * to /v1/ws moves the socket and its limiter slot into a SocketSession, which reads frames, writes
 * from a queue and pings to measure round trip and idleness. run starts accepting and the expiry
 * sweep, then runs the io_context on the requested threads until SIGINT or SIGTERM.
 */
#include "http/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/hashing_routes.h"
#include "http/connection_limiter.h"
#include "http/refusal.h"
#include "util/bounded_pool.h"

namespace tavu::service {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using realtime::RealtimeService;

// Set before each header read, file block and answer of a plain HTTP connection; on expiry the
// pending operation fails and the connection is closed without an answer.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
constexpr auto kDrainTimeout = std::chrono::seconds(2);
// The drain after a closing answer stops at whichever comes first: kDrainTimeout, or more than
// this many bytes read.
constexpr std::size_t kDrainLimit = 16 * 1024 * 1024;
constexpr auto kSocketHandshakeTimeout = std::chrono::seconds(30);
constexpr auto kSocketIdleTimeout = std::chrono::seconds(75);
constexpr auto kSocketPingInterval = std::chrono::seconds(20);
constexpr std::size_t kWriteQueueLimit = 1024;
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// Each file read and socket write moves at most this many bytes, so a 150 KiB slice goes out as
// 64, 64 and 22 KiB.
constexpr std::size_t kFileBlock = 64 * 1024;

using Slot = std::unique_ptr<ConnectionLimiter::Slot>;

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// Keeps every line of a repeated field separate and in order, so framing_refusal sees each
// Transfer-Encoding line on its own; the views point into the header, which must outlive them.
std::vector<std::string_view> field_values(const http::request_header<>& header, http::field name) {
  std::vector<std::string_view> values;
  for (auto [line, end] = header.equal_range(name); line != end; ++line) {
    values.push_back(view(line->value()));
  }
  return values;
}

// Header names are lowered, and a field that appears on several lines keeps only its last value,
// since each later line overwrites the map entry.
Request to_request(const http::request<http::string_body>& message, const tcp::endpoint& peer) {
  Request request;
  request.method = std::string(message.method_string());
  split_target(view(message.target()), request);
  for (const auto& field : message) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    request.headers[name] = std::string(field.value());
  }
  request.body = message.body();
  request.peer = peer.address().to_string();
  request.peer_is_loopback = peer.address().is_loopback();
  return request;
}

template <class Body>
void set_header(http::response<Body>& message, const Response& response, bool keep_alive) {
  message.set(http::field::server, "tavu-service");
  if (!response.content_type.empty()) message.set(http::field::content_type, response.content_type);
  for (const auto& [name, value] : response.headers) message.insert(name, value);
  message.keep_alive(keep_alive);
}

// Content-Length is the body's size even for HEAD, where the body itself is left empty, so a HEAD
// answer announces the length a GET would receive.
http::response<http::string_body> to_message(Response response, unsigned version, bool keep_alive,
                                             bool head_only) {
  http::response<http::string_body> message{static_cast<http::status>(response.status), version};
  set_header(message, response, keep_alive);
  const auto size = response.body.size();
  if (!head_only) message.body() = std::move(response.body);
  message.content_length(size);
  return message;
}

// One realtime socket: reads frames one after another, writes from a queue one at a time (frames
// from other connections are posted onto this strand), and measures the round trip with its own
// pings.
class SocketSession final : public realtime::Link,
                            public std::enable_shared_from_this<SocketSession> {
 public:
  SocketSession(tcp::socket&& socket, RealtimeService& realtime, Caller caller, Slot slot)
      : ws_(std::move(socket)),
        ping_timer_(ws_.get_executor()),
        realtime_(realtime),
        caller_(std::move(caller)),
        slot_(std::move(slot)) {}

  // Must be called once the session is owned by a shared_ptr, since it uses shared_from_this. The
  // control callback captures a plain pointer; it runs only inside reads, whose handlers hold a
  // shared pointer to the session.
  void run(http::request<http::string_body> upgrade, bool offered_subprotocol) {
    // Idleness is judged by the ping timer below: Beast's own idle cut ignores answered pings
    // and sends no close frame.
    websocket::stream_base::timeout timeout{kSocketHandshakeTimeout, websocket::stream_base::none(),
                                            false};
    ws_.set_option(timeout);
    // A larger message fails the read, which ends the session through on_read and finish.
    ws_.read_message_max(RealtimeService::kMaxFrameBytes);
    ws_.binary(true);
    ws_.set_option(websocket::stream_base::decorator(
        [offered_subprotocol](websocket::response_type& response) {
          response.set(http::field::server, "tavu-service");
          // Only the plain name is answered: the token subprotocol is never echoed.
          if (offered_subprotocol) {
            response.set(http::field::sec_websocket_protocol,
                         std::string(RealtimeService::kSubprotocol));
          }
        }));
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      heard_at_ = std::chrono::steady_clock::now();
      // Any control frame counts as hearing from the peer, but only a pong while a ping is
      // outstanding yields a round-trip time.
      if (kind != websocket::frame_type::pong || !ping_sent_) return;
      const auto rtt = std::chrono::steady_clock::now() - *ping_sent_;
      ping_sent_.reset();
      realtime_.connections().set_rtt(
          id_, std::chrono::duration_cast<std::chrono::milliseconds>(rtt).count());
    });
    ws_.async_accept(upgrade,
                     beast::bind_front_handler(&SocketSession::on_accept, shared_from_this()));
  }

  // May be called from any thread: the frame is posted to the socket's strand, and the queue is
  // only touched there.
  void send(std::string frame) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      self->enqueue(std::move(frame));
    });
  }

  void close(std::uint16_t code, std::string reason) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)] {
      self->close_with(code, reason);
    });
  }

 private:
  void on_accept(beast::error_code error) {
    if (error) return;
    // The connection is registered only after a successful handshake, so a failed handshake never
    // reaches the realtime service. Passing a weak pointer keeps the service from holding the
    // session alive.
    auto opened = realtime_.open(caller_, weak_from_this());
    id_ = opened.id;
    open_ = true;
    // The hello frame is queued first, ahead of any reply to a read.
    enqueue(std::move(opened.hello));
    schedule_ping();
    do_read();
  }

  void do_read() {
    ws_.async_read(buffer_, beast::bind_front_handler(&SocketSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code error, std::size_t) {
    if (error) return finish(close_reason(error));
    heard_at_ = std::chrono::steady_clock::now();
    const auto data = buffer_.cdata();
    const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    auto answer = realtime_.receive(id_, bytes);
    // The whole message is consumed, so each read starts from an empty buffer.
    buffer_.consume(buffer_.size());
    if (answer.drop) return drop();
    for (auto& reply : answer.frames) enqueue(std::move(reply));
    do_read();
  }

  // A test fault: the connection ends as a network failure would, with nothing more written.
  void drop() {
    finish("dropped by a test fault");
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  void enqueue(std::string frame) {
    // Frames arriving before the handshake completes or after finish are discarded.
    if (!open_) return;
    // A reader that never keeps up is cut off rather than allowed to grow memory.
    if (queue_.size() >= kWriteQueueLimit) {
      return close_with(websocket::close_code::policy_error, "slow reader");
    }
    queue_.push_back(std::move(frame));
    // Only the frame that makes the queue non-empty starts a write, and on_write chains the rest,
    // so at most one async_write is in flight, as Beast requires.
    if (queue_.size() == 1) do_write();
  }

  void do_write() {
    ws_.async_write(asio::buffer(queue_.front()),
                    beast::bind_front_handler(&SocketSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code error, std::size_t) {
    if (error) return finish(close_reason(error));
    queue_.pop_front();
    if (!queue_.empty()) do_write();
  }

  // The frames being written go out first; whatever is queued behind them is dropped.
  void close_with(std::uint16_t code, const std::string& reason) {
    if (!open_) return;
    // Application codes (4000-4999) are close codes as well.
    ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                    [self = shared_from_this()](beast::error_code) {});
    // The realtime service is told at once, without waiting for the close handshake to finish.
    finish(reason);
  }

  void schedule_ping() {
    ping_timer_.expires_after(kSocketPingInterval);
    ping_timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error || !self->open_) return;
      // Any frame, a pong included, shows the peer is there.
      if (std::chrono::steady_clock::now() - self->heard_at_ >= kSocketIdleTimeout) {
        return self->close_with(websocket::close_code::going_away, "idle");
      }
      // At most one ping is outstanding. If no pong ever comes, only the idle check ends the
      // session: with the peer last heard at 0 s, the checks at 20, 40 and 60 s pass and the one
      // at 80 s closes.
      if (!self->ping_sent_) {
        self->ping_sent_ = std::chrono::steady_clock::now();
        self->ws_.async_ping({}, [self](beast::error_code) {});
      }
      self->schedule_ping();
    });
  }

  std::string close_reason(beast::error_code error) const {
    // A close frame from the client reports its own code; every other error reports the library's
    // message.
    if (error == websocket::error::closed) {
      return "closed by client (" + std::to_string(ws_.reason().code) + ")";
    }
    return error.message();
  }

  // Guarded by open_, so only the first of a read error, write error, drop or close_with reports
  // to the realtime service.
  void finish(const std::string& reason) {
    if (!open_) return;
    open_ = false;
    // The front frame may be in the middle of its write, which reads it until it completes.
    if (queue_.size() > 1) queue_.erase(queue_.begin() + 1, queue_.end());
    ping_timer_.cancel();
    realtime_.closed(id_, reason);
  }

  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer ping_timer_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::optional<std::chrono::steady_clock::time_point> ping_sent_;
  std::chrono::steady_clock::time_point heard_at_ = std::chrono::steady_clock::now();
  RealtimeService& realtime_;
  Caller caller_;
  realtime::ConnectionId id_ = 0;
  bool open_ = false;
  // Held for the socket's whole lifetime, so an upgraded connection still counts against the
  // connection caps.
  Slot slot_;
};

// One connection: read a request, answer it, repeat while the client keeps the connection.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, Application& application, BoundedPool& hashing, Slot slot)
      : stream_(std::move(socket)),
        timer_(stream_.get_executor()),
        application_(application),
        hashing_(hashing),
        slot_(std::move(slot)) {}

  // Starts on the socket's strand, which every later handler of this connection also uses.
  void run() {
    asio::dispatch(stream_.get_executor(),
                   beast::bind_front_handler(&Session::do_read, shared_from_this()));
  }

 private:
  void do_read() {
    // A new parser for each request, since a Beast parser reads only one message.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The route decides the body limit once the header is in (see on_header).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(kIdleTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Session::on_header, shared_from_this()));
  }

  void on_header(beast::error_code error, std::size_t) {
    if (error == http::error::header_limit) return answer_early(Refusal::kHeadersTooLarge);
    // Lengths that conflict: where this body ends, and the next request starts, is unknown.
    if (error == http::error::bad_transfer_encoding || error == http::error::bad_content_length) {
      return answer_early(Refusal::kLengthUnknown);
    }
    // Any other failure, including a timeout or the peer closing, ends the connection without an
    // answer.
    if (error) return close();
    const auto& header = parser_->get();
    if (const auto refusal =
            framing_refusal(header.version(), field_values(header, http::field::transfer_encoding),
                            header.count(http::field::host))) {
      return answer_early(*refusal);
    }
    // The target is split only to learn the path the body limit depends on.
    Request probe;
    split_target(view(header.target()), probe);
    const auto limit = application_.body_limit(std::string(header.method_string()), probe.path);
    // A declared Content-Length over the limit is refused before any body is read. A chunked body
    // is held to the same limit as it arrives and fails in on_read with body_limit.
    if (const auto length = parser_->content_length(); length && *length > limit) {
      return answer_early(Refusal::kBodyTooLarge);
    }
    parser_->body_limit(limit);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&Session::on_read, shared_from_this()));
  }

  void on_read(beast::error_code error, std::size_t) {
    if (error == http::error::body_limit) return answer_early(Refusal::kBodyTooLarge);
    if (error) return close();
    const auto& message = parser_->get();
    // Only upgrade requests whose target begins with /v1/ws go to upgrade; any other upgrade
    // request is handled as an ordinary request.
    if (websocket::is_upgrade(message) && view(message.target()).starts_with("/v1/ws")) {
      return upgrade();
    }
    const auto request = to_request(message, peer());
    if (!hashes_passwords(request.method, request.path)) {
      return answer(application_.handle(request));
    }
    // Hashing takes tens of milliseconds: it waits for the pool, never on the I/O threads, and
    // its answer comes back to this connection's strand. Nothing else is read meanwhile.
    const bool queued =
        hashing_.try_post([self = shared_from_this(), strand = stream_.get_executor(), request] {
          asio::post(strand, [self, response = self->application_.handle(request)]() mutable {
            self->answer(std::move(response));
          });
        });
    // When the pool cannot take the task, the busy answer is sent at once instead of waiting.
    if (!queued) answer(application_.busy(request));
  }

  void answer(Response response) {
    // A dropped answer closes the connection with nothing written.
    if (response.drop) return close();
    if (response.file) return answer_with_file(std::move(response));
    const auto& message = parser_->get();
    const auto delay = response.delay;
    pending_ = to_message(std::move(response), message.version(), message.keep_alive(),
                          message.method() == http::verb::head);
    // Any positive delay holds the answer on timer_ before it is written; the connection reads
    // nothing meanwhile.
    if (delay.count() > 0) {
      timer_.expires_after(delay);
      timer_.async_wait(beast::bind_front_handler(&Session::on_delay, shared_from_this()));
      return;
    }
    do_write();
  }

  // The wait's error is ignored: the answer is written either way.
  void on_delay(beast::error_code) { do_write(); }

  // The header first, then the file slice block by block: memory stays at one block however
  // large the file is.
  void answer_with_file(Response response) {
    const auto& request = parser_->get();
    const auto slice = *response.file;
    const int fd = ::open(slice.path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened becomes the application's missing-file answer, sent as an
    // ordinary response.
    if (fd < 0) return answer(application_.missing_file(to_request(request, peer())));
    // For HEAD nothing is read, so on_file_written finishes right after the header, which still
    // announces the slice's full length.
    file_.emplace(fd, slice.offset, request.method() == http::verb::head ? 0 : slice.length);
    file_header_.emplace(static_cast<http::status>(response.status), request.version());
    set_header(*file_header_, response, request.keep_alive());
    file_header_->content_length(slice.length);
    // The serializer refers to file_header_, so both stay in the session until finish_file resets
    // them, serializer first.
    file_serializer_.emplace(*file_header_);
    stream_.expires_after(kIdleTimeout);
    http::async_write_header(
        stream_, *file_serializer_,
        beast::bind_front_handler(&Session::on_file_written, shared_from_this()));
  }

  void on_file_written(beast::error_code error, std::size_t) {
    if (error) return finish_file(false);
    auto& file = *file_;
    // After the last block the connection follows the request's keep-alive: the next request is
    // read, or the connection closes without draining.
    if (file.remain == 0) return finish_file(file_header_->keep_alive());
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(file.remain, kFileBlock));
    const auto got = ::pread(file.fd, file.block.data(), want, static_cast<off_t>(file.offset));
    // The length is already promised: a file that shrank can only end the connection.
    if (got <= 0) return finish_file(false);
    file.offset += static_cast<std::uint64_t>(got);
    file.remain -= static_cast<std::uint64_t>(got);
    stream_.expires_after(kIdleTimeout);
    asio::async_write(stream_, asio::buffer(file.block.data(), static_cast<std::size_t>(got)),
                      beast::bind_front_handler(&Session::on_file_written, shared_from_this()));
  }

  void finish_file(bool keep_alive) {
    file_serializer_.reset();
    file_header_.reset();
    file_.reset();
    if (!keep_alive) return close();
    do_read();
  }

  // The realtime socket: a ticket in the address or the token subprotocol, else a 401.
  void upgrade() {
    // release moves the message out of the parser, so parser_->get() must not be used again on
    // this path.
    auto message = parser_->release();
    const auto request = to_request(message, peer());
    // A target such as /v1/wsx reaches this point but is answered as an ordinary request, and the
    // connection then closes.
    if (request.path != "/v1/ws") {
      pending_ = to_message(application_.handle(request), message.version(), false, false);
      return do_write();
    }
    if (auto refusal = application_.socket_fault(request)) {
      if (refusal->drop) return close();
      pending_ = to_message(std::move(*refusal), message.version(), false, false);
      return do_write();
    }
    const auto ticket = request.query.find("ticket");
    const auto subprotocols =
        realtime::split_subprotocols(request.header("sec-websocket-protocol"));
    auto& realtime = application_.realtime();
    auto caller = realtime.authenticate(
        ticket == request.query.end() ? std::nullopt : std::optional(ticket->second), subprotocols);
    if (!caller) {
      pending_ = to_message(application_.socket_refused(request), message.version(), false, false);
      return do_write();
    }
    // Whether the plain subprotocol was offered decides whether the handshake answer names it (see
    // run).
    const bool offered =
        std::ranges::find(subprotocols, RealtimeService::kSubprotocol) != subprotocols.end();
    // The HTTP idle timer is stopped before the socket and the limiter slot move to the
    // SocketSession; this Session is destroyed once its last handler returns.
    stream_.expires_never();
    std::make_shared<SocketSession>(stream_.release_socket(), realtime, std::move(*caller),
                                    std::move(slot_))
        ->run(std::move(message), offered);
  }

  // Answers without reading the rest of the request, then closes.
  void answer_early(Refusal refusal) {
    const auto request = to_request(parser_->get(), peer());
    // Always answered as HTTP/1.1 without keep-alive, so on_write drains and closes even if the
    // client asked to keep the connection.
    pending_ = to_message(application_.refused(refusal, request), 11, false, false);
    do_write();
  }

  void do_write() {
    stream_.expires_after(kIdleTimeout);
    http::async_write(stream_, *pending_,
                      beast::bind_front_handler(&Session::on_write, shared_from_this()));
  }

  void on_write(beast::error_code error, std::size_t) {
    // Read before reset, since the message is discarded either way.
    const bool keep_alive = pending_->keep_alive();
    pending_.reset();
    if (error) return close();
    if (!keep_alive) return drain_and_close();
    do_read();
  }

  // Closing with unread input makes the kernel reset the connection, which can destroy the
  // answer just sent (a 413 before its body was read). Stop sending, read what is left for a
  // moment, then close.
  void drain_and_close() {
    beast::error_code ignored;
    // Shutting only the send side lets the peer see the end of the answer while its remaining
    // input is still read.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTimeout);
    drained_ = 0;
    do_drain();
  }

  void do_drain() {
    stream_.async_read_some(asio::buffer(drain_buffer_),
                            beast::bind_front_handler(&Session::on_drain, shared_from_this()));
  }

  void on_drain(beast::error_code error, std::size_t bytes) {
    drained_ += bytes;
    // Ends on the peer's own end of stream or another error, on the drain timeout, or once more
    // than kDrainLimit bytes have been read.
    if (error || drained_ > kDrainLimit) return close();
    do_drain();
  }

  tcp::endpoint peer() {
    beast::error_code ignored;
    return stream_.socket().remote_endpoint(ignored);
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> pending_;
  std::array<char, 16 * 1024> drain_buffer_{};
  // Owns the descriptor and closes it on destruction; copying is deleted so it cannot be closed
  // twice. offset and remain advance together by each block sent.
  struct OpenFile {
    OpenFile(int descriptor, std::uint64_t from, std::uint64_t length)
        : fd(descriptor), offset(from), remain(length), block(kFileBlock) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { ::close(fd); }
    int fd;
    std::uint64_t offset;
    std::uint64_t remain;
    std::vector<char> block;
  };
  std::optional<OpenFile> file_;
  std::optional<http::response<http::empty_body>> file_header_;
  std::optional<http::response_serializer<http::empty_body>> file_serializer_;

  std::size_t drained_ = 0;
  Application& application_;
  BoundedPool& hashing_;
  Slot slot_;
};

}  // namespace

// Owns the io_context and everything bound to it, so the member order below also sets the
// destruction order.
struct Server::State {
  State(Application& application, const std::string& host, unsigned short port,
        const TransportLimits& limits)
      : application(application),
        connections({limits.max_connections, limits.max_connections_per_address}),
        acceptor(context),
        accept_retry(context),
        sweep_timer(context),
        hashing(limits.hashing_threads, limits.hashing_queue) {
    // Binding and listening happen here, so port() works before run, and a bad host or a port in
    // use throws from the Server constructor.
    const tcp::endpoint endpoint(asio::ip::make_address(host), port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
  }

  void accept() {
    // Each accepted socket gets its own strand, so one connection's handlers never run
    // concurrently, even when several threads run the context.
    acceptor.async_accept(asio::make_strand(context),
                          [this](beast::error_code error, tcp::socket socket) {
                            // A closed acceptor means shutdown, so the loop stops without
                            // re-arming.
                            if (!acceptor.is_open()) return;
                            if (error) return pause_accepting(error);
                            accept_failing = false;
                            admit(std::move(socket));
                            accept();
                          });
  }

  // Out of descriptors or memory, accepting again at once fails again at once: wait a little.
  void pause_accepting(beast::error_code error) {
    // The failure is printed once for each run of failures; the next successful accept clears
    // accept_failing.
    if (!accept_failing) {
      std::fprintf(stderr, "tavu-service: accepting connections failed (%s); retrying\n",
                   error.message().c_str());
    }
    accept_failing = true;
    accept_retry.expires_after(kAcceptRetryDelay);
    accept_retry.async_wait([this](beast::error_code waited) {
      if (!waited && acceptor.is_open()) accept();
    });
  }

  // Over either connection cap, the new connection is closed unanswered.
  void admit(tcp::socket socket) {
    beast::error_code error;
    // A socket whose peer address cannot be read is dropped as it goes out of scope.
    const auto peer = socket.remote_endpoint(error);
    if (error) return;
    // The slot is moved into the Session, and after an upgrade into the SocketSession, so it lives
    // as long as the connection's objects.
    auto slot = connections.admit(peer.address().to_string());
    if (!slot) {
      socket.close(error);
      return;
    }
    std::make_shared<Session>(std::move(socket), application, hashing, std::move(slot))->run();
  }

  // Expired messages are deleted on the service's own timer, one bounded run at a time.
  void schedule_sweep() {
    sweep_timer.expires_after(application.sweep_interval());
    sweep_timer.async_wait([this](beast::error_code error) {
      // A cancelled wait stops the sweep; otherwise each run re-arms the timer after it returns.
      if (error) return;
      application.sweep_expired();
      schedule_sweep();
    });
  }

  Application& application;
  // Destroyed after the context, whose pending handlers hold connections' slots.
  ConnectionLimiter connections;
  asio::io_context context;
  tcp::acceptor acceptor;
  asio::steady_timer accept_retry;
  bool accept_failing = false;
  asio::steady_timer sweep_timer;
  // Destroyed first: running work finishes and posts its answer while the context exists.
  BoundedPool hashing;
};

Server::Server(Application& application, const std::string& host, unsigned short port,
               const TransportLimits& limits)
    : state_(std::make_unique<State>(application, host, port, limits)) {}

Server::~Server() = default;

unsigned short Server::port() const { return state_->acceptor.local_endpoint().port(); }

void Server::run(unsigned threads) {
  // The signal handler closes the acceptor, so the accept loop stops, then stops the context,
  // which makes every run call return with pending handlers left unrun.
  asio::signal_set signals(state_->context, SIGINT, SIGTERM);
  signals.async_wait([this](beast::error_code, int) {
    beast::error_code ignored;
    state_->acceptor.close(ignored);
    state_->context.stop();
  });
  state_->accept();
  state_->schedule_sweep();
  std::vector<std::jthread> pool;
  // threads counts the calling thread: run(4) starts three jthreads and also runs the context
  // here, while 0 or 1 uses this thread only. The jthreads join when pool goes out of scope.
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([this] { state_->context.run(); });
  state_->context.run();
}

}  // namespace tavu::service
