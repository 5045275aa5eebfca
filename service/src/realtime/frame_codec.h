#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/json_util.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "realtime.pb.h"

namespace tavu::service::realtime {

using ::tavu::realtime::Envelope;

// A frame from a client: the envelope and, for types with a schema, its parsed payload.
struct DecodedFrame {
  Envelope envelope;
  // Empty for types without a schema, for a JSON payload and when no payload came.
  std::unique_ptr<google::protobuf::Message> payload;
};

// A fresh payload message for the frame type, or none when the type carries JSON text.
[[nodiscard]] std::unique_ptr<google::protobuf::Message> new_payload(std::string_view type);

// Nothing when the bytes are not a well-formed frame: the service answers with an error frame
// instead of acting on part of one.
[[nodiscard]] std::optional<DecodedFrame> decode_frame(std::string_view bytes);

// The frame's payload as its schema message: binary, JSON text, or absent (all fields empty).
template <typename Payload>
[[nodiscard]] std::optional<Payload> payload_as(const DecodedFrame& frame) {
  Payload payload;
  if (frame.payload) {
    payload.CopyFrom(*frame.payload);
    return payload;
  }
  const auto& raw = frame.envelope.payload();
  if (raw.empty()) return payload;
  const google::protobuf::LogSilencer quiet;  // as for binary frames: answered, not logged
  google::protobuf::util::JsonParseOptions options;
  options.ignore_unknown_fields = true;
  if (!google::protobuf::util::JsonStringToMessage(raw, &payload, options).ok()) {
    return std::nullopt;
  }
  return payload;
}

// A binary frame with version 1; `id` and `payload` are left out when empty.
[[nodiscard]] std::string encode_frame(std::string_view type, std::string_view id = {},
                                       const google::protobuf::Message* payload = nullptr);

}  // namespace tavu::service::realtime
