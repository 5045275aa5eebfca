// Form bodies as any client could send them. An input is the Content-Type on its first line and
// the body after it. Whatever the parser accepts must stay inside the body: every part's bytes a
// slice of it, in order and apart, each part named, never more parts than the cap.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_inputs.h"
#include "http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavu::service::fuzz::require;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line = input.find('\n');
  const auto type = input.substr(0, line);
  const auto body = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
  const auto parts = tavu::service::parse_form_data(type, body);
  if (!parts) return 0;
  require(!parts->empty() && parts->size() <= 16);
  const char* previous_end = body.data();
  for (const auto& part : *parts) {
    require(!part.name.empty());
    require(part.data.data() >= previous_end);
    require(part.data.data() + part.data.size() <= body.data() + body.size());
    previous_end = part.data.data() + part.data.size();
  }
  return 0;
}
