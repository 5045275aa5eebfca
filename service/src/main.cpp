/*
 * Starts the service. It sets a restrictive umask, initializes libsodium, parses options and fits
 * the connection limit to the open-file limit. It then builds the application and server, prints
 * the listening address and runs the server until it returns. The exit code is 2 for bad options
 * and 1 for a libsodium failure or any exception during setup or serving.
 */
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/descriptors.h"
#include "app/options.h"
#include "http/server.h"

int main(int argc, char** argv) {
  using namespace tavu::service;
  // Whatever the data folder's mode, every file the service makes there is its owner's alone.
  ::umask(077);
  // libsodium must be initialized before any of its hashing or signing calls are made; a negative
  // result means it could not start.
  if (sodium_init() < 0) {
    std::fprintf(stderr, "tavu-service: libsodium failed to start\n");
    return 1;
  }
  const auto options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "tavu-service: %s\n", options.failure().message.c_str());
    return 2;
  }
  const auto descriptors = raise_descriptor_limit();
  // When descriptors run short, the service still starts with fewer connections and only warns.
  const auto connections = connections_within(descriptors, options->max_connections);
  if (connections < options->max_connections) {
    std::fprintf(stderr, "tavu-service: the open-file limit (%llu) allows %zu connections\n",
                 static_cast<unsigned long long>(descriptors), connections);
  }
  try {
    Application application(*options);
    Server server(application, options->host, options->port,
                  {connections, options->max_connections_per_address, options->hashing_threads,
                   options->hashing_queue});
    // The announced address uses server.port(), the port the server reports, not the configured
    // one.
    application.listening_on(options->host, server.port());
    // A colon marks an IPv6 literal, which a URL must wrap in brackets.
    const bool v6 = options->host.find(':') != std::string::npos;
    std::printf("listening on http://%s%s%s:%u\n", v6 ? "[" : "", options->host.c_str(),
                v6 ? "]" : "", server.port());
    // Flushing makes the address line reach a piped reader before run() blocks.
    std::fflush(stdout);
    // Handlers wait on the database; keep a few threads even on small machines.
    server.run(std::max(4u, std::thread::hardware_concurrency()));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tavu-service: %s\n", error.what());
    return 1;
  }
  return 0;
}
