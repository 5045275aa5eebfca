#include "app/options.h"

#include <arpa/inet.h>

#include <charconv>

namespace tavu::service {
namespace {

Failure usage(const std::string& problem) {
  return bad_request(problem +
                     "\nusage: tavu-service [--listen ADDR:PORT] [--data DIR] [--web DIR] "
                     "[--test-hooks]");
}

}  // namespace

bool is_loopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "::1";
}

Result<Options> parse_options(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto& flag = arguments[i];
    if (flag == "--test-hooks") {
      options.test_hooks = true;
      continue;
    }
    if (flag != "--listen" && flag != "--data" && flag != "--web") {
      return usage("unknown option " + flag);
    }
    if (i + 1 == arguments.size()) return usage(flag + " needs a value");
    const auto& value = arguments[++i];
    if (flag == "--data") {
      options.data_dir = value;
    } else if (flag == "--web") {
      options.web_dir = value;
    } else {
      const auto colon = value.rfind(':');
      if (colon == std::string::npos || colon == 0) return usage("--listen takes ADDR:PORT");
      options.host = value.substr(0, colon);
      if (options.host.front() == '[' && options.host.back() == ']') {
        options.host = options.host.substr(1, options.host.size() - 2);
      }
      unsigned port = 0;
      const auto* begin = value.data() + colon + 1;
      const auto* end = value.data() + value.size();
      if (auto [ptr, error] = std::from_chars(begin, end, port);
          error != std::errc() || ptr != end || begin == end || port > 65535) {
        return usage("bad port in --listen " + value);
      }
      options.port = static_cast<unsigned short>(port);
    }
  }
  if (options.test_hooks && !is_loopback(options.host)) {
    return usage("--test-hooks is refused unless the service listens on a loopback address");
  }
  return options;
}

}  // namespace tavu::service
