// Any bytes a client could send as a binary frame through the service's decoder. A frame it
// accepts must survive being encoded again: same type, same id, same payload.
#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <string_view>

#include "fuzz_inputs.h"
#include "realtime/frame_codec.h"

namespace {

using tavu::service::fuzz::require;
using tavu::service::realtime::decode_frame;
using tavu::service::realtime::encode_frame;
using tavu::service::realtime::new_payload;

bool is_json_text(const std::string& payload) { return !payload.empty() && payload.front() == '{'; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Invalid UTF-8 in a string field is refused with a log line per input; keep the run quiet.
  google::protobuf::SetLogHandler(
      [](google::protobuf::LogLevel, const char*, int, const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto frame = decode_frame(input);
  if (!frame) return 0;
  const auto& envelope = frame->envelope;

  // A payload message exactly when the type has a schema and a binary payload came.
  const bool schema_payload = envelope.has_payload() && !is_json_text(envelope.payload()) &&
                              new_payload(envelope.type()) != nullptr;
  require((frame->payload != nullptr) == schema_payload);

  const auto again =
      decode_frame(encode_frame(envelope.type(), envelope.id(), frame->payload.get()));
  require(again.has_value());
  require(again->envelope.v() == 1);
  require(again->envelope.type() == envelope.type());
  require(again->envelope.id() == envelope.id());
  require((again->payload != nullptr) == (frame->payload != nullptr));
  if (frame->payload) {
    require(again->payload->SerializeAsString() == frame->payload->SerializeAsString());
  }
  return 0;
}
