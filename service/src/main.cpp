#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/options.h"
#include "http/server.h"

int main(int argc, char** argv) {
  using namespace tavu::service;
  if (sodium_init() < 0) {
    std::fprintf(stderr, "tavu-service: libsodium failed to start\n");
    return 1;
  }
  const auto options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "tavu-service: %s\n", options.failure().message.c_str());
    return 2;
  }
  try {
    Application application(*options);
    Server server(application, options->host, options->port);
    application.listening_on(options->host, server.port());
    const bool v6 = options->host.find(':') != std::string::npos;
    std::printf("listening on http://%s%s%s:%u\n", v6 ? "[" : "", options->host.c_str(),
                v6 ? "]" : "", server.port());
    std::fflush(stdout);
    // Handlers may block on password hashing; keep a few threads even on small machines.
    server.run(std::max(4u, std::thread::hardware_concurrency()));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tavu-service: %s\n", error.what());
    return 1;
  }
  return 0;
}
