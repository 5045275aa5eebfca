#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tavu::service {

class Application;

struct TransportLimits {
  std::size_t max_connections = 0;
  std::size_t max_connections_per_address = 0;
  unsigned hashing_threads = 0;
  std::size_t hashing_queue = 0;
};

// The HTTP/1.1 transport: a listener and one session per connection, each on its own strand,
// over a pool of threads that run the application's handlers. Routes that hash passwords run
// on a pool of their own.
class Server {
 public:
  Server(Application& application, const std::string& host, unsigned short port,
         const TransportLimits& limits);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // The bound port (the chosen one when asked for port 0).
  [[nodiscard]] unsigned short port() const;
  // Serves until SIGINT or SIGTERM.
  void run(unsigned threads);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavu::service
