#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::service::testing {

// The real tavu-service binary, started on port 0 over a given data folder.
class ServiceProcess {
 public:
  static void set_binary(std::filesystem::path binary) { binary_ = std::move(binary); }

  ServiceProcess(const std::filesystem::path& data,
                 std::vector<std::string> extra = {"--test-hooks"});
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  ~ServiceProcess();

  [[nodiscard]] unsigned short port() const { return port_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::string& first_line() const { return first_line_; }
  // SIGKILL: no chance to flush or close anything.
  void kill_hard();
  // Waits for a process that is expected to stop by itself; returns its exit code.
  int wait_exit();

 private:
  static inline std::filesystem::path binary_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  std::string first_line_;
};

struct HttpAnswer {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
};

// A kept-alive loopback connection for many requests in a row.
class HttpConnection {
 public:
  explicit HttpConnection(unsigned short port);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  ~HttpConnection();

  HttpAnswer request(const std::string& method, const std::string& target,
                     const std::string& body = "",
                     const std::map<std::string, std::string>& headers = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One request over a fresh loopback connection.
HttpAnswer http_request(unsigned short port, const std::string& method, const std::string& target,
                        const std::string& body = "",
                        const std::map<std::string, std::string>& headers = {});

// Several requests over one kept-alive connection; answers in order.
std::vector<HttpAnswer> http_pipeline(unsigned short port, const std::vector<std::string>& targets);

// Sends a body of `size` bytes without a Content-Length (chunked).
HttpAnswer http_chunked_upload(unsigned short port, const std::string& target, std::size_t size);

// A whole HTTP/1.1 request with a JSON body, as bytes for a RawConnection.
std::string raw_json_request(const std::string& method, const std::string& target,
                             const std::string& body);

// The complete answers at the front of `bytes`, in order.
std::vector<HttpAnswer> parse_answers(std::string_view bytes);

// A plain TCP connection from a chosen loopback address, for bytes no well-behaved client
// sends. Every read is bounded.
class RawConnection {
 public:
  RawConnection(unsigned short port, const std::string& source = "127.0.0.1");
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection();

  // False when the service has already closed the connection.
  bool send(std::string_view bytes);

  struct Received {
    std::string bytes;
    std::vector<HttpAnswer> answers;
    bool closed = false;  // the service closed its side
  };
  // Reads until `answers` complete answers came, the service closed the connection, or
  // `wait` passed.
  Received receive(std::chrono::milliseconds wait, std::size_t answers = SIZE_MAX);

 private:
  int fd_ = -1;
};

}  // namespace tavu::service::testing
