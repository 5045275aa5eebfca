/*
 * Starts the service binary as a child process and gives tests several ways to speak HTTP to it.
 * The constructor forks and execs the binary set by set_binary, listening on loopback port 0,
 * reads the child's first stdout line through a pipe and takes the port from it; the destructor,
 * kill_hard and wait_exit reap the child. HttpConnection keeps one Beast socket and read buffer
 * across requests, and http_request and http_pipeline build on it. RawConnection is a POSIX socket
 * bound to a chosen source address, whose bounded receive loop hands the bytes it has so far to
 * parse_answers.
 */
#include "support/service_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <stdexcept>

namespace tavu::service::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Copies the status, body and every header field; when a header name repeats, only its last value
// is kept.
HttpAnswer to_answer(const http::response<http::string_body>& response) {
  HttpAnswer answer{static_cast<int>(response.result_int()), response.body(), {}};
  for (const auto& field : response) {
    answer.headers[std::string(field.name_string())] = std::string(field.value());
  }
  return answer;
}

// Uses the throwing overload of connect, so a refused connection raises an exception instead of
// returning a closed socket.
tcp::socket connect(asio::io_context& context, unsigned short port) {
  tcp::socket socket(context);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  return socket;
}

}  // namespace

ServiceProcess::ServiceProcess(const std::filesystem::path& data, std::vector<std::string> extra) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  // Port 0 lets the system pick a free port, which the child then reports on its first line.
  std::vector<std::string> arguments = {binary_.string(), "--listen", "127.0.0.1:0", "--data",
                                        data.string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // The pointers refer into arguments, which the child keeps until execv replaces the process;
    // when exec fails the child exits with 127.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent closes its write end first, so a child that dies without printing yields
  // end-of-file here instead of a read that blocks forever; port_ then stays 0, which tests check.
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') first_line_.push_back(c);
  ::close(out[0]);
  const auto colon = first_line_.rfind(':');
  if (first_line_.starts_with("listening on http://127.0.0.1:") && colon != std::string::npos) {
    port_ = static_cast<unsigned short>(std::stoi(first_line_.substr(colon + 1)));
  }
}

ServiceProcess::~ServiceProcess() {
  // pid_ is -1 when fork failed or the child was already reaped by kill_hard or wait_exit.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

void ServiceProcess::kill_hard() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Marks the child as reaped, so the destructor sends no further signal.
  pid_ = -1;
}

int ServiceProcess::wait_exit() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child ended by a signal has no exit code and yields -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// context is declared before socket and so is built first, as the socket's initializer needs it;
// buffer outlives each request because a read may take bytes beyond one answer, which the next
// read must see.
struct HttpConnection::State {
  explicit State(unsigned short port) : socket(connect(context, port)) {}
  asio::io_context context;
  tcp::socket socket;
  beast::flat_buffer buffer;
};

HttpConnection::HttpConnection(unsigned short port) : state_(std::make_unique<State>(port)) {}

HttpConnection::~HttpConnection() = default;

HttpAnswer HttpConnection::request(const std::string& method, const std::string& target,
                                   const std::string& body,
                                   const std::map<std::string, std::string>& headers) {
  // 11 selects HTTP/1.1.
  http::request<http::string_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json; charset=utf-8");
  // Caller headers are set after the defaults, so they can replace Host or Content-Type.
  for (const auto& [name, value] : headers) request.set(name, value);
  request.keep_alive(true);
  request.body() = body;
  // Sets Content-Length from the body, so an empty body is sent with a length of 0.
  request.prepare_payload();
  http::write(state_->socket, request);
  http::response_parser<http::string_body> parser;
  // Allows answer bodies of up to 64 MiB.
  parser.body_limit(64 * 1024 * 1024);
  // The answer to HEAD announces a length but carries no body.
  parser.skip(method == "HEAD");
  http::read(state_->socket, state_->buffer, parser);
  return to_answer(parser.get());
}

HttpAnswer http_request(unsigned short port, const std::string& method, const std::string& target,
                        const std::string& body,
                        const std::map<std::string, std::string>& headers) {
  // A new connection per call, closed when the temporary HttpConnection is destroyed.
  return HttpConnection(port).request(method, target, body, headers);
}

std::vector<HttpAnswer> http_pipeline(unsigned short port,
                                      const std::vector<std::string>& targets) {
  HttpConnection connection(port);
  std::vector<HttpAnswer> answers;
  // Each request waits for its answer before the next one is written, all on one connection.
  for (const auto& target : targets) answers.push_back(connection.request("GET", target));
  return answers;
}

HttpAnswer http_chunked_upload(unsigned short port, const std::string& target, std::size_t size) {
  asio::io_context context;
  auto socket = connect(context, port);
  http::request<http::string_body> request{http::verb::post, target, 11};
  request.set(http::field::host, "127.0.0.1");
  // The body is size bytes of 'x', written as chunks because chunked(true) replaces
  // Content-Length.
  request.body() = std::string(size, 'x');
  request.chunked(true);
  beast::error_code ignored;
  // The service may answer and close before the whole body is sent.
  http::write(socket, request, ignored);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return to_answer(response);
}

std::string raw_json_request(const std::string& method, const std::string& target,
                             const std::string& body) {
  // No Connection header is sent, so under HTTP/1.1 the connection stays open after the answer.
  return method + " " + target +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each answer gets its own parser; eager(true) makes the parser take the body in the same put as
// the header. A trailing answer that is not yet complete is dropped rather than returned.
std::vector<HttpAnswer> parse_answers(std::string_view bytes) {
  std::vector<HttpAnswer> answers;
  while (!bytes.empty()) {
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    beast::error_code error;
    while (!parser.is_done() && !bytes.empty()) {
      const auto used = parser.put(asio::buffer(bytes.data(), bytes.size()), error);
      bytes.remove_prefix(used);
      // An error, or a put that consumes nothing because it needs more bytes, ends this answer's
      // parse.
      if (error || used == 0) break;
    }
    // An incomplete answer stops the scan; the answers before it are still returned.
    if (!parser.is_done()) break;
    answers.push_back(to_answer(parser.get()));
  }
  return answers;
}

RawConnection::RawConnection(unsigned short port, const std::string& source)
    : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd_);
    throw std::runtime_error("connecting from " + source + " failed");
  }
}

RawConnection::~RawConnection() { ::close(fd_); }

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return rather than a SIGPIPE that
    // would end the test process.
    const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

RawConnection::Received RawConnection::receive(std::chrono::milliseconds wait,
                                               std::size_t answers) {
  Received received;
  // A single deadline covers every poll, so the whole call lasts about wait at most, however many
  // chunks arrive.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (received.answers.size() < answers) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLIN, 0};
    // Ends the loop when the time is used up or poll reports nothing ready.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    const auto got = ::recv(fd_, chunk, sizeof chunk, 0);
    // recv yields 0 on an orderly close and a negative value on an error; both count as closed.
    if (got <= 0) {
      received.closed = true;
      break;
    }
    received.bytes.append(chunk, static_cast<std::size_t>(got));
    // Parses all bytes received so far anew, so an answer split across chunks is counted once it
    // is complete.
    received.answers = parse_answers(received.bytes);
  }
  return received;
}

}  // namespace tavu::service::testing
