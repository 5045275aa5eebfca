#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavu::service {

// A request as the application sees it: no transport types, so handlers are plain functions.
struct Request {
  std::string method;
  std::string path;  // the target without its query, still percent-encoded
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string peer;  // client address
  bool peer_is_loopback = false;

  [[nodiscard]] std::string header(const std::string& lower_name) const {
    const auto found = headers.find(lower_name);
    return found == headers.end() ? std::string() : found->second;
  }
};

// Part of a file on disk sent as the body: the transport streams it, so no file is ever held
// whole in memory.
struct FileSlice {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is this slice of a file instead of `body`.
  std::optional<FileSlice> file;
  // Set by injected faults: answer late, or close the connection without answering.
  std::chrono::milliseconds delay{0};
  bool drop = false;
};

// Splits "path?query" and decodes the query's names and values.
void split_target(std::string_view target, Request& request);
// %XX and (in queries) '+' decoding; false on a malformed escape.
bool percent_decode(std::string_view text, std::string& out, bool plus_is_space);

}  // namespace tavu::service
